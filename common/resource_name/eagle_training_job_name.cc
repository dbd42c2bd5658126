/*
 * Parses and formats Eagle training job names against a single two-level layout, and gives the
 * owning account's name.
 */
#include "common/resource_name/eagle_training_job_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// The same table serves reading and writing, so a change to "eagleTrainingJobs" alters both the
// names accepted and the names produced.
constexpr internal::NameLayout<EagleTrainingJobName, 2> kLayout{
    {"accounts", "eagleTrainingJobs"},
    {&EagleTrainingJobName::AccountId, &EagleTrainingJobName::EagleTrainingJobId}};
}  // namespace

std::vector<std::string> EagleTrainingJobName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> EagleTrainingJobName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string EagleTrainingJobName::String() const { return kLayout.Format(*this); }
AccountName EagleTrainingJobName::Parent() const { return {.AccountId = AccountId}; }
std::string EagleTrainingJobName::AccountID() const { return AccountId; }

}  // namespace resource_name
