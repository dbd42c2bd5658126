#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/resource_name/account_name.h"
#include "common/resource_name/resource_name.h"

namespace resource_name {

// accounts/{AccountId}/trainingShapes/{TrainingShapeId}
struct TrainingShapeName {
  std::string AccountId;
  std::string TrainingShapeId;

  std::vector<std::string> CollectionIds() const;
  // Leaves every field as it was when the name does not parse.
  tlerror::Result<void> ParseFrom(std::string_view name, const ParseOptions& opts = {});
  std::string String() const;
  AccountName Parent() const;
  std::string AccountID() const;

  friend bool operator==(const TrainingShapeName&, const TrainingShapeName&) = default;
};

TrainingShapeName NewTrainingShapeName(std::string account_id, std::string training_shape_id);

}  // namespace resource_name
