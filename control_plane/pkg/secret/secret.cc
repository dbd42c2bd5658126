/*
 * Checks key names and turns them into secret IDs. Validation runs first, so the conversion meets
 * only A-Z, 0-9 and "_", and two different names cannot end up with the same ID.
 */
#include "control_plane/pkg/secret/secret.h"

#include <re2/re2.h>

namespace secret {

namespace {
constexpr int kInvalidArgument = 3;
}

tlerror::Result<void> ValidateKeyName(std::string_view key_name) {
  // Compiled once, on first use, and never deleted, so no destructor runs at exit.
  static const re2::RE2* rule = new re2::RE2("^[A-Z][A-Z0-9_]*$");
  if (re2::RE2::FullMatch(re2::StringPiece(key_name.data(), key_name.size()), *rule)) return {};
  return std::unexpected(tlerror::Error::New(
      kInvalidArgument,
      "key name must start with an uppercase letter and only contain uppercase letters, numbers, and underscores"));
}

tlerror::Result<std::string> KeyNameToSecretID(std::string_view key_name) {
  if (auto r = ValidateKeyName(key_name); !r) return std::unexpected(r.error());
  std::string id(key_name);
  for (char& c : id) {
    if (c == '_') {
      c = '-';
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return id;
}

}  // namespace secret
