#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/resource_name/resource_name.h"
#include "common/resource_name/root_name.h"

namespace resource_name {

// accounts/{AccountId}
struct AccountName {
  std::string AccountId;

  std::vector<std::string> CollectionIds() const;
  // Leaves every field as it was when the name does not parse.
  tlerror::Result<void> ParseFrom(std::string_view name, const ParseOptions& opts = {});
  std::string String() const;
  RootName Parent() const;
  std::string AccountID() const;

  friend bool operator==(const AccountName&, const AccountName&) = default;
};

AccountName NewAccountName(std::string account_id);

}  // namespace resource_name
