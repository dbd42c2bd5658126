/*
 * Implements PricingPlanName by handing parsing, formatting and word listing to one constant
 * layout, while Parent and AccountID read the stored account ID.
 */
#include "common/resource_name/pricing_plan_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// Words and fields are listed in the same order, so accounts goes with AccountId and pricingPlans
// with PricingPlanId.
constexpr internal::NameLayout<PricingPlanName, 2> kLayout{
    {"accounts", "pricingPlans"}, {&PricingPlanName::AccountId, &PricingPlanName::PricingPlanId}};
}  // namespace

std::vector<std::string> PricingPlanName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> PricingPlanName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string PricingPlanName::String() const { return kLayout.Format(*this); }
AccountName PricingPlanName::Parent() const { return {.AccountId = AccountId}; }
std::string PricingPlanName::AccountID() const { return AccountId; }

}  // namespace resource_name
