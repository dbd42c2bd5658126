/*
 * Maps ReservationName to and from its text form through one constant layout; ReservationUsageName
 * returns this type as its parent.
 */
#include "common/resource_name/reservation_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// The word and field lists run in parallel, account first.
constexpr internal::NameLayout<ReservationName, 2> kLayout{
    {"accounts", "reservations"}, {&ReservationName::AccountId, &ReservationName::ReservationId}};
}  // namespace

std::vector<std::string> ReservationName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> ReservationName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string ReservationName::String() const { return kLayout.Format(*this); }
AccountName ReservationName::Parent() const { return {.AccountId = AccountId}; }
std::string ReservationName::AccountID() const { return AccountId; }

// Stores the IDs unchecked, since the ID rule is applied when parsing. Both parameters are
// strings, so swapped arguments would still compile.
ReservationName NewReservationName(std::string account_id, std::string reservation_id) {
  return {.AccountId = std::move(account_id), .ReservationId = std::move(reservation_id)};
}

}  // namespace resource_name
