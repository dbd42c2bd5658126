/*
 * Builds full account and secret names from short user input, without reporting errors.
 */
#include "common/resource_name/expand.h"

#include "common/resource_name/account_name.h"
#include "common/resource_name/secret_name.h"
#include "control_plane/pkg/secret/secret.h"

namespace resource_name {

std::string ExpandAccountName(std::string_view account_id, const std::vector<std::string>& values) {
  // An empty first value still counts as given, so it doesn't fall back to account_id.
  std::string value = values.empty() ? std::string(account_id) : values.front();
  if (HasSlash(value)) return value;
  return "accounts/" + value;
}

std::string ExpandSecretName(std::string_view account_name, std::string_view key_name) {
  AccountName account;
  (void)account.ParseFrom(account_name);
  // MY_API_KEY becomes my-api-key; when the conversion yields no ID, the raw key name is used.
  auto secret_id = secret::KeyNameToSecretID(key_name);
  return SecretName{.AccountId = account.AccountId,
                    .SecretId = secret_id ? *std::move(secret_id) : std::string(key_name)}
      .String();
}

}  // namespace resource_name
