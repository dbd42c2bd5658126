#pragma once
// settings.ini: where to connect and in which account.
#include <string>
#include <string_view>

#include "control_plane/pkg/tlerror/tlerror.h"
#include "pkg/cmds/cmd_exec.h"

namespace cmds {

using settings = struct cmdExec::settings;

// The production control plane (host:443), the default of gateway_address.
std::string_view ProductionGatewayAddress();

// True when the host of a host:port address is this machine (localhost, 127.0.0.0/8,
// ::1, or no host at all).
bool IsLoopbackAddress(std::string_view address);

// Maps settings.ini into s: keys in the file replace the fields, absent keys leave
// them. A missing file is no error; others read "error reading %s: %w".
tlerror::Result<void> ReadSettingsFile(const std::string& path, settings& s);

// After the file: --server replaces the address; an address that does not end in
// ":443" is spoken to in plaintext when it is this machine's; --account-id replaces
// the account. Empty flags change nothing.
void ApplySettingsOverrides(settings& s, std::string_view server, std::string_view account_id);

// Writes the whole record; "error creating ini file from settings: %w" or
// "error saving settings: %w".
tlerror::Result<void> WriteSettingsFile(const std::string& path, const settings& s);

}  // namespace cmds
