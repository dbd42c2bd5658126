/*
 * Implements the three-level ReservationUsageName, with parsing and formatting going through one
 * constant layout and Parent stepping up one level.
 */
#include "common/resource_name/reservation_usage_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
constexpr internal::NameLayout<ReservationUsageName, 3> kLayout{
    {"accounts", "reservations", "usages"},
    {&ReservationUsageName::AccountId, &ReservationUsageName::ReservationId, &ReservationUsageName::UsageId}};
}  // namespace

std::vector<std::string> ReservationUsageName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> ReservationUsageName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string ReservationUsageName::String() const { return kLayout.Format(*this); }
// Drops UsageId and keeps the rest: accounts/a/reservations/r/usages/u gives
// accounts/a/reservations/r. Calling Parent on that result reaches the account.
ReservationName ReservationUsageName::Parent() const {
  return {.AccountId = AccountId, .ReservationId = ReservationId};
}
std::string ReservationUsageName::AccountID() const { return AccountId; }

}  // namespace resource_name
