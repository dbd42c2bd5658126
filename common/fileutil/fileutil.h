#pragma once
// Whole-file writes, advisory locks and copies, with errors that read like the
// platform's own ("open /home/u/.tessaline/.tmp.42: permission denied").
#include <sys/types.h>

#include <string>
#include <string_view>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace fileutil {

// The system's text for an errno value, lower case as the platform prints it.
std::string ErrnoText(int err);
// "<op> <path>: <errno text>".
tlerror::Error PathError(std::string_view op, std::string_view path, int err);

// Replaces `path` by a file holding exactly `content`: a new ".tmp.<random>" file in
// the same directory (created exclusively, so never someone else's file), written,
// synced, closed, given `mode` and renamed over the target. A reader sees the old file
// or the whole new one; on any failure the target is unchanged and the temporary file
// is gone. Errors: "creating temp file: %w", "error writing to %s: %w",
// "error closing %s: %w", "error setting permissions: %w",
// "error renaming %s to %s: %w".
tlerror::Result<void> WriteFileAtomic(const std::string& path, std::string_view content, mode_t mode = 0600);

// Copies the bytes of `from` to `to` (created owner-only when absent, truncated when
// present) and then gives `to` the permission bits of `from`. The error is the first
// failing system call's.
tlerror::Result<void> CopyFile(const std::string& from, const std::string& to);

// Reads a whole file; a missing file is no error but found = false.
struct ReadResult {
  bool found = false;
  std::string content;
};
tlerror::Result<ReadResult> ReadFileIfExists(const std::string& path);

// An exclusive advisory lock (flock) on a lock file, held until destruction. Other
// processes that lock the same path wait; the file itself is left in place (removing
// it would let two processes lock two different files of one name).
class LockFile {
 public:
  LockFile() = default;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  LockFile(LockFile&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  LockFile& operator=(LockFile&& o) noexcept;
  ~LockFile();

  // Creates the file (mode 0600) when needed and waits for the lock.
  static tlerror::Result<LockFile> Acquire(const std::string& path);

  bool held() const { return fd_ >= 0; }

 private:
  explicit LockFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace fileutil
