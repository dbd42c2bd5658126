/*
 * Maps names of the form abuse_rules/{AbuseRuleId} to and from their struct, with one layout table
 * behind listing, parsing and formatting.
 */
#include "common/resource_name/abuse_rule_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// The collection is spelled with an underscore, unlike the camel-case blockedImageTagRules, and
// the text is part of the name.
constexpr internal::NameLayout<AbuseRuleName, 1> kLayout{{"abuse_rules"}, {&AbuseRuleName::AbuseRuleId}};
}  // namespace

std::vector<std::string> AbuseRuleName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> AbuseRuleName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string AbuseRuleName::String() const { return kLayout.Format(*this); }

AbuseRuleName NewAbuseRuleName(std::string abuse_rule_id) {
  return {.AbuseRuleId = std::move(abuse_rule_id)};
}

}  // namespace resource_name
