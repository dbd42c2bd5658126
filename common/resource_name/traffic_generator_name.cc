/*
 * Translates a trafficGenerators name to and from its two ID fields, with the layout as the one
 * definition of the pattern.
 */
#include "common/resource_name/traffic_generator_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
constexpr internal::NameLayout<TrafficGeneratorName, 2> kLayout{
    {"accounts", "trafficGenerators"},
    {&TrafficGeneratorName::AccountId, &TrafficGeneratorName::TrafficGeneratorId}};
}  // namespace

std::vector<std::string> TrafficGeneratorName::CollectionIds() const { return kLayout.CollectionIds(); }
// Fills this object in place and passes the layout's Result on, so the caller must check it before
// using the fields.
tlerror::Result<void> TrafficGeneratorName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string TrafficGeneratorName::String() const { return kLayout.Format(*this); }
AccountName TrafficGeneratorName::Parent() const { return {.AccountId = AccountId}; }
std::string TrafficGeneratorName::AccountID() const { return AccountId; }

// Moves the IDs in unchecked, unlike ParseFrom.
TrafficGeneratorName NewTrafficGeneratorName(std::string account_id, std::string traffic_generator_id) {
  return {.AccountId = std::move(account_id), .TrafficGeneratorId = std::move(traffic_generator_id)};
}

}  // namespace resource_name
