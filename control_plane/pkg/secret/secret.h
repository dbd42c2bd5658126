#pragma once
// Key names of secrets: the naming rule, and the resource ID of the secret that
// stores a key.
#include <string>
#include <string_view>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace secret {

// An upper-case ASCII letter, then upper-case ASCII letters, digits and "_".
// Otherwise an INVALID_ARGUMENT External.
tlerror::Result<void> ValidateKeyName(std::string_view key_name);

// MY_API_KEY gives my-api-key; a key name that breaks the rule gives its error.
tlerror::Result<std::string> KeyNameToSecretID(std::string_view key_name);

}  // namespace secret
