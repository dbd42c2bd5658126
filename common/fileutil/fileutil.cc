/*
 * Implements file replacement, copying, reading and locking directly on POSIX calls, turning each
 * failed call into an error that names the operation and the path. Replacement goes through a
 * temporary file in the target's directory, and its order is fixed: write, sync, close, set the
 * mode, rename. Copying shares the same write loop but works in place on the destination. Read,
 * write and lock calls interrupted by a signal are repeated, and descriptors are owned by objects
 * that close them on every return path.
 */
#include "common/fileutil/fileutil.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace fileutil {
namespace {

// Closes a descriptor once; close errors only matter where the caller checks them.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  // Closes now and reports the result.
  int Close() {
    // The descriptor is given up even when close reports an error, so the destructor does not
    // close the same number a second time.
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Loops because write may take fewer bytes than offered: if 4 of 10 bytes are accepted, the next
// call offers the remaining 6. Empty data succeeds without any call.
tlerror::Result<void> WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(PathError("write", path, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// A bare name such as "auth.ini" has an empty parent path and yields ".", so the temporary path
// built from it stays relative rather than starting at "/".
std::string DirOf(const std::string& path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

}  // namespace

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  // The cast to unsigned char matters because tolower is undefined for negative values other than
  // EOF.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

tlerror::Error PathError(std::string_view op, std::string_view path, int err) {
  return tlerror::Error(fmt::format("{} {}: {}", op, path, ErrnoText(err)));
}

tlerror::Result<void> WriteFileAtomic(const std::string& path, std::string_view content, mode_t mode) {
  const std::string dir = DirOf(path);
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::string tmp;
  Fd fd;
  // O_EXCL makes open fail with EEXIST if the name is taken, and only that error leads to another
  // random name. Attempts are numbered 0 to 100, so the 101st collision is reported.
  for (int tries = 0;; ++tries) {
    tmp = fmt::format("{}/.tmp.{}", dir, static_cast<uint32_t>(rng()));
    int raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (raw >= 0) {
      fd.Reset(raw);
      break;
    }
    if (errno != EEXIST || tries >= 100) {
      return std::unexpected(PathError("open", tmp, errno).Wrap("creating temp file"));
    }
  }
  // Callers build the error before this runs, so errno is read before unlink can change it.
  auto fail = [&](tlerror::Error e) -> tlerror::Result<void> {
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(e));
  };
  if (auto w = WriteAll(fd.get(), content, tmp); !w) {
    return fail(w.error().Wrap(fmt::format("error writing to {}", tmp)));
  }
  // The rename must not put an empty file in place after a crash.
  if (::fsync(fd.get()) != 0) {
    return fail(PathError("sync", tmp, errno).Wrap(fmt::format("error writing to {}", tmp)));
  }
  if (fd.Close() != 0) {
    return fail(PathError("close", tmp, errno).Wrap(fmt::format("error closing {}", tmp)));
  }
  // Set explicitly because the file was created as 0600; unlike the mode given to open, chmod's is
  // not reduced by the umask. Doing it before the rename means the target never appears with the
  // wrong permissions.
  if (::chmod(tmp.c_str(), mode) != 0) {
    return fail(PathError("chmod", tmp, errno).Wrap("error setting permissions"));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // Saved first, since building the message may overwrite errno.
    int err = errno;
    return fail(tlerror::Error(fmt::format("rename {} {}: {}", tmp, path, ErrnoText(err)))
                    .Wrap(fmt::format("error renaming {} to {}", tmp, path)));
  }
  return {};
}

tlerror::Result<void> CopyFile(const std::string& from, const std::string& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return std::unexpected(PathError("open", from, errno));
  // O_TRUNC empties an existing destination at once, so a later failure leaves it incomplete,
  // unlike WriteFileAtomic.
  Fd out(::open(to.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (out.get() < 0) return std::unexpected(PathError("open", to, errno));
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(PathError("read", from, errno));
    }
    if (n == 0) break;
    if (auto w = WriteAll(out.get(), std::string_view(buf, static_cast<size_t>(n)), to); !w) {
      return std::unexpected(w.error());
    }
  }
  struct stat st;
  if (::stat(from.c_str(), &st) != 0) return std::unexpected(PathError("stat", from, errno));
  // The mask keeps the permission, set-id and sticky bits and drops the file type that st_mode
  // also carries.
  if (::fchmod(out.get(), st.st_mode & 07777) != 0) return std::unexpected(PathError("chmod", to, errno));
  return {};
}

tlerror::Result<ReadResult> ReadFileIfExists(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // Only ENOENT counts as missing; a permission error, for instance, is still returned as an
    // error.
    if (errno == ENOENT) return ReadResult{};
    return std::unexpected(PathError("open", path, errno));
  }
  ReadResult r;
  r.found = true;
  char buf[16 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(PathError("read", path, errno));
    }
    if (n == 0) break;
    r.content.append(buf, static_cast<size_t>(n));
  }
  return r;
}

LockFile& LockFile::operator=(LockFile&& o) noexcept {
  // Without this check a self-move would close the descriptor and lose the lock. Otherwise the
  // lock held so far is released before the other one is taken over.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

LockFile::~LockFile() {
  // Closing the descriptor releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

tlerror::Result<LockFile> LockFile::Acquire(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(PathError("open", path, errno));
  // Without LOCK_NB the call blocks until the current holder lets go, with no time limit.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    return std::unexpected(PathError("lock", path, err));
  }
  return LockFile(fd);
}

}  // namespace fileutil
