#pragma once
// The few file operations the reference pages need. Pages are always replaced whole
// (a temporary file beside the page, then a rename), so a reader never sees half a
// page and an interrupted run leaves the previous page in place.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace reference {

// "open /path: no such file or directory", for the errno err.
tlerror::Error PathError(std::string_view op, const std::filesystem::path& path, int err);

// The whole content of a file; when mode is given, also the file's permission bits.
tlerror::Result<std::string> ReadWholeFile(const std::filesystem::path& path, mode_t* mode = nullptr);

// Replaces path by a file holding content with the given permission bits.
tlerror::Result<void> WriteWholeFile(const std::filesystem::path& path, std::string_view content, mode_t mode);

// Creates dir and every missing parent with the given permission bits (less the
// umask); an existing directory is fine.
tlerror::Result<void> MakeDirectories(const std::filesystem::path& dir, mode_t mode);

}  // namespace reference
