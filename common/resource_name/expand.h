#pragma once
// Widening what a user typed into the full name the control plane wants. A value with
// a "/" is taken as a full name already and passed through unchecked; anything else
// is an ID in the current account. Nothing here validates or fails: a malformed result
// is the control plane's to reject.
#include <string>
#include <string_view>
#include <vector>

#include "common/resource_name/resource_name.h"

namespace resource_name {

inline bool HasSlash(std::string_view value) { return value.find('/') != std::string_view::npos; }

// accounts/<account_id>/<T's collection>/<value> for the two-level account-scoped kinds.
template <typename T>
requires requires(T t) { t.AccountId; }
std::string ExpandBareId(std::string_view account_id, std::string_view value) {
  if (HasSlash(value)) return std::string(value);
  return FormatName(T{}.CollectionIds(), {std::string(account_id), std::string(value)});
}

// <T's collection>/<value> for the kinds that sit outside any account.
template <typename T>
std::string ExpandTopLevelId(std::string_view value) {
  if (HasSlash(value)) return std::string(value);
  return FormatName(T{}.CollectionIds(), {std::string(value)});
}

// The first value, else the current account, as an account name.
std::string ExpandAccountName(std::string_view account_id, const std::vector<std::string>& values = {});

// The secret that stores key_name in the account of account_name (a full account
// name): accounts/<account>/secrets/<key_name in secret-ID form>. An account name
// that does not parse gives an empty account; a key name that breaks the key-name
// rule becomes the ID as it is. There is no slash rule here.
std::string ExpandSecretName(std::string_view account_name, std::string_view key_name);

}  // namespace resource_name
