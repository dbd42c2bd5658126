#pragma once
// The version and upgrade commands, and the update check that start-up runs before
// the command tree is built.
#include <memory>
#include <string>

#include "pkg/cli/command.h"
#include "pkg/update/updater.h"

namespace cmds {

// `version`: the version string, and with --long (or in a development build) the
// build's own facts.
std::unique_ptr<cli::Command> NewVersionCmd(std::string version);

// `upgrade` (standard edition): replaces the executable with the newest release when
// the start-up check found one (or could not tell).
std::unique_ptr<cli::Command> NewUpgradeCmd(std::string version, bool updateAvailable,
                                            update::Settings settings);

// The "Build info:" lines of `version --long`, in the order the build recorded them.
std::string BuildInfo();

}  // namespace cmds
