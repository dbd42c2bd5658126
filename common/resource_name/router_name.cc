/*
 * Maps a router's resource name to its two ID fields and back. Parsing, formatting and the
 * collection IDs delegate to one layout, so the pattern is changed in a single place.
 */
#include "common/resource_name/router_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
constexpr internal::NameLayout<RouterName, 2> kLayout{{"accounts", "routers"},
                                                      {&RouterName::AccountId, &RouterName::RouterId}};
}  // namespace

std::vector<std::string> RouterName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> RouterName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string RouterName::String() const { return kLayout.Format(*this); }
// Drops the router ID and copies the account ID.
AccountName RouterName::Parent() const { return {.AccountId = AccountId}; }
std::string RouterName::AccountID() const { return AccountId; }

}  // namespace resource_name
