/*
 * Converts dataset names between their path text and a two-field record, with both directions
 * driven by one constant table so that they can't disagree.
 */
#include "common/resource_name/dataset_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// Position pairs each word with its field: "accounts" with AccountId, "datasets" with DatasetId.
// Reordering one list alone would put IDs under the wrong collection.
constexpr internal::NameLayout<DatasetName, 2> kLayout{{"accounts", "datasets"},
                                                       {&DatasetName::AccountId, &DatasetName::DatasetId}};
}  // namespace

std::vector<std::string> DatasetName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> DatasetName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string DatasetName::String() const { return kLayout.Format(*this); }
AccountName DatasetName::Parent() const { return {.AccountId = AccountId}; }
std::string DatasetName::AccountID() const { return AccountId; }

DatasetName NewDatasetName(std::string account_id, std::string dataset_id) {
  return {.AccountId = std::move(account_id), .DatasetId = std::move(dataset_id)};
}

}  // namespace resource_name
