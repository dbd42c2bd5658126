/*
 * Translates between deployment name text and its account and deployment IDs, with the path shape
 * held in a single constant.
 */
#include "common/resource_name/deployment_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// Format walks these pairs in order, so "my-account" and "my-deployment" give
// "accounts/my-account/deployments/my-deployment".
constexpr internal::NameLayout<DeploymentName, 2> kLayout{
    {"accounts", "deployments"}, {&DeploymentName::AccountId, &DeploymentName::DeploymentId}};
}  // namespace

std::vector<std::string> DeploymentName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> DeploymentName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string DeploymentName::String() const { return kLayout.Format(*this); }
AccountName DeploymentName::Parent() const { return {.AccountId = AccountId}; }
std::string DeploymentName::AccountID() const { return AccountId; }

// Builds the record without validation: an empty account_id is kept and would format as
// "accounts//deployments/...".
DeploymentName NewDeploymentName(std::string account_id, std::string deployment_id) {
  return {.AccountId = std::move(account_id), .DeploymentId = std::move(deployment_id)};
}

}  // namespace resource_name
