/*
 * Reads and writes deployment experiment names, using one constant layout for the parser, the
 * formatter and the list of collection words.
 */
#include "common/resource_name/deployment_experiment_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// Words and member pointers match by position, so AccountId follows "accounts" and
// DeploymentExperimentId follows "deploymentExperiments".
constexpr internal::NameLayout<DeploymentExperimentName, 2> kLayout{
    {"accounts", "deploymentExperiments"},
    {&DeploymentExperimentName::AccountId, &DeploymentExperimentName::DeploymentExperimentId}};
}  // namespace

std::vector<std::string> DeploymentExperimentName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> DeploymentExperimentName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string DeploymentExperimentName::String() const { return kLayout.Format(*this); }
AccountName DeploymentExperimentName::Parent() const { return {.AccountId = AccountId}; }
std::string DeploymentExperimentName::AccountID() const { return AccountId; }

// Takes both strings by value and moves them into the record. The IDs aren't checked here; only
// ParseFrom reports errors.
DeploymentExperimentName NewDeploymentExperimentName(std::string account_id,
                                                     std::string deployment_experiment_id) {
  return {.AccountId = std::move(account_id), .DeploymentExperimentId = std::move(deployment_experiment_id)};
}

}  // namespace resource_name
