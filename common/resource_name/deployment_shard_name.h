#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/resource_name/deployment_name.h"
#include "common/resource_name/resource_name.h"

namespace resource_name {

// accounts/{AccountId}/deployments/{DeploymentId}/shards/{DeploymentShardId}
struct DeploymentShardName {
  std::string AccountId;
  std::string DeploymentId;
  std::string DeploymentShardId;

  std::vector<std::string> CollectionIds() const;
  // Leaves every field as it was when the name does not parse.
  tlerror::Result<void> ParseFrom(std::string_view name, const ParseOptions& opts = {});
  std::string String() const;
  DeploymentName Parent() const;
  std::string AccountID() const;

  friend bool operator==(const DeploymentShardName&, const DeploymentShardName&) = default;
};

}  // namespace resource_name
