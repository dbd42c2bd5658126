/*
 * Parses and formats feature flag names from one two-level layout, and exposes the account part on
 * its own.
 */
#include "common/resource_name/feature_flag_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// CollectionIds returns these words in this order, which must stay the order of the path, each
// beside the field for its ID.
constexpr internal::NameLayout<FeatureFlagName, 2> kLayout{
    {"accounts", "featureFlags"}, {&FeatureFlagName::AccountId, &FeatureFlagName::FeatureFlagId}};
}  // namespace

std::vector<std::string> FeatureFlagName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> FeatureFlagName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string FeatureFlagName::String() const { return kLayout.Format(*this); }
AccountName FeatureFlagName::Parent() const { return {.AccountId = AccountId}; }
std::string FeatureFlagName::AccountID() const { return AccountId; }

}  // namespace resource_name
