#pragma once
// Fetching a file from a signed URL into the working directory.
#include <chrono>
#include <string>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace util {

struct DownloadOptions {
  // The whole transfer; zero means none.
  std::chrono::milliseconds timeout = std::chrono::hours(1);
  // Fails a transfer that stalls (under one byte a second) this long; zero: never.
  std::chrono::seconds stall_timeout = std::chrono::seconds(60);
};

// GETs url (redirects followed) and stores the body as filename, relative to the
// working directory; gives the absolute path. Only a 200 reply is stored. The body goes
// to a new temporary file beside the target that replaces it only once complete, so a
// failed download leaves an existing file as it was. The URL is a credential and never
// appears in an error. Errors: "error getting URL: %w", "error downloading file: %d",
// "error getting current directory: %v", "error creating file: %w",
// "error writing file: %w".
tlerror::Result<std::string> downloadFile(const std::string& url, const std::string& filename,
                                          const DownloadOptions& options = {});

}  // namespace util
