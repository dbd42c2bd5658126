/*
 * Parses and formats three-level shard names, where a shard sits under a deployment and the
 * deployment under an account.
 */
#include "common/resource_name/deployment_shard_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// The path word is the short "shards" although the field is DeploymentShardId.
constexpr internal::NameLayout<DeploymentShardName, 3> kLayout{
    {"accounts", "deployments", "shards"},
    {&DeploymentShardName::AccountId, &DeploymentShardName::DeploymentId,
     &DeploymentShardName::DeploymentShardId}};
}  // namespace

std::vector<std::string> DeploymentShardName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> DeploymentShardName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string DeploymentShardName::String() const { return kLayout.Format(*this); }
// Keeps both outer IDs, because a deployment ID without its account would not form a full name.
DeploymentName DeploymentShardName::Parent() const {
  return {.AccountId = AccountId, .DeploymentId = DeploymentId};
}
std::string DeploymentShardName::AccountID() const { return AccountId; }

}  // namespace resource_name
