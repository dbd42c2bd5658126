/*
 * Gives QuotaName its behaviour through one constant layout that parsing, formatting and word
 * listing share.
 */
#include "common/resource_name/quota_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// Both lists must keep the same order, outermost level first; swapping the fields would put the
// quota ID into AccountId.
constexpr internal::NameLayout<QuotaName, 2> kLayout{{"accounts", "quotas"},
                                                     {&QuotaName::AccountId, &QuotaName::QuotaId}};
}  // namespace

std::vector<std::string> QuotaName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> QuotaName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string QuotaName::String() const { return kLayout.Format(*this); }
AccountName QuotaName::Parent() const { return {.AccountId = AccountId}; }
std::string QuotaName::AccountID() const { return AccountId; }

}  // namespace resource_name
