/*
 * Handles deployment shape names in both directions from one layout table. The record built here
 * is also what a shape version returns as its parent.
 */
#include "common/resource_name/deployment_shape_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// Each ID field sits at the index of the word that precedes it in the path, which is how parsed
// IDs reach the right member.
constexpr internal::NameLayout<DeploymentShapeName, 2> kLayout{
    {"accounts", "deploymentShapes"},
    {&DeploymentShapeName::AccountId, &DeploymentShapeName::DeploymentShapeId}};
}  // namespace

std::vector<std::string> DeploymentShapeName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> DeploymentShapeName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string DeploymentShapeName::String() const { return kLayout.Format(*this); }
AccountName DeploymentShapeName::Parent() const { return {.AccountId = AccountId}; }
std::string DeploymentShapeName::AccountID() const { return AccountId; }

DeploymentShapeName NewDeploymentShapeName(std::string account_id, std::string deployment_shape_id) {
  return {.AccountId = std::move(account_id), .DeploymentShapeId = std::move(deployment_shape_id)};
}

}  // namespace resource_name
