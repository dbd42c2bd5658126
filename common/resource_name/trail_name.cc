/*
 * Parses and formats trail names through one layout that pairs collection literals with fields.
 */
#include "common/resource_name/trail_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// The count 2 is the number of literal and field pairs; a deeper name needs a larger count and an
// entry in both lists.
constexpr internal::NameLayout<TrailName, 2> kLayout{{"accounts", "trails"},
                                                     {&TrailName::AccountId, &TrailName::TrailId}};
}  // namespace

std::vector<std::string> TrailName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> TrailName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string TrailName::String() const { return kLayout.Format(*this); }
AccountName TrailName::Parent() const { return {.AccountId = AccountId}; }
std::string TrailName::AccountID() const { return AccountId; }

}  // namespace resource_name
