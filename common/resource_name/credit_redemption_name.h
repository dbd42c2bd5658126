#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/resource_name/resource_name.h"

namespace resource_name {

// accounts/{AccountId}/creditRedemptions/{CreditRedemptionId}
struct CreditRedemptionName {
  std::string AccountId;
  std::string CreditRedemptionId;

  std::vector<std::string> CollectionIds() const;
  // Leaves every field as it was when the name does not parse.
  tlerror::Result<void> ParseFrom(std::string_view name, const ParseOptions& opts = {});
  std::string AccountID() const;

  friend bool operator==(const CreditRedemptionName&, const CreditRedemptionName&) = default;
};

}  // namespace resource_name
