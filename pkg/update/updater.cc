/*
 * Looks up the latest release of the tool, tells the user about it and can replace the executable
 * with it. The startup check fetches a manifest, compares versions and logs a notice. Update
 * fetches the manifest, streams the compressed binary through Unpacker into a temporary file
 * beside the executable, and swaps it in only when its SHA-256 equals the manifest's. A state file
 * holds the moment from which a notice is due again: SetUpdateTime writes it and UpdateWanted
 * reads it. Settings carries the addresses, limits, clock and paths that these steps share.
 */
#include "pkg/update/updater.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>

#include "build_config.h"
#include "pkg/httpc/httpc.h"
#include "pkg/update/temp_file.h"
#include "pkg/update/version.h"

namespace update {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxManifestBytes = 1 << 20;
constexpr char kStateFile[] = "cktime";

void Log(const Settings& s, std::string_view line) {
  if (s.log) s.log(line);
}

// Standard Base64 with padding; line breaks are skipped.
tlerror::Result<std::string> DecodeBase64(std::string_view in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  std::array<int, 4> quad{};
  int n = 0, pad = 0;
  std::size_t quad_start = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '\r' || c == '\n') continue;
    // Remembered so that a text ending in the middle of a group is reported at that group's first
    // character.
    if (n == 0) quad_start = i;
    if (c == '=') {
      // Two characters are the least that hold one byte, so padding may only be the third or
      // fourth of a group.
      if (n < 2) return tlerror::Failf("illegal base64 data at input byte {}", i);
      ++pad;
      quad[n++] = 0;
    } else {
      int v = value(c);
      // Also refuses data after padding within a group, such as "AB=C".
      if (v < 0 || pad > 0) return tlerror::Failf("illegal base64 data at input byte {}", i);
      quad[n++] = v;
    }
    if (n == 4) {
      // Four 6-bit values make 24 bits, cut into three bytes: "TWFu" is 19, 22, 5, 46 and gives
      // "Man". Each padding character drops one byte from the end, so "TQ==" gives just "M".
      int bits = (quad[0] << 18) | (quad[1] << 12) | (quad[2] << 6) | quad[3];
      out.push_back(static_cast<char>((bits >> 16) & 0xff));
      if (pad < 2) out.push_back(static_cast<char>((bits >> 8) & 0xff));
      if (pad < 1) out.push_back(static_cast<char>(bits & 0xff));
      n = 0;
      if (pad > 0) {
        // Padding ends the text.
        for (std::size_t j = i + 1; j < in.size(); ++j) {
          if (in[j] != '\r' && in[j] != '\n')
            return tlerror::Failf("illegal base64 data at input byte {}", j);
        }
        return out;
      }
    }
  }
  if (n != 0) return tlerror::Failf("illegal base64 data at input byte {}", quad_start);
  return out;
}

// RFC 3339: 2006-01-02T15:04:05Z or with an offset, optionally with a fraction.
std::optional<Clock::time_point> ParseRfc3339(std::string_view s) {
  // Reads exactly len digits at pos, failing on a short text before it touches a character out of
  // range.
  auto digits = [&](std::size_t pos, std::size_t len, int& out) {
    if (pos + len > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int year, mon, day, hour, min, sec;
  // The size test must stand before the direct indexing. Twenty characters is the shortest valid
  // form, with a final Z, so s[19] below exists too.
  if (!digits(0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(5, 2, mon) || s[7] != '-' ||
      !digits(8, 2, day) || s[10] != 'T' || !digits(11, 2, hour) || s[13] != ':' || !digits(14, 2, min) ||
      s[16] != ':' || !digits(17, 2, sec))
    return std::nullopt;
  std::size_t pos = 19;
  long long nanos = 0;
  if (s[pos] == '.') {
    std::size_t start = ++pos;
    // The first fraction digit is worth 100000000 ns, so ".5" adds 500000000. After nine digits
    // scale has become 0, and further digits are accepted but add nothing.
    long long scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  int offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    // The tests run left to right: the bounds check on pos + 3 must precede the look at the colon.
    if (!digits(pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(pos + 4, 2, om) ||
        oh > 23 || om > 59)
      return std::nullopt;
    // Seconds east of UTC: "+02:30" gives (2 * 60 + 30) * 60 = 9000, and a minus sign makes it
    // negative.
    offset = (oh * 60 + om) * 60 * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  // February has 29 here; the leap test below then turns down the 29th in other years. 2000 is a
  // leap year, 1900 is not. The month is checked before it serves as an index.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (mon < 1 || mon > 12 || day < 1 || day > kDays[mon - 1] || (mon == 2 && day == 29 && !leap) ||
      hour > 23 || min > 59 || sec > 59)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  // timegm reads the fields as UTC regardless of the local zone. Subtracting the offset gives the
  // true moment: 12:00+02:00 is 10:00Z.
  auto t = Clock::from_time_t(timegm(&tm)) - std::chrono::seconds(offset);
  return t + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nanos));
}

std::string FormatRfc3339(Clock::time_point t) {
  // Fractions are dropped by rounding down, also for times before 1970, where a plain cast would
  // round towards zero. The text can be read back by ParseRfc3339.
  std::time_t tt = Clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// The state file's text, or the errno of the failure.
std::expected<std::string, int> ReadStateFile(const fs::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string text;
  char buf[256];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // The size is tested on every pass, so an oversized file stops the reading early and is
    // reported as EFBIG.
    if (n < 0 || text.size() > 4096) {
      int err = n < 0 ? errno : EFBIG;
      close(fd);
      return std::unexpected(err);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  // A trailing line break (from an editor) still holds the same moment.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string ExecutablePath(const Settings& s) {
  std::string path = s.executable;
  if (path.empty()) {
    std::error_code ec;
    // An empty setting means the running program. If the link cannot be read the path stays empty,
    // canonical fails as well, and the empty string returned makes OpenExecutable report that the
    // executable cannot be located.
    path = fs::read_symlink("/proc/self/exe", ec).string();
  }
  // Replace the file itself, not the link that named it.
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  return ec ? path : resolved.string();
}

// Opens the executable for reading, as a check that it is where we think it is.
tlerror::Result<int> OpenExecutable(const std::string& path) {
  if (path.empty()) return tlerror::Fail("cannot locate the running executable");
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ErrnoError("open", path));
  return fd;
}

// Gunzips the download as it arrives, hashing and writing the executable.
class Unpacker {
 public:
  // Keeps a reference to out, which must outlive this object. The digest covers the unpacked
  // bytes, so the manifest's hash must be that of the executable, not of the .gz file.
  explicit Unpacker(TempFile& out) : out_(out), md_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(md_.get(), EVP_sha256(), nullptr);
    zs_.zalloc = Z_NULL;
    zs_.zfree = Z_NULL;
    zs_.opaque = Z_NULL;
    inflateInit2(&zs_, 16 + MAX_WBITS);  // gzip framing only
  }
  ~Unpacker() { inflateEnd(&zs_); }

  // Chunks may break anywhere, even inside the gzip header, because zs_ carries the decoding state
  // from one call to the next. The const_cast is there only for zlib's pointer type; inflate does
  // not write to its input.
  tlerror::Result<void> Feed(std::string_view in) {
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs_.avail_in = static_cast<uInt>(in.size());
    while (zs_.avail_in > 0) {
      if (ended_) {
        // Another gzip member follows; gzip readers take them as one stream.
        inflateReset(&zs_);
        ended_ = false;
      }
      std::array<char, 64 * 1024> buf;
      zs_.next_out = reinterpret_cast<Bytef*>(buf.data());
      zs_.avail_out = static_cast<uInt>(buf.size());
      int rc = inflate(&zs_, Z_NO_FLUSH);
      // Z_BUF_ERROR means only that no progress was possible, so it is not treated as corrupt
      // data.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        return tlerror::Failf("gzip: {}", zs_.msg ? zs_.msg : "invalid data");
      }
      std::size_t got = buf.size() - zs_.avail_out;
      if (got > 0) {
        // Hash and file get the same bytes in the same order, so the digest describes what was
        // written.
        EVP_DigestUpdate(md_.get(), buf.data(), got);
        if (auto r = out_.Write(std::string_view(buf.data(), got)); !r) return r;
      }
      // The reset waits for further input: a stream that stops here is complete, and Finish
      // accepts it.
      if (rc == Z_STREAM_END) ended_ = true;
      // Without progress another pass would do the same again, so leave the loop.
      if (rc == Z_BUF_ERROR && got == 0) break;
    }
    return {};
  }

  // Call once, after the last chunk. A download cut short, or an empty one, never set ended_ and
  // fails here. The result is the raw 32 bytes, not hex, ready to compare with Manifest::sha256.
  tlerror::Result<std::string> Finish() {
    if (!ended_) return tlerror::Fail("gzip: unexpected EOF");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(md_.get(), digest, &len);
    return std::string(reinterpret_cast<char*>(digest), len);
  }

 private:
  struct MdFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  TempFile& out_;
  std::unique_ptr<EVP_MD_CTX, MdFree> md_;
  z_stream zs_{};
  bool ended_ = false;
};

// The counterpart of ErrnoError for a failure that involves two paths; errno must still be that of
// the rename.
tlerror::Error RenameError(const std::string& from, const std::string& to) {
  std::string text = std::strerror(errno);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return tlerror::Error(fmt::format("rename {} {}: {}", from, to, text));
}

// Moves the old executable aside, the new one into its place, and the old one back
// when the second step fails.
tlerror::Result<void> Install(const Settings& s, TempFile& fresh, const fs::path& exe) {
  // Settings may supply its own rename function; std::rename serves when it does not.
  std::function<int(const char*, const char*)> rename = s.rename;
  if (!rename) rename = [](const char* a, const char* b) { return std::rename(a, b); };
  fs::path dir = exe.parent_path();
  std::string name = exe.filename().string();
  // For an executable "tessctl" this is ".tessctl.old" in the same directory, so the renames never
  // cross file systems. A leftover from an earlier run is removed first.
  std::string old = (dir / ("." + name + ".old")).string();
  unlink(old.c_str());
  if (rename(exe.c_str(), old.c_str()) != 0) return std::unexpected(RenameError(exe, old));
  if (rename(fresh.path().c_str(), exe.c_str()) != 0) {
    // Built before the recovery attempt, whose own failure would overwrite errno.
    tlerror::Error failed = RenameError(fresh.path(), exe);
    if (rename(old.c_str(), exe.c_str()) != 0) {
      tlerror::Error recovery = RenameError(old, exe);
      // Here the previous executable remains under its ".old" name. The new file is still removed,
      // since Keep was not called.
      return tlerror::Failf("update and recovery errors: {:?} {:?}", failed.text(), recovery.text());
    }
    return std::unexpected(failed);
  }
  // The file now bears the executable's name; without this the destructor would still try to
  // unlink the temporary one.
  fresh.Keep();
  // The old file is still mapped by this process; on this system removing it is fine.
  unlink(old.c_str());
  // Makes the new directory entries durable, so that the swap outlasts a crash.
  SyncDir(dir);
  return {};
}

}  // namespace

// Settled at compile time, so it names the build and not the machine: a 32-bit x86 build on a
// 64-bit Linux system still says "linux-386". Both URLs contain it, so the store must use the same
// spelling.
std::string PlatformName() {
#if defined(__linux__)
  constexpr const char* os = "linux";
#elif defined(__APPLE__)
  constexpr const char* os = "darwin";
#elif defined(_WIN32)
  constexpr const char* os = "windows";
#else
  constexpr const char* os = "unknown";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  constexpr const char* arch = "amd64";
#elif defined(__aarch64__)
  constexpr const char* arch = "arm64";
#elif defined(__i386__)
  constexpr const char* arch = "386";
#else
  constexpr const char* arch = "unknown";
#endif
  return fmt::format("{}-{}", os, arch);
}

// An empty result means there is no place for state: UpdateWanted then sees no stored moment, and
// SetUpdateTime fails.
std::string getUpdaterDir(const Logger& log) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    if (log) log("WARNING: Failed to get home directory: $HOME is not defined");
    // A relative "~" would put the state wherever the command runs: keep none.
    return "";
  }
  return (fs::path(home) / ".tessaline" / "tessctl").string() + "/";
}

Settings DefaultSettings(std::string_view version, bool admin, const Logger& log) {
  Settings s;
  s.current_version = std::string(version);
  const char* env = std::getenv("TESSCTL_RELEASE_STORE_URL");
  // A variable that is set but empty counts as unset, leaving the address compiled into the build.
  s.base_url = env != nullptr && *env != '\0' ? env : TESSCTL_BUILD_RELEASE_STORE_URL;
  // ManifestUrl and BinaryUrl append directly to base_url and rely on this slash.
  if (!s.base_url.ends_with('/')) s.base_url += '/';
  s.dir = getUpdaterDir(log);
  if (admin) s.tool_name = "tessctl-admin";
  s.log = log;
  return s;
}

std::string ManifestUrl(const Settings& s) {
  return s.base_url + httpc::QueryEscape(s.tool_name) + "/" + httpc::QueryEscape(PlatformName()) + ".json";
}

std::string BinaryUrl(const Settings& s, std::string_view version) {
  return s.base_url + httpc::QueryEscape(s.tool_name) + "/" + httpc::QueryEscape(version) + "/" +
         httpc::QueryEscape(PlatformName()) + ".gz";
}

tlerror::Result<Manifest> FetchManifest(const Settings& s, std::chrono::milliseconds timeout) {
  // The manifest supplies the hash that decides whether a binary is installed, so an address that
  // fails this test is refused before any request goes out.
  if (!httpc::IsSecureOrLoopback(s.base_url)) {
    return tlerror::Failf("release store {} is not an https address", httpc::RedactUrl(s.base_url));
  }
  std::string url = ManifestUrl(s);
  // Connecting may not take longer than the whole request is allowed, hence the smaller of the two
  // limits.
  auto resp = httpc::Do({.url = url,
                         .timeout = timeout,
                         .connect_timeout = std::min(timeout, s.connect_timeout),
                         .max_body_bytes = kMaxManifestBytes});
  if (!resp) return std::unexpected(resp.error());
  if (resp->status != 200) {
    return tlerror::Failf("bad http status from {}: {}", httpc::RedactUrl(url), resp->StatusText());
  }
  // With exceptions off, malformed JSON comes back as a discarded value, which is tested next
  // together with the wrong top-level type.
  auto j = nlohmann::json::parse(resp->body, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object())
    return tlerror::Failf("invalid manifest from {}", httpc::RedactUrl(url));
  Manifest m;
  // A missing or null Version leaves the field empty, which RunStartupCheck takes as nothing to
  // announce.
  if (auto it = j.find("Version"); it != j.end() && !it->is_null()) {
    if (!it->is_string())
      return tlerror::Failf("invalid manifest from {}: Version is not a string", httpc::RedactUrl(url));
    m.version = it->get<std::string>();
  }
  if (auto it = j.find("Sha256"); it != j.end() && !it->is_null()) {
    if (!it->is_string())
      return tlerror::Failf("invalid manifest from {}: Sha256 is not a string", httpc::RedactUrl(url));
    auto raw = DecodeBase64(it->get_ref<const std::string&>());
    if (!raw) return std::unexpected(raw.error());
    m.sha256 = std::move(*raw);
  }
  // A SHA-256 digest has 32 bytes. This also catches a missing or null Sha256, which leaves the
  // string empty.
  if (m.sha256.size() != 32) return tlerror::Fail("bad cmd hash in info");
  return m;
}

// An empty string means the current version matches the manifest's. Any other version is returned,
// even an older one; RunStartupCheck judges the order. The executable is opened first, so a bad
// path fails before any network traffic.
tlerror::Result<std::string> UpdateAvailable(const Settings& s) {
  auto fd = OpenExecutable(ExecutablePath(s));
  if (!fd) return std::unexpected(fd.error());
  close(*fd);
  auto m = FetchManifest(s, s.check_timeout);
  if (!m) return std::unexpected(m.error());
  if (m->version == s.current_version) return std::string();
  return m->version;
}

bool UpdateWanted(const Settings& s) {
  // The order matters: a "dev" build is never due, not even with force_check set.
  if (s.current_version == "dev") return false;
  if (s.force_check) return true;
  Clock::time_point next{};  // no state file: due now
  if (!s.dir.empty()) {
    auto text = ReadStateFile(fs::path(s.dir) / kStateFile);
    if (text) {
      auto t = ParseRfc3339(*text);
      // A moment that cannot be parsed, or a file that exists but cannot be read, counts as 1000
      // hours ahead, so the answer is no. Only a missing file leaves next at the epoch and the
      // check due.
      next = t ? *t : s.now() + std::chrono::hours(1000);
    } else if (text.error() != ENOENT) {
      next = s.now() + std::chrono::hours(1000);
    }
  }
  // A moment equal to now is already due.
  return !(next > s.now());
}

tlerror::Result<void> SetUpdateTime(const Settings& s) {
  if (s.dir.empty()) return tlerror::Fail("no state directory");
  std::mt19937 rng(std::random_device{}());
  // Both ends are included and the count is taken as hours: with a check_interval of 24 hours and
  // a count of 12, the next moment lies 24 to 36 hours ahead.
  std::uniform_int_distribution<long> extra(0, s.random_extra.count());
  auto when = s.now() + s.check_interval + std::chrono::hours(extra(rng));
  // The temporary file is created inside this directory, so it has to exist first.
  if (auto r = MakeDirs(s.dir); !r) return r;
  // Written beside and renamed over, so a failed write leaves the old moment in place.
  auto tmp = TempFile::Create(s.dir, ".cktime.tmp-", 0644);
  if (!tmp) return std::unexpected(tmp.error());
  if (auto r = tmp->Write(FormatRfc3339(when)); !r) return r;
  // The content must be on disk before the rename gives it the real name, or a crash could leave
  // an empty state file.
  if (auto r = tmp->SyncAndClose(); !r) return r;
  fs::path target = fs::path(s.dir) / kStateFile;
  if (std::rename(tmp->path().c_str(), target.c_str()) != 0)
    return std::unexpected(RenameError(tmp->path(), target));
  tmp->Keep();
  return {};
}

tlerror::Result<void> Update(const Settings& s) {
  fs::path exe = ExecutablePath(s);
  auto m = FetchManifest(s, s.upgrade_manifest_timeout);
  if (!m) return std::unexpected(m.error());
  // Already at the manifest's version: success, with nothing downloaded or changed.
  if (m->version == s.current_version) return {};

  auto fd = OpenExecutable(exe);
  if (!fd) return std::unexpected(fd.error());
  struct stat st {};
  int stat_rc = fstat(*fd, &st);
  close(*fd);
  // The new file takes over the permission bits of the old one, including setuid, setgid and
  // sticky. If fstat fails, 0755 is used.
  mode_t mode = stat_rc == 0 ? (st.st_mode & 07777) : 0755;

  // A fresh, exclusively created name beside the executable: the rename stays on one
  // file system and nothing planted there can redirect the write.
  auto fresh = TempFile::Create(exe.parent_path(), "." + exe.filename().string() + ".new-", mode);
  if (!fresh) return std::unexpected(fresh.error());

  // Declared after fresh, which it writes to, so it is destroyed before the file object is.
  Unpacker unpack(*fresh);
  std::string url = BinaryUrl(s, m->version);
  // Called on the spot, so that transport errors, a bad status and unpacking errors all end up in
  // one result and are logged in one place.
  auto fetched = [&]() -> tlerror::Result<std::string> {
    auto resp = httpc::Do({.url = url,
                           .connect_timeout = s.connect_timeout,
                           .stall_timeout = s.stall_timeout,
                           .body_sink = [&](std::string_view chunk) { return unpack.Feed(chunk); }});
    if (!resp) return std::unexpected(resp.error());
    if (resp->status != 200) {
      return tlerror::Failf("bad http status from {}: {}", httpc::RedactUrl(url), resp->StatusText());
    }
    return unpack.Finish();
  }();
  if (!fetched) {
    Log(s, fmt::format("update: fetching full binary, {}", fetched.error().text()));
    return std::unexpected(fetched.error());
  }
  // Nothing has touched the executable yet. Returning here lets fresh's destructor delete the
  // rejected file.
  if (*fetched != m->sha256) {
    Log(s, "update: hash mismatch from full binary");
    return tlerror::Fail("new file hash mismatch after patch");
  }
  // Closing before the rename matters as well as syncing: Linux refuses to execute a file that is
  // still open for writing.
  if (auto r = fresh->SyncAndClose(); !r) return r;
  return Install(s, *fresh, exe);
}

// Returns true whenever something was logged here, be it the update notice or the warning about a
// failed check, and false when there is nothing to announce.
bool RunStartupCheck(const Settings& s) {
  auto latest = UpdateAvailable(s);
  if (!latest) {
    Log(s, fmt::format("WARNING: Updater had an error: {}\n", latest.error().text()));
    return true;
  }
  if (latest->empty() || !IsLatestVersionNewer(*latest, s.current_version)) return false;
  // If IsMajorOrMinorUpdate says yes, the notice appears on every run, whatever the state file
  // holds. For other newer versions UpdateWanted decides, so those can stay quiet until the stored
  // moment.
  if (IsMajorOrMinorUpdate(s.current_version, *latest) || UpdateWanted(s)) {
    Log(s, fmt::format("There are updates available.\n\tCurrent version: {}\n\tLatest version: {}\n\n\t"
                       "To upgrade to the latest version, run\n  \t$ sudo tessctl upgrade\n\n\t",
                       s.current_version, *latest));
    return true;
  }
  return false;
}

StartupState StartupCheck(std::string_view version, bool admin, const Logger& log) {
  StartupState st{.settings = DefaultSettings(version, admin, log)};
  // The settings are filled in first because the check reads them; the caller gets the same ones
  // back with the result.
  st.updateAvailable = RunStartupCheck(st.settings);
  return st;
}

}  // namespace update
