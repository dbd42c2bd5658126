/*
 * Wraps POSIX file calls so that each failure comes back as an error naming the operation, the
 * path and the reason. Descriptors are held by Fd, which closes them on every return path.
 */
#include "pkg/reference/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace reference {

// Takes the error number as an argument because cleanup calls made before this one may change
// errno.
tlerror::Error PathError(std::string_view op, const std::filesystem::path& path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return tlerror::Error(fmt::format("{} {}: {}", op, path.string(), reason));
}

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int get() const { return fd_; }
  int Close() {
    int rc = fd_ >= 0 ? ::close(fd_) : 0;
    // Forgetting the number keeps the destructor from closing it again, when it may already belong
    // to another open file.
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

}  // namespace

tlerror::Result<std::string> ReadWholeFile(const std::filesystem::path& path, mode_t* mode) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(PathError("open", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(PathError("stat", path, errno));
  // Opening a directory read-only succeeds, so it has to be refused here.
  if (S_ISDIR(st.st_mode)) return std::unexpected(PathError("read", path, EISDIR));
  // Drops the file type and keeps the permission, set-id and sticky bits.
  if (mode) *mode = st.st_mode & 07777;
  std::string content;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(PathError("read", path, errno));
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  return content;
}

tlerror::Result<void> WriteWholeFile(const std::filesystem::path& path, std::string_view content, mode_t mode) {
  // The temporary name never ends in ".md", so a listing of pages never picks it up.
  std::filesystem::path dir = path.parent_path();
  // The temporary file shares the page's directory, since rename works only within one file
  // system. mkstemp overwrites the six X in place, so the string must be writable.
  std::string tmp = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  Fd fd(::mkstemp(tmp.data()));
  if (fd.get() < 0) return std::unexpected(PathError("open", path, errno));
  auto fail = [&](std::string_view op, int err) -> tlerror::Result<void> {
    fd.Close();
    ::unlink(tmp.c_str());
    return std::unexpected(PathError(op, path, err));
  };
  for (size_t off = 0; off < content.size();) {
    ssize_t n = ::write(fd.get(), content.data() + off, content.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write", errno);
    }
    // write may take fewer bytes than asked for; the loop goes on from where it stopped.
    off += static_cast<size_t>(n);
  }
  // No fsync: the pages can always be generated again, and a run writes hundreds.
  if (::fchmod(fd.get(), mode) != 0) return fail("chmod", errno);
  // Closed by hand before the rename because some file systems report a failed write only at
  // close.
  if (fd.Close() != 0) return fail("write", errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(PathError("rename", path, err));
  }
  return {};
}

tlerror::Result<void> MakeDirectories(const std::filesystem::path& dir, mode_t mode) {
  std::filesystem::path p = dir;
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();  // "a/b/" is "a/b"
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(PathError("mkdir", p, ENOTDIR));
  }
  std::filesystem::path parent = p.parent_path();
  // The recursion ends at an existing directory, at an empty parent for a relative path, or at the
  // root, which is its own parent. For "a/b/c" it makes "a", then "a/b".
  if (!parent.empty() && parent != p) {
    if (auto r = MakeDirectories(parent, mode); !r) return r;
  }
  if (::mkdir(p.c_str(), mode) != 0) {
    int err = errno;
    // Someone else may have made it meanwhile.
    if (err == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return std::unexpected(PathError("mkdir", p, err));
  }
  return {};
}

}  // namespace reference
