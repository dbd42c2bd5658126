/*
 * Parses, formats and builds evaluator names. An evaluator version returns this same record type
 * as its parent.
 */
#include "common/resource_name/evaluator_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// Pairs go by index: "accounts" with AccountId, then "evaluators" with EvaluatorId.
constexpr internal::NameLayout<EvaluatorName, 2> kLayout{
    {"accounts", "evaluators"}, {&EvaluatorName::AccountId, &EvaluatorName::EvaluatorId}};
}  // namespace

std::vector<std::string> EvaluatorName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> EvaluatorName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string EvaluatorName::String() const { return kLayout.Format(*this); }
AccountName EvaluatorName::Parent() const { return {.AccountId = AccountId}; }
std::string EvaluatorName::AccountID() const { return AccountId; }

// Fills the record without checking the IDs, so a bad one shows up only when the formatted name is
// parsed later.
EvaluatorName NewEvaluatorName(std::string account_id, std::string evaluator_id) {
  return {.AccountId = std::move(account_id), .EvaluatorId = std::move(evaluator_id)};
}

}  // namespace resource_name
