#pragma once
// A file written under a fresh random name beside its final place and renamed over it
// when complete, so that readers never see half a file and a planted link cannot
// redirect the write. Removed again unless it was renamed into place.
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace update {

class TempFile {
 public:
  // Creates "<dir>/<prefix>XXXXXX" exclusively, with the given permission bits.
  static tlerror::Result<TempFile> Create(const std::filesystem::path& dir, std::string_view prefix,
                                          mode_t mode);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }

  tlerror::Result<void> Write(std::string_view data);
  // Flushes the data to the disk and closes the file.
  tlerror::Result<void> SyncAndClose();
  // The file is renamed into place by someone else: do not remove it.
  void Keep() { keep_ = true; }

 private:
  TempFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
  bool keep_ = false;
};

// Flushes a directory's entries (after renames in it) to the disk.
void SyncDir(const std::filesystem::path& dir);

// Creates the directory and any missing parents with owner-only permission.
tlerror::Result<void> MakeDirs(const std::filesystem::path& dir);

// "open /x: no such file or directory" for the current errno.
tlerror::Error ErrnoError(std::string_view op, const std::filesystem::path& path);

}  // namespace update
