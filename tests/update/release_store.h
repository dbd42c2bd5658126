#pragma once
// A release store on loopback for the updater's tests: one manifest per tool and
// platform, one gzipped executable per version, and switchable faults. Runs in a thread
// of the test process on a free 127.0.0.1 port.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace update_test {

inline std::string Gzip(std::string_view data) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

inline std::string Sha256Base64(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
  unsigned char b64[128];
  int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
  return std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
}

class ReleaseStore {
 public:
  enum class Fault {
    kNone,
    kManifestNotFound,  // 404 for the manifest
    kBinaryNotFound,    // 404 for the executable
    kWrongHash,         // a well-formed digest of other bytes
    kMalformedHash,     // not Base64
    kShortHash,         // Base64 of 16 bytes
    kCorruptGzip,       // the executable object is not gzip
  };

  ReleaseStore() {
    server_.set_keep_alive_max_count(1);
    server_.Get(R"(/(.+))", [this](const httplib::Request& rq, httplib::Response& rs) { Serve(rq, rs); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~ReleaseStore() {
    server_.stop();
    thread_.join();
  }

  std::string BaseUrl() const { return fmt::format("http://127.0.0.1:{}/", port_); }

  // Makes `binary` the newest release `version` of `tool` on `platform`.
  void Publish(const std::string& tool, const std::string& platform, const std::string& version,
               const std::string& binary) {
    std::lock_guard lock(mu_);
    releases_[tool + "/" + platform] = version;
    objects_[tool + "/" + version + "/" + platform + ".gz"] = Gzip(binary);
    digests_[tool + "/" + version + "/" + platform + ".gz"] = Sha256Base64(binary);
  }

  void SetFault(Fault f) {
    std::lock_guard lock(mu_);
    fault_ = f;
  }

  // Paths requested so far, in order.
  std::vector<std::string> Requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void Serve(const httplib::Request& rq, httplib::Response& rs) {
    std::lock_guard lock(mu_);
    requests_.push_back(rq.path);
    std::string path = rq.path.substr(1);
    if (path.ends_with(".json")) {
      auto it = releases_.find(path.substr(0, path.size() - 5));
      if (it == releases_.end() || fault_ == Fault::kManifestNotFound) {
        rs.status = 404;
        return;
      }
      std::string object = it->first.substr(0, it->first.find('/')) + "/" + it->second + "/" +
                           it->first.substr(it->first.find('/') + 1) + ".gz";
      std::string digest = digests_[object];
      if (fault_ == Fault::kWrongHash) digest = Sha256Base64("something else");
      if (fault_ == Fault::kMalformedHash) digest = "not*base64!";
      if (fault_ == Fault::kShortHash) digest = "AAAAAAAAAAAAAAAAAAAAAA==";
      rs.set_content(fmt::format(R"({{"Version":"{}","Sha256":"{}"}})", it->second, digest),
                     "application/json");
      return;
    }
    auto it = objects_.find(path);
    if (it == objects_.end() || fault_ == Fault::kBinaryNotFound) {
      rs.status = 404;
      return;
    }
    rs.set_content(fault_ == Fault::kCorruptGzip ? std::string("plainly not gzip") : it->second,
                   "application/octet-stream");
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::map<std::string, std::string> releases_;  // "tool/platform" -> version
  std::map<std::string, std::string> objects_;   // object path -> gzip bytes
  std::map<std::string, std::string> digests_;   // object path -> Base64 SHA-256 of the executable
  std::vector<std::string> requests_;
  Fault fault_ = Fault::kNone;
};

// A store that accepts connections (the kernel's backlog completes the handshake) and
// never answers: proves the time limits.
class SilentStore {
 public:
  SilentStore() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 64);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentStore() { close(fd_); }
  SilentStore(const SilentStore&) = delete;
  SilentStore& operator=(const SilentStore&) = delete;

  std::string BaseUrl() const { return fmt::format("http://127.0.0.1:{}/", port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace update_test
