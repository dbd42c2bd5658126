#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/resource_name/account_name.h"
#include "common/resource_name/resource_name.h"

namespace resource_name {

// accounts/{AccountId}/batchInferenceJobs/{BatchInferenceJobId}
struct BatchInferenceJobName {
  std::string AccountId;
  std::string BatchInferenceJobId;

  std::vector<std::string> CollectionIds() const;
  // Leaves every field as it was when the name does not parse.
  tlerror::Result<void> ParseFrom(std::string_view name, const ParseOptions& opts = {});
  std::string String() const;
  AccountName Parent() const;
  std::string AccountID() const;

  friend bool operator==(const BatchInferenceJobName&, const BatchInferenceJobName&) = default;
};

}  // namespace resource_name
