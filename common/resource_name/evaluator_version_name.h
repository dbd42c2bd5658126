#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/resource_name/evaluator_name.h"
#include "common/resource_name/resource_name.h"

namespace resource_name {

// accounts/{AccountId}/evaluators/{EvaluatorId}/versions/{VersionId}
struct EvaluatorVersionName {
  std::string AccountId;
  std::string EvaluatorId;
  std::string VersionId;

  std::vector<std::string> CollectionIds() const;
  // Leaves every field as it was when the name does not parse.
  tlerror::Result<void> ParseFrom(std::string_view name, const ParseOptions& opts = {});
  std::string String() const;
  EvaluatorName Parent() const;
  std::string AccountID() const;

  friend bool operator==(const EvaluatorVersionName&, const EvaluatorVersionName&) = default;
};

}  // namespace resource_name
