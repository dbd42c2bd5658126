/*
 * Parses and formats user names through one layout, so both directions follow the same pattern.
 */
#include "common/resource_name/user_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// Pairs are matched by position: with AccountId "a" and UserId "u" the text is accounts/a/users/u.
constexpr internal::NameLayout<UserName, 2> kLayout{{"accounts", "users"},
                                                    {&UserName::AccountId, &UserName::UserId}};
}  // namespace

std::vector<std::string> UserName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> UserName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string UserName::String() const { return kLayout.Format(*this); }
AccountName UserName::Parent() const { return {.AccountId = AccountId}; }
std::string UserName::AccountID() const { return AccountId; }

}  // namespace resource_name
