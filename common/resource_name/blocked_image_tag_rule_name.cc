/*
 * Handles blocked image tag rule names, a top-level collection outside any account, through one
 * layout that listing, parsing and formatting share.
 */
#include "common/resource_name/blocked_image_tag_rule_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// The count of 1 covers one collection and its one id field; another level would need an entry in
// both lists and a larger count.
constexpr internal::NameLayout<BlockedImageTagRuleName, 1> kLayout{
    {"blockedImageTagRules"}, {&BlockedImageTagRuleName::BlockedImageTagRuleId}};
}  // namespace

std::vector<std::string> BlockedImageTagRuleName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> BlockedImageTagRuleName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string BlockedImageTagRuleName::String() const { return kLayout.Format(*this); }
// With no enclosing collection, the parent is the root name whatever the rule id is.
RootName BlockedImageTagRuleName::Parent() const { return {}; }
std::string BlockedImageTagRuleName::AccountID() const { return {}; }

BlockedImageTagRuleName NewBlockedImageTagRuleName(std::string blocked_image_tag_rule_id) {
  return {.BlockedImageTagRuleId = std::move(blocked_image_tag_rule_id)};
}

}  // namespace resource_name
