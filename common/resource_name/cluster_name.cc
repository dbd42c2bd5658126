/*
 * Handles cluster names, which lie under an account, using one two-level layout for listing,
 * parsing and formatting.
 */
#include "common/resource_name/cluster_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
constexpr internal::NameLayout<ClusterName, 2> kLayout{{"accounts", "clusters"},
                                                       {&ClusterName::AccountId, &ClusterName::ClusterId}};
}  // namespace

std::vector<std::string> ClusterName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> ClusterName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string ClusterName::String() const { return kLayout.Format(*this); }
// Drops the cluster part: accounts/a/clusters/c has the parent accounts/a.
AccountName ClusterName::Parent() const { return {.AccountId = AccountId}; }
std::string ClusterName::AccountID() const { return AccountId; }

// Both parameters are strings, so swapped arguments would compile; the account comes first, as in
// the name. The ids are stored here without being checked.
ClusterName NewClusterName(std::string account_id, std::string cluster_id) {
  return {.AccountId = std::move(account_id), .ClusterId = std::move(cluster_id)};
}

}  // namespace resource_name
