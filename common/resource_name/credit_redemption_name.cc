/*
 * Describes credit redemption names, which belong to an account, and uses one layout for both
 * listing the collections and parsing.
 */
#include "common/resource_name/credit_redemption_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// The member pointers follow the order of the collections; swapping them would put the redemption
// id into AccountId, which AccountID returns.
constexpr internal::NameLayout<CreditRedemptionName, 2> kLayout{
    {"accounts", "creditRedemptions"},
    {&CreditRedemptionName::AccountId, &CreditRedemptionName::CreditRedemptionId}};
}  // namespace

std::vector<std::string> CreditRedemptionName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> CreditRedemptionName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string CreditRedemptionName::AccountID() const { return AccountId; }

}  // namespace resource_name
