/*
 * Holds the two IDs that make up a secret's resource name and turns them into text; no parsing is
 * declared.
 */
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/resource_name/resource_name.h"

namespace resource_name {

// accounts/{AccountId}/secrets/{SecretId}
struct SecretName {
  std::string AccountId;
  std::string SecretId;

  std::vector<std::string> CollectionIds() const;
  std::string String() const;

  friend bool operator==(const SecretName&, const SecretName&) = default;
};

}  // namespace resource_name
