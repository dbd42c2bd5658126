#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/resource_name/resource_name.h"
#include "common/resource_name/training_shape_name.h"

namespace resource_name {

// accounts/{AccountId}/trainingShapes/{TrainingShapeId}/versions/{VersionId}
struct TrainingShapeVersionName {
  std::string AccountId;
  std::string TrainingShapeId;
  std::string VersionId;

  std::vector<std::string> CollectionIds() const;
  // Leaves every field as it was when the name does not parse.
  tlerror::Result<void> ParseFrom(std::string_view name, const ParseOptions& opts = {});
  std::string String() const;
  TrainingShapeName Parent() const;
  std::string AccountID() const;

  friend bool operator==(const TrainingShapeVersionName&, const TrainingShapeVersionName&) = default;
};

}  // namespace resource_name
