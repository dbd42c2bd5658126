#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/resource_name/resource_name.h"

namespace resource_name {

// abuse_rules/{AbuseRuleId}
struct AbuseRuleName {
  std::string AbuseRuleId;

  std::vector<std::string> CollectionIds() const;
  // Leaves every field as it was when the name does not parse.
  tlerror::Result<void> ParseFrom(std::string_view name, const ParseOptions& opts = {});
  std::string String() const;

  friend bool operator==(const AbuseRuleName&, const AbuseRuleName&) = default;
};

AbuseRuleName NewAbuseRuleName(std::string abuse_rule_id);

}  // namespace resource_name
