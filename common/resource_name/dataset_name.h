#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/resource_name/account_name.h"
#include "common/resource_name/resource_name.h"

namespace resource_name {

// accounts/{AccountId}/datasets/{DatasetId}
struct DatasetName {
  std::string AccountId;
  std::string DatasetId;

  std::vector<std::string> CollectionIds() const;
  // Leaves every field as it was when the name does not parse.
  tlerror::Result<void> ParseFrom(std::string_view name, const ParseOptions& opts = {});
  std::string String() const;
  AccountName Parent() const;
  std::string AccountID() const;

  friend bool operator==(const DatasetName&, const DatasetName&) = default;
};

DatasetName NewDatasetName(std::string account_id, std::string dataset_id);

}  // namespace resource_name
