#pragma once
// activate-profile: makes a named profile the default one by copying its files into
// the base configuration directory.
#include <string>
#include <string_view>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace cmds {

// Copies every file (not sub-directories) of <base>/profiles/<profile> into <base>,
// in the order of their names, keeping their permission bits.
tlerror::Result<void> ActivateProfile(const std::string& base_dir, std::string_view profile);

}  // namespace cmds
