/*
 * Maps accounts/{AccountId} to and from its struct, with one constant layout serving collection
 * listing, parsing and formatting so that they agree.
 */
#include "common/resource_name/account_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
constexpr internal::NameLayout<AccountName, 1> kLayout{{"accounts"}, {&AccountName::AccountId}};
}  // namespace

std::vector<std::string> AccountName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> AccountName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string AccountName::String() const { return kLayout.Format(*this); }
// An account sits at the top level, so its parent is the root name, which takes nothing from this
// object.
RootName AccountName::Parent() const { return {}; }
std::string AccountName::AccountID() const { return AccountId; }

AccountName NewAccountName(std::string account_id) { return {.AccountId = std::move(account_id)}; }

}  // namespace resource_name
