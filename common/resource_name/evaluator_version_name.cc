/*
 * Parses and formats three-level evaluator version names, and shortens one to the name of its
 * evaluator.
 */
#include "common/resource_name/evaluator_version_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// Three words and three fields, outermost first; the version ID is the last segment of the path.
constexpr internal::NameLayout<EvaluatorVersionName, 3> kLayout{
    {"accounts", "evaluators", "versions"},
    {&EvaluatorVersionName::AccountId, &EvaluatorVersionName::EvaluatorId, &EvaluatorVersionName::VersionId}};
}  // namespace

std::vector<std::string> EvaluatorVersionName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> EvaluatorVersionName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string EvaluatorVersionName::String() const { return kLayout.Format(*this); }
// Drops only VersionId: the parent of "accounts/a/evaluators/e/versions/v" formats as
// "accounts/a/evaluators/e".
EvaluatorName EvaluatorVersionName::Parent() const {
  return {.AccountId = AccountId, .EvaluatorId = EvaluatorId};
}
std::string EvaluatorVersionName::AccountID() const { return AccountId; }

}  // namespace resource_name
