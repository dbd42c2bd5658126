#pragma once
// auth.ini: the sign-in data and the stored API key. The file holds secrets: it is
// only ever written whole, owner-only (0600), in a directory of mode 0700.
#include <string>

#include "control_plane/pkg/tlerror/tlerror.h"
#include "pkg/cmds/cmd_exec.h"

namespace cmds {

using authConfig = struct cmdExec::authConfig;

// Maps auth.ini into a: keys in the file replace the fields, absent keys leave them.
// A missing file is no error; other errors are returned as they are.
tlerror::Result<void> ReadAuthFile(const std::string& path, authConfig& a);

// Writes the whole record; "error creating ini file from auth config: %w" or
// "error saving auth config: %w".
tlerror::Result<void> SaveAuthFile(const std::string& path, const authConfig& a);

}  // namespace cmds
