#include "pkg/util/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>

#include "common/fileutil/fileutil.h"
#include "pkg/httpc/httpc.h"

namespace util {
namespace {

using fileutil::PathError;

// A new file beside target, created exclusively with 0666 before the umask, as the
// target itself would be.
tlerror::Result<std::pair<int, std::string>> CreateTempBeside(const std::filesystem::path& target) {
  std::random_device rd;
  std::mt19937_64 gen(rd());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path tmp = target;
    tmp.replace_filename(fmt::format(".{}.tmp.{}", target.filename().string(), gen() % 1'000'000'000));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::make_pair(fd, tmp.string());
    if (errno != EEXIST) return std::unexpected(PathError("open", target.string(), errno));
  }
  return std::unexpected(PathError("open", target.string(), EEXIST));
}

tlerror::Result<void> WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(PathError("write", path, errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

tlerror::Result<std::string> downloadFile(const std::string& url, const std::string& filename,
                                          const DownloadOptions& options) {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return tlerror::Failf("error getting current directory: {}", ec.message());
  // Joined as text, so that a filename with a leading "/" stays inside the directory.
  std::filesystem::path target = (cwd / std::filesystem::path(filename).relative_path()).lexically_normal();

  // The temporary file is made when the first byte arrives; a reply other than 200
  // is dropped with it, so a refused download leaves nothing behind.
  std::optional<int> fd;
  std::string tmp_path;
  std::optional<tlerror::Error> file_error;  // creating or writing, as opposed to the transfer
  auto cleanup = [&] {
    if (fd) ::close(*fd);
    fd.reset();
    if (!tmp_path.empty()) ::unlink(tmp_path.c_str());
  };
  auto open_temp = [&]() -> tlerror::Result<void> {
    auto created = CreateTempBeside(target);
    if (!created) {
      file_error = created.error().Wrap("error creating file");
      return std::unexpected(*file_error);
    }
    fd = created->first;
    tmp_path = created->second;
    return {};
  };

  httpc::Request req{.url = url, .timeout = options.timeout, .stall_timeout = options.stall_timeout};
  req.body_sink = [&](std::string_view chunk) -> tlerror::Result<void> {
    if (!fd) {
      if (auto r = open_temp(); !r) return r;
    }
    if (auto r = WriteAll(*fd, chunk, target.string()); !r) {
      file_error = r.error().Wrap("error writing file");
      return std::unexpected(*file_error);
    }
    return {};
  };
  auto resp = httpc::Do(req);
  if (!resp) {
    cleanup();
    if (file_error) return std::unexpected(*file_error);
    // The error of the client names the address; the cause alone is shown.
    tlerror::Error cause = resp.error().Unwrap().value_or(resp.error());
    return std::unexpected(cause.Wrap("error getting URL"));
  }
  if (resp->status != 200) {
    cleanup();
    return tlerror::Failf("error downloading file: {}", resp->status);
  }
  if (!fd) {
    // An empty file: nothing reached the sink.
    if (auto r = open_temp(); !r) return std::unexpected(*file_error);
  }
  // A file that is replaced keeps its permissions, as when it is written over in place.
  if (struct stat st{}; ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    ::fchmod(*fd, st.st_mode & 07777);
  }
  if (::fsync(*fd) != 0) {
    int err = errno;
    cleanup();
    return std::unexpected(PathError("sync", target.string(), err).Wrap("error writing file"));
  }
  int closed = ::close(*fd);
  fd.reset();
  if (closed != 0) {
    int err = errno;
    cleanup();
    return std::unexpected(PathError("close", target.string(), err).Wrap("error writing file"));
  }
  if (::rename(tmp_path.c_str(), target.c_str()) != 0) {
    int err = errno;
    cleanup();
    return std::unexpected(PathError("rename", target.string(), err).Wrap("error writing file"));
  }
  return target.string();
}

}  // namespace util
