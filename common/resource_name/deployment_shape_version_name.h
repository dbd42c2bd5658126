#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/resource_name/deployment_shape_name.h"
#include "common/resource_name/resource_name.h"

namespace resource_name {

// accounts/{AccountId}/deploymentShapes/{DeploymentShapeId}/versions/{VersionId}
struct DeploymentShapeVersionName {
  std::string AccountId;
  std::string DeploymentShapeId;
  std::string VersionId;

  std::vector<std::string> CollectionIds() const;
  // Leaves every field as it was when the name does not parse.
  tlerror::Result<void> ParseFrom(std::string_view name, const ParseOptions& opts = {});
  std::string String() const;
  DeploymentShapeName Parent() const;
  std::string AccountID() const;

  friend bool operator==(const DeploymentShapeVersionName&, const DeploymentShapeVersionName&) = default;
};

}  // namespace resource_name
