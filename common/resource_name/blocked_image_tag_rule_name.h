#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/resource_name/resource_name.h"
#include "common/resource_name/root_name.h"

namespace resource_name {

// blockedImageTagRules/{BlockedImageTagRuleId}
struct BlockedImageTagRuleName {
  std::string BlockedImageTagRuleId;

  std::vector<std::string> CollectionIds() const;
  // Leaves every field as it was when the name does not parse.
  tlerror::Result<void> ParseFrom(std::string_view name, const ParseOptions& opts = {});
  std::string String() const;
  RootName Parent() const;
  // Empty: these rules belong to no account.
  std::string AccountID() const;

  friend bool operator==(const BlockedImageTagRuleName&, const BlockedImageTagRuleName&) = default;
};

BlockedImageTagRuleName NewBlockedImageTagRuleName(std::string blocked_image_tag_rule_id);

}  // namespace resource_name
