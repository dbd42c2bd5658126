#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/resource_name/account_name.h"
#include "common/resource_name/resource_name.h"

namespace resource_name {

// accounts/{AccountId}/evaluators/{EvaluatorId}
struct EvaluatorName {
  std::string AccountId;
  std::string EvaluatorId;

  std::vector<std::string> CollectionIds() const;
  // Leaves every field as it was when the name does not parse.
  tlerror::Result<void> ParseFrom(std::string_view name, const ParseOptions& opts = {});
  std::string String() const;
  AccountName Parent() const;
  std::string AccountID() const;

  friend bool operator==(const EvaluatorName&, const EvaluatorName&) = default;
};

EvaluatorName NewEvaluatorName(std::string account_id, std::string evaluator_id);

}  // namespace resource_name
