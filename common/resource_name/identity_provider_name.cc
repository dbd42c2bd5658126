/*
 * Parses and formats identity provider names by way of a shared layout, and derives the owning
 * account from the first ID.
 */
#include "common/resource_name/identity_provider_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// The word at each index is followed in the path by the ID from the field at that index, so both
// lists must change together.
constexpr internal::NameLayout<IdentityProviderName, 2> kLayout{
    {"accounts", "identityProviders"},
    {&IdentityProviderName::AccountId, &IdentityProviderName::IdentityProviderId}};
}  // namespace

std::vector<std::string> IdentityProviderName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> IdentityProviderName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string IdentityProviderName::String() const { return kLayout.Format(*this); }
AccountName IdentityProviderName::Parent() const { return {.AccountId = AccountId}; }
std::string IdentityProviderName::AccountID() const { return AccountId; }

}  // namespace resource_name
