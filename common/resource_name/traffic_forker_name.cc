/*
 * Translates a trafficForkers name to and from its account and forker IDs, using one layout for
 * both directions.
 */
#include "common/resource_name/traffic_forker_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// Position links each literal to its field; swapping the pointers alone would put the account ID
// after "trafficForkers".
constexpr internal::NameLayout<TrafficForkerName, 2> kLayout{
    {"accounts", "trafficForkers"}, {&TrafficForkerName::AccountId, &TrafficForkerName::TrafficForkerId}};
}  // namespace

std::vector<std::string> TrafficForkerName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> TrafficForkerName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string TrafficForkerName::String() const { return kLayout.Format(*this); }
AccountName TrafficForkerName::Parent() const { return {.AccountId = AccountId}; }
std::string TrafficForkerName::AccountID() const { return AccountId; }

// Builds the name from ready-made IDs without going through the parser or its checks.
TrafficForkerName NewTrafficForkerName(std::string account_id, std::string traffic_forker_id) {
  return {.AccountId = std::move(account_id), .TrafficForkerId = std::move(traffic_forker_id)};
}

}  // namespace resource_name
