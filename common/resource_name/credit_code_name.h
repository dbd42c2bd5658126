#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/resource_name/resource_name.h"

namespace resource_name {

// creditCodes/{CreditCodeId}
struct CreditCodeName {
  std::string CreditCodeId;

  std::vector<std::string> CollectionIds() const;
  // Leaves every field as it was when the name does not parse.
  tlerror::Result<void> ParseFrom(std::string_view name, const ParseOptions& opts = {});
  std::string String() const;

  friend bool operator==(const CreditCodeName&, const CreditCodeName&) = default;
};

}  // namespace resource_name
