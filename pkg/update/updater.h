#pragma once
// The self-update client: the release store's manifests and executables, the state file
// that paces update checks, the start-up check with its notice, and the replacement of
// the running executable.
//
// Release store layout under the base address:
//   <tool>/<platform>.json          {"Version": "1.8.0", "Sha256": "<base64 of 32 bytes>"}
//   <tool>/<version>/<platform>.gz  the gzip-compressed executable of that version
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace update {

using Clock = std::chrono::system_clock;
// Receives one line for the standard logger (which adds its prefix and a line break).
using Logger = std::function<void(std::string_view)>;

struct Settings {
  std::string current_version;
  std::string base_url;  // ends with "/"; https unless the host is loopback
  std::string tool_name = "tessctl";
  std::string patch_url;  // binary patches are not offered: always empty
  std::string dir;        // the state directory; empty when it could not be found
  std::chrono::hours check_interval{168};
  std::chrono::hours random_extra{0};
  bool force_check = false;

  // The start-up check may not hold up a command for longer than this.
  std::chrono::milliseconds check_timeout{2000};
  // `upgrade` waits longer, and for the download only while bytes keep coming.
  std::chrono::milliseconds upgrade_manifest_timeout{30000};
  std::chrono::milliseconds connect_timeout{10000};
  std::chrono::seconds stall_timeout{60};

  // Seams: the executable to replace (empty: the running one), the clock, the logger,
  // and the rename that installs the new file.
  std::string executable;
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  Logger log;
  std::function<int(const char* from, const char* to)> rename;
};

// "<os>-<arch>" of this build, such as "linux-amd64".
std::string PlatformName();

// The state directory "<home>/.tessaline/tessctl/", shared by both editions and every
// profile. Without a home directory it warns and gives "", which skips the state file.
std::string getUpdaterDir(const Logger& log);

// The updater settings of this build: version, release store (the build's address, or
// TESSCTL_RELEASE_STORE_URL from the environment), tool name of the edition, state
// directory.
Settings DefaultSettings(std::string_view version, bool admin, const Logger& log);

struct Manifest {
  std::string version;
  std::string sha256;  // 32 raw bytes
};

std::string ManifestUrl(const Settings& s);
std::string BinaryUrl(const Settings& s, std::string_view version);

tlerror::Result<Manifest> FetchManifest(const Settings& s, std::chrono::milliseconds timeout);

// The manifest's version when it differs from the current one, "" when they are equal.
tlerror::Result<std::string> UpdateAvailable(const Settings& s);

// Whether a check is due: never for "dev", always when forced, else when the moment
// recorded in the state file has come.
bool UpdateWanted(const Settings& s);

// Records that the next check is due one interval from now.
tlerror::Result<void> SetUpdateTime(const Settings& s);

// Replaces the running executable with the manifest's release; nothing changes when
// the manifest names the current version, or when anything fails.
tlerror::Result<void> Update(const Settings& s);

// The start-up check: prints the updater warning or the update notice through the
// logger and gives `updateAvailable`. Never fails, never writes to standard output.
bool RunStartupCheck(const Settings& s);

// What start-up keeps for the `upgrade` command.
struct StartupState {
  Settings settings;
  bool updateAvailable = false;
};

// Prepares the settings of this build and runs the check.
StartupState StartupCheck(std::string_view version, bool admin, const Logger& log);

}  // namespace update
