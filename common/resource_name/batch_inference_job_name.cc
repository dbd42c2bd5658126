/*
 * Handles batch inference job names, which nest under an account; parsing and formatting share one
 * layout, and the parent is derived from the fields.
 */
#include "common/resource_name/batch_inference_job_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// Entries pair by position: "accounts" goes with AccountId and "batchInferenceJobs" with
// BatchInferenceJobId, so both lists must keep the same order.
constexpr internal::NameLayout<BatchInferenceJobName, 2> kLayout{
    {"accounts", "batchInferenceJobs"},
    {&BatchInferenceJobName::AccountId, &BatchInferenceJobName::BatchInferenceJobId}};
}  // namespace

std::vector<std::string> BatchInferenceJobName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> BatchInferenceJobName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string BatchInferenceJobName::String() const { return kLayout.Format(*this); }
AccountName BatchInferenceJobName::Parent() const { return {.AccountId = AccountId}; }
std::string BatchInferenceJobName::AccountID() const { return AccountId; }

}  // namespace resource_name
