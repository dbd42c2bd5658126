/*
 * Turns evaluation job names into an account ID and a job ID and back, through one layout
 * constant.
 */
#include "common/resource_name/evaluation_job_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// Both arrays run from the outer level to the inner one; the two fields are both strings, so the
// compiler wouldn't notice a swap.
constexpr internal::NameLayout<EvaluationJobName, 2> kLayout{
    {"accounts", "evaluationJobs"}, {&EvaluationJobName::AccountId, &EvaluationJobName::EvaluationJobId}};
}  // namespace

std::vector<std::string> EvaluationJobName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> EvaluationJobName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string EvaluationJobName::String() const { return kLayout.Format(*this); }
AccountName EvaluationJobName::Parent() const { return {.AccountId = AccountId}; }
std::string EvaluationJobName::AccountID() const { return AccountId; }

}  // namespace resource_name
