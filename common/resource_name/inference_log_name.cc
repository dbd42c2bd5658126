/*
 * Parses and formats inference log names, with the two path words and their ID fields tied
 * together in one constant.
 */
#include "common/resource_name/inference_log_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// This word is hyphenated, "inference-logs", not camel case, and formatted names carry it
// unchanged, as in "accounts/my-account/inference-logs/my-log-id".
constexpr internal::NameLayout<InferenceLogName, 2> kLayout{
    {"accounts", "inference-logs"}, {&InferenceLogName::AccountId, &InferenceLogName::InferenceLogId}};
}  // namespace

std::vector<std::string> InferenceLogName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> InferenceLogName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string InferenceLogName::String() const { return kLayout.Format(*this); }
AccountName InferenceLogName::Parent() const { return {.AccountId = AccountId}; }
std::string InferenceLogName::AccountID() const { return AccountId; }

}  // namespace resource_name
