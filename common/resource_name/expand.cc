#include "common/resource_name/expand.h"

namespace resource_name {

std::string ExpandAccountName(std::string_view account_id, const std::vector<std::string>& values) {
  std::string value = values.empty() ? std::string(account_id) : values.front();
  if (HasSlash(value)) return value;
  return "accounts/" + value;
}

}  // namespace resource_name
