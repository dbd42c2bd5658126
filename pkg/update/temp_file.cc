/*
 * Builds a file under a temporary name and deletes it on destruction unless told to keep it. The
 * expected order is Create, Write, SyncAndClose, a rename done by the caller, then Keep; SyncDir
 * afterwards makes the rename durable. Failures come back as errors built from errno, except in
 * SyncDir, which is best effort.
 */
#include "pkg/update/temp_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace update {

tlerror::Error ErrnoError(std::string_view op, const std::filesystem::path& path) {
  // errno is read first, before the formatting below can change it.
  std::string text = std::strerror(errno);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return tlerror::Error(fmt::format("{} {}: {}", op, path.string(), text));
}

tlerror::Result<TempFile> TempFile::Create(const std::filesystem::path& dir, std::string_view prefix,
                                           mode_t mode) {
  std::string pattern = (dir / (std::string(prefix) + "XXXXXX")).string();
  // mkostemp opens with O_CREAT|O_EXCL: an existing name, link or not, is never reused.
  int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(ErrnoError("create", dir / prefix));
  // mkostemp has put the chosen name into pattern. From here f owns both descriptor and file, so a
  // failed fchmod closes and removes them on return.
  TempFile f(fd, pattern);
  // mkostemp creates the file with owner-only access; fchmod sets the exact bits, unaffected by
  // the umask.
  if (fchmod(fd, mode) != 0) return std::unexpected(ErrnoError("chmod", f.path_));
  return f;
}

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), keep_(other.keep_) {
  // The moved-from object must neither close the descriptor nor unlink the file that now belongs
  // to the new one.
  other.fd_ = -1;
  other.keep_ = true;
}

TempFile::~TempFile() {
  if (fd_ >= 0) close(fd_);
  if (!keep_ && !path_.empty()) unlink(path_.c_str());
}

tlerror::Result<void> TempFile::Write(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ErrnoError("write", path_));
    }
    // write may take fewer bytes than offered, so the loop goes on with the rest.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

tlerror::Result<void> TempFile::SyncAndClose() {
  if (fsync(fd_) != 0) return std::unexpected(ErrnoError("sync", path_));
  int fd = fd_;
  // Cleared before close, so the destructor cannot close the same number again, even when close
  // fails.
  fd_ = -1;
  if (close(fd) != 0) return std::unexpected(ErrnoError("close", path_));
  return {};
}

void SyncDir(const std::filesystem::path& dir) {
  int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

tlerror::Result<void> MakeDirs(const std::filesystem::path& dir) {
  std::filesystem::path sofar;
  for (const auto& part : dir) {
    sofar /= part;
    // For "/a/b" the steps are "/", "/a" and "/a/b". The root, dot parts and the empty part after
    // a trailing slash need no mkdir.
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    if (mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST)
      return std::unexpected(ErrnoError("mkdir", sofar));
  }
  return {};
}

}  // namespace update
