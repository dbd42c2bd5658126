/*
 * Signs a user in through OAuth and settles which account later commands use. signin fetches the
 * OAuth parameters from the gateway, starts a CallbackServer on the loopback address, opens the
 * browser and exchanges the code that comes back; when no browser opens, the device flow prints a
 * link and polls for tokens instead. Both ways end in a TokenSource, which the command stores in
 * exec before it looks up the email and the default account. The server's threads and the waiting
 * caller meet in one shared State, guarded by its mutex.
 */
#include "pkg/cmds/signin.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <thread>

#include "build_config.h"
#include "common/resource_name/account_name.h"
#include "gateway/sign_in.pb.h"
#include "gateway/user.pb.h"
#include "pkg/cmds/prompt.h"
#include "pkg/cmds/root.h"
#include "pkg/cmds/session.h"
#include "pkg/term/logger.h"
#include "pkg/term/quote.h"

// Handed to posix_spawnp in OpenBrowser, so the helper sees this process's environment, such as
// the display to open a window on.
extern char** environ;

namespace cmds {
namespace {

constexpr char kSignUpURL[] = "https://app.tessaline.ai/signup";
// The gRPC status ALREADY_EXISTS. The command treats it as success when it adds a user to an
// account.
constexpr int kAlreadyExists = 6;
// A request head larger than this is not a browser returning from a sign-in.
constexpr size_t kMaxRequestHead = 16 * 1024;
// A connection that sends nothing for this long is dropped.
constexpr int kConnectionTimeoutSeconds = 10;

std::string Hex(const unsigned char* p, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

// Base64 with the URL alphabet and no "=" padding, the form PKCE asks for. Three bytes become four
// characters; one byte left over becomes two and two bytes become three. For 32 bytes that is ten
// full groups and two bytes left, 40 + 3 = 43 characters.
std::string Base64Url(const unsigned char* p, size_t n) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  size_t i = 0;
  for (; i + 2 < n; i += 3) {
    unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == n) {
    unsigned v = p[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (i + 2 == n) {
    unsigned v = (p[i] << 16) | (p[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

// Decodes either base64 alphabet, with or without padding; any other character gives nullopt. acc
// collects six bits per character and gives up a byte whenever eight are waiting. "TWE" brings 18
// bits: the bytes "Ma" come out and the two spare bits are ignored.
std::optional<std::string> Base64UrlDecode(std::string_view in) {
  while (!in.empty() && in.back() == '=') in.remove_suffix(1);
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '-' || c == '+')
      v = 62;
    else if (c == '_' || c == '/')
      v = 63;
    else
      return std::nullopt;
    // Old bits that shift out of the top of acc do no harm: it is unsigned, so this is well
    // defined, and only the low bits not yet written are read again.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  if (bits >= 6) return std::nullopt;  // one lone character cannot encode a byte
  return out;
}

void RandomBytes(unsigned char* p, size_t n) {
  // Without randomness the state and verifier would be guessable: never go on.
  if (RAND_bytes(p, static_cast<int>(n)) != 1) std::abort();
}

// Decodes form encoding: "a%2Fb+c" gives "a/b c". A "%" without two hex digits after it is kept as
// it stands, so "100%" comes back unchanged and stoi below is never given text it would throw on.
std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Key-value pairs of a query in their order.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view q) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view part = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    if (part.empty()) continue;
    size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      out.emplace_back(PercentDecode(part), "");
    } else {
      out.emplace_back(PercentDecode(part.substr(0, eq)), PercentDecode(part.substr(eq + 1)));
    }
  }
  return out;
}

// The first value of key, empty when missing.
std::string QueryGet(const std::vector<std::pair<std::string, std::string>>& q, std::string_view key) {
  for (const auto& [k, v] : q) {
    if (k == key) return v;
  }
  return "";
}

std::string EncodeForm(const std::vector<std::pair<std::string, std::string>>& form) {
  std::string out;
  for (const auto& [k, v] : form) {
    if (!out.empty()) out += '&';
    out += httpc::QueryEscape(k) + "=" + httpc::QueryEscape(v);
  }
  return out;
}

// Form encoding with the keys in alphabetical order, as the platform's pages expect.
std::string EncodeSorted(std::vector<std::pair<std::string, std::string>> form) {
  // The sort is stable, so the values of a repeated key keep their order. The form is taken by
  // value, which leaves the caller's copy as it was unless it was moved in.
  std::stable_sort(form.begin(), form.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return EncodeForm(form);
}

// CRYPTO_memcmp takes the same time wherever the first difference lies. The sizes must be compared
// first, because it reads a.size() bytes from both; a missing state, read as "", fails on the size
// alone.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string ErrnoText(int err) {
  // Lowers the first letter so the text can follow a prefix: "Address already in use" becomes
  // "address already in use".
  std::string s = std::strerror(err);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// Shown once the callback has passed the state check and carries no error. The tip is picked in
// the browser and set as innerHTML because the tips, all fixed text here, hold markup. The html
// delimiter lets the page contain quotes and brackets freely.
constexpr char kSuccessPage[] = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tessaline AI - Authentication Successful</title>
<link rel="stylesheet" href="https://fonts.googleapis.com/css2?family=Inter:wght@400;600&display=swap">
<style>
  body { font-family: 'Inter', sans-serif; background: #f6f7fb; color: #1d1f2c; display: flex;
         justify-content: center; align-items: center; min-height: 100vh; margin: 0; }
  .card { background: #fff; border-radius: 12px; box-shadow: 0 4px 24px rgba(0,0,0,.08);
          padding: 40px 48px; max-width: 520px; text-align: center; }
  .logo { height: 40px; margin-bottom: 16px; }
  h1 { font-size: 24px; font-weight: 600; margin: 0 0 12px; }
  .tip { background: #eef1ff; border-radius: 8px; padding: 12px 16px; margin: 24px 0; text-align: left; }
  code { font-family: ui-monospace, monospace; }
</style>
</head>
<body>
<div class="card">
  <img class="logo" src="https://tessaline.ai/images/logo.svg" alt="Tessaline">
  <h1>Authentication Successful!</h1>
  <p>You are now connected to Tessaline AI.</p>
  <div class="tip"><strong>Tip:</strong> <span id="tip"></span></div>
  <p>You can close this window and return to your terminal.</p>
</div>
<script>
  const tips = [
    'List your models with <code>tessctl list models</code>',
    'See who you are signed in as with <code>tessctl whoami</code>',
    'List your deployments with <code>tessctl list deployments</code>',
    'Add <code>--help</code> to any command to learn more about it',
  ];
  document.getElementById('tip').innerHTML = tips[Math.floor(Math.random() * tips.length)];
</script>
</body>
</html>
)html";

// Builds a whole response. An empty type leaves out Content-Type, as for the bare answers with no
// body. Connection: close matches HandleConnection, which serves one request and then closes;
// no-store keeps the browser from caching the answer to a URL that carries a code.
std::string HttpResponse(std::string_view status, std::string_view type, std::string_view body) {
  std::string out = fmt::format("HTTP/1.1 {}\r\n", status);
  if (!type.empty()) out += fmt::format("Content-Type: {}\r\n", type);
  out += fmt::format(
      "Content-Length: {}\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: "
      "close\r\n\r\n",
      body.size());
  out += body;
  return out;
}

void SendAll(int fd, std::string_view s) {
  while (!s.empty()) {
    // MSG_NOSIGNAL turns a write to a connection the browser has closed into an error, where
    // SIGPIPE would end the process. send may take part of the data, so the loop goes on with the
    // rest; on an error or timeout the rest is dropped and the caller is not told.
    ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

std::string JsonString(const nlohmann::json& doc, const char* key) {
  // A missing key and a value of another type both read as "", so callers test for emptiness and
  // need no separate type check.
  auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Accepts 5 and 5.0 alike, cutting off a fraction. A missing key or a value such as the string "5"
// gives 0, which initializeDeviceAuthentication then rejects as a polling interval.
long long JsonInt(const nlohmann::json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end()) return 0;
  if (it->is_number_integer()) return it->get<long long>();
  if (it->is_number()) return static_cast<long long>(it->get<double>());
  return 0;
}

void SleepFor(std::chrono::seconds s) { std::this_thread::sleep_for(s); }

}  // namespace

// ---- PKCE and state ----

std::string NewState() {
  // 16 random bytes, 128 bits, become 32 hex digits, which need no escaping in the URL and come
  // back unchanged for the comparison in HandleConnection.
  unsigned char b[16];
  RandomBytes(b, sizeof b);
  return Hex(b, sizeof b);
}

// The S256 method of PKCE: the hash is taken over the verifier's text as it will be sent, not over
// the random bytes behind it. The server repeats this on the code_verifier it receives, so hashing
// anything else would make the exchange fail.
std::string PkceChallenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return Base64Url(digest, sizeof digest);
}

Pkce NewPkce() {
  // 32 bytes give a verifier of 43 characters, the shortest length PKCE allows; fewer bytes would
  // make it invalid.
  unsigned char b[32];
  RandomBytes(b, sizeof b);
  Pkce p;
  p.verifier = Base64Url(b, sizeof b);
  p.challenge = PkceChallenge(p.verifier);
  return p;
}

tlerror::Result<std::string> logoutURL(const authConfig& a, std::string_view redirectURL,
                                       std::string_view state, std::string_view codeChallenge) {
  std::string domain = a.CognitoDomain;
  if (!httpc::UrlHost(domain)) {
    return tlerror::Failf("invalid Cognito domain URL: parse {}: invalid URL", term::Quote(domain));
  }
  // Fragment and query of the domain URL are dropped; the path gains "logout".
  domain = domain.substr(0, domain.find_first_of("?#"));
  // The search for the path starts after "://", so the slashes of the scheme do not count. A
  // domain without a path gets "/" first, and one whose path is /base ends in /base/logout; the
  // second check avoids a double slash when the path already ends in one.
  size_t scheme = domain.find("://");
  size_t path = scheme == std::string::npos ? std::string::npos : domain.find('/', scheme + 3);
  if (path == std::string::npos) domain += "/";
  if (!domain.ends_with('/')) domain += '/';
  domain += "logout";
  std::vector<std::pair<std::string, std::string>> q = {
      {"client_id", a.ClientId},
      {"redirect_uri", std::string(redirectURL)},
      {"response_type", "code"},
      {"state", std::string(state)},
  };
  // An empty challenge leaves both PKCE parameters out, since a method without a challenge means
  // nothing. EncodeSorted puts them in their place between client_id and redirect_uri.
  if (!codeChallenge.empty()) {
    q.emplace_back("code_challenge", std::string(codeChallenge));
    q.emplace_back("code_challenge_method", "S256");
  }
  return domain + "?" + EncodeSorted(std::move(q));
}

// ---- The callback server ----

struct CallbackServer::State {
  // Set in Listen before the accept thread starts and not changed afterwards, so connection
  // threads read it without the lock.
  std::string expected;
  // Guards claimed, done and result. claimed and done are separate because the request is answered
  // between the two, outside the lock, so a slow browser does not hold up other connections.
  std::mutex mu;
  std::condition_variable cv;
  bool claimed = false;  // the first request on "/" has been taken
  bool done = false;     // ... and answered
  CallbackResult result;
};

namespace {

// Reads one request head and answers it; the first request on "/" fills the result.
void HandleConnection(int fd, const std::shared_ptr<CallbackServer::State>& state) {
  timeval tv{.tv_sec = kConnectionTimeoutSeconds, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  std::string head;
  char buf[4096];
  // The head may arrive in pieces, so it is searched again after each read. The size is checked
  // before a read, so head can pass the limit by less than one buffer. A timeout or an early close
  // leaves the loop, and whatever has arrived is parsed.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHead) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    head.append(buf, static_cast<size_t>(n));
  }
  std::string_view line(head);
  line = line.substr(0, line.find("\r\n"));
  // The request line is method, target and version, parted by blanks, as in "GET /?code=x
  // HTTP/1.1". The target lies between the first two blanks; with fewer than two the line is
  // answered with 400. The method itself is not checked.
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? std::string_view::npos : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) {
    SendAll(fd, HttpResponse("400 Bad Request", "text/plain; charset=utf-8", "400 Bad Request"));
    ::close(fd);
    return;
  }
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  if (target.starts_with("http://") || target.starts_with("https://")) {
    size_t slash = target.find('/', target.find("://") + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  target = target.substr(0, target.find('#'));
  size_t qm = target.find('?');
  std::string_view path = target.substr(0, qm);
  std::string_view query = qm == std::string_view::npos ? std::string_view() : target.substr(qm + 1);

  // Requests for other paths, such as a browser's own request for /favicon.ico, must be turned
  // away before the claim below; otherwise one of them could take the place of the callback.
  if (path != "/") {
    SendAll(fd, HttpResponse("404 Not Found", "text/plain; charset=utf-8", "404 page not found\n"));
    ::close(fd);
    return;
  }

  bool first = false;
  CallbackResult result;
  {
    // Test and set happen under one lock, so of two requests arriving together exactly one goes on
    // to fill the result.
    std::lock_guard lock(state->mu);
    if (!state->claimed) {
      state->claimed = true;
      first = true;
    }
  }
  if (!first) {
    // Browser retries and prefetches after the sign-in change nothing.
    SendAll(fd, HttpResponse("200 OK", "", ""));
    ::close(fd);
    return;
  }
  auto q = ParseQuery(query);
  std::string got_state = QueryGet(q, "state");
  std::string page;
  // The state is checked before error or code is looked at, so nothing else in a request that does
  // not belong to this sign-in is used. A mismatch still fills the result, and Wait returns with
  // that error.
  if (!ConstantTimeEqual(got_state, state->expected)) {
    result.error =
        tlerror::Error(fmt::format("unexpected state: {}, expected {}", got_state, state->expected));
  } else if (std::string err = QueryGet(q, "error"); !err.empty()) {
    result.error = tlerror::Error(fmt::format("error getting authorization code: {}", err));
  } else {
    result.code = QueryGet(q, "code");
    page = kSuccessPage;
  }
  // The answer goes out before done is set. This thread is detached, so once Wait returns the
  // process may go on to its end, and a page not yet sent would be lost.
  SendAll(fd, HttpResponse("200 OK", page.empty() ? "" : "text/html; charset=utf-8", page));
  ::close(fd);
  {
    // result is stored before done under the same lock, so a waiter that sees done also sees the
    // full result.
    std::lock_guard lock(state->mu);
    state->result = std::move(result);
    state->done = true;
  }
  state->cv.notify_all();
}

}  // namespace

tlerror::Result<std::unique_ptr<CallbackServer>> CallbackServer::Listen(int port, std::string expectedState) {
  // errno is passed in as an argument, so it is read before the formatting here or the destructor
  // of s can change it.
  auto fail = [port](int err) {
    return tlerror::Failf("error listening on port {}: listen tcp 127.0.0.1:{}: {}", port, port,
                          ErrnoText(err));
  };
  // From here on an early return destroys s, whose destructor closes the listening socket if it
  // was opened.
  std::unique_ptr<CallbackServer> s(new CallbackServer);
  // SOCK_CLOEXEC keeps the socket out of the xdg-open process; a child that inherited it could
  // hold the port after this process has closed it.
  s->listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s->listen_fd_ < 0) return fail(errno);
  int one = 1;
  // Lets a sign-in right after another reuse the port; a port that another program
  // listens on still fails to bind.
  ::setsockopt(s->listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // Bound to the loopback address alone, so other machines cannot reach the callback.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail(errno);
  if (::listen(s->listen_fd_, 16) != 0) return fail(errno);
  socklen_t len = sizeof addr;
  // Reads the port back from the socket: when port is 0 the system picks a free one, and port_
  // must hold the real number for the redirect URL.
  if (::getsockname(s->listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail(errno);
  s->port_ = ntohs(addr.sin_port);
  if (::pipe2(s->stop_pipe_, O_CLOEXEC) != 0) return fail(errno);
  s->state_ = std::make_shared<State>();
  s->state_->expected = std::move(expectedState);
  // The thread keeps a plain pointer to the object. That holds when the unique_ptr is moved to the
  // caller, since the object itself stays where it is, and Close joins the thread before the
  // object goes away. Fields that Serve reads must be set before this point.
  CallbackServer* raw = s.get();
  s->thread_ = std::make_unique<std::thread>([raw] { raw->Serve(); });
  return s;
}

void CallbackServer::Serve() {
  while (true) {
    // Waits for a connection and for the stop pipe at once, with no time limit. The byte that
    // Close writes ends the wait even when no connection ever comes.
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A connection that is gone before it is accepted makes accept4 fail; the loop simply waits
    // for the next.
    if (fd < 0) continue;
    // One thread per connection: a browser's idle preconnection must not hold up the callback.
    std::thread([fd, state = state_] { HandleConnection(fd, state); }).detach();
  }
}

CallbackResult CallbackServer::Wait() {
  // Blocks until a callback has been answered, with no time limit. The condition is tested before
  // the first wait, so a callback that arrived earlier is not missed. The result is copied, so a
  // second call returns the same.
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [this] { return state_->done; });
  return state_->result;
}

tlerror::Result<void> CallbackServer::Close() {
  // No thread means that Listen did not finish or Close has already run, so a repeated call
  // succeeds and does nothing.
  if (!thread_) return {};
  char c = 0;
  ssize_t w;
  do {
    w = ::write(stop_pipe_[1], &c, 1);
  } while (w < 0 && errno == EINTR);
  // The descriptors are closed after the join, because Serve may still be polling them; closed
  // earlier, their numbers could be reused by another file. Connection threads are not waited for:
  // each owns its socket and a share of the State, and none touches this object.
  thread_->join();
  thread_.reset();
  int rc = ::close(listen_fd_);
  // Saved at once, because the two closes below may overwrite errno.
  int err = errno;
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
  listen_fd_ = -1;
  if (rc != 0) return tlerror::Failf("close tcp 127.0.0.1:{}: {}", port_, ErrnoText(err));
  return {};
}

// Covers both ways to get here with something open: a running server, which is stopped in full,
// and a Listen that failed after opening the socket but before starting the thread. After Close,
// listen_fd_ is -1 and nothing is left to do.
CallbackServer::~CallbackServer() {
  if (thread_) {
    (void)Close();
  } else if (listen_fd_ >= 0) {
    ::close(listen_fd_);
  }
}

tlerror::Result<void> OpenBrowser(const std::string& url) {
  // No shell: the URL is one argument whatever it holds. The helper's own output goes
  // to standard error so that standard output stays the command's.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  std::vector<char*> argv = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns the error number and does not report through errno, hence rc is what gets
  // compared and printed below.
  int rc = ::posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (rc == ENOENT) return tlerror::Fail("exec: \"xdg-open\": executable file not found in $PATH");
    return tlerror::Failf("exec: \"xdg-open\": {}", ErrnoText(rc));
  }
  int status = 0;
  // Waits for the helper to end, since its exit status tells whether a browser was opened. A
  // status other than 0 is an error, which makes signin fall back to the device flow.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return tlerror::Failf("xdg-open: {}", ErrnoText(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status)) return tlerror::Failf("xdg-open: exit status {}", WEXITSTATUS(status));
  return tlerror::Fail("xdg-open: ended by a signal");
}

// ---- The device flow ----

std::string DeviceAuthURL() {
  // A variable that is set but empty counts as not set, and the address given at build time is
  // used.
  if (const char* e = std::getenv("TESSCTL_DEVICE_AUTH_URL"); e && *e) return e;
  return TESSCTL_BUILD_DEVICE_AUTH_URL;
}

namespace {

std::string TokenPath(std::string_view endpoint) {
  std::string base(endpoint);
  while (base.ends_with('/')) base.pop_back();
  return base + "/token";
}

const httpc::Headers kFormHeaders = {{"Content-Type", "application/x-www-form-urlencoded"}};

}  // namespace

tlerror::Result<InitializeDeviceAuthenticationResponse> initializeDeviceAuthentication(
    std::string_view clientId, std::string_view poolId, std::string_view cognitoDomain,
    std::string_view endpoint) {
  // The parameters travel in the query, and the body stays empty.
  httpc::Request req{
      .method = httpc::Method::kPost,
      .url = TokenPath(endpoint) + "?" +
             EncodeForm({{"client_id", std::string(clientId)},
                         {"cognito_domain", std::string(cognitoDomain)},
                         {"cognito_pool_id", std::string(poolId)}}),
      .headers = kFormHeaders,
  };
  auto resp = httpc::Do(req);
  if (!resp) return tlerror::Fail("error sending device authentication request");
  // With exceptions off, a body that is not JSON gives a discarded value, for which is_object is
  // false. An error page in HTML therefore still leads to a message with the HTTP status, and the
  // reason in brackets is left out.
  nlohmann::json doc = nlohmann::json::parse(resp->body, nullptr, false);
  if (resp->status != 200) {
    std::string why = doc.is_object() ? JsonString(doc, "error") : "";
    return tlerror::Failf("error initializing device authentication: {}{}", resp->StatusText(),
                          why.empty() ? "" : " (" + why + ")");
  }
  if (!doc.is_object()) {
    return tlerror::Failf("error finalizing device authentication request {}",
                          doc.is_discarded() ? "invalid JSON" : "not a JSON object");
  }
  InitializeDeviceAuthenticationResponse r{
      .device_code = JsonString(doc, "device_code"),
      .user_code = JsonString(doc, "user_code"),
      .verification_uri = JsonString(doc, "verification_uri"),
      .verification_uri_complete = JsonString(doc, "verification_uri_complete"),
      .interval = JsonInt(doc, "interval"),
      .expires_in = JsonInt(doc, "expires_in"),
  };
  // Polling without a code or without a pause would only hammer the endpoint.
  if (r.device_code.empty()) return tlerror::Fail("error initializing device authentication: no device code");
  if (r.interval <= 0) {
    return tlerror::Failf("error initializing device authentication: polling interval {} is not positive",
                          r.interval);
  }
  return r;
}

tlerror::Result<DeviceAuthenticationTokenResponse> pollForToken(const httpc::Request& req,
                                                                long long intervalSeconds,
                                                                long long timeoutSeconds, int totalRetryCount,
                                                                const Sleeper& sleep) {
  // Polls until tokens come, the server refuses, or the time is up. secondsPassed counts the
  // pauses, not the time requests take: with an interval of 5 and a timeout of 10 it polls at 0, 5
  // and 10, then stops at 15. A timeout of 0 still gives one poll.
  if (intervalSeconds <= 0) {
    return tlerror::Failf("polling interval {} is not positive", intervalSeconds);
  }
  long long secondsPassed = 0;
  long long interval = intervalSeconds;
  while (secondsPassed <= timeoutSeconds) {
    auto resp = httpc::Do(req);
    if (!resp) {
      // One budget covers failed requests and unexpected statuses for the whole run, and a pending
      // answer does not refill it. With 10 retries the eleventh failure is reported. Failures add
      // nothing to secondsPassed, so this count is what bounds them.
      if (totalRetryCount <= 0) return tlerror::Fail("error sending device authentication request");
      --totalRetryCount;
      continue;
    }
    nlohmann::json doc = nlohmann::json::parse(resp->body, nullptr, false);
    if (resp->status == 200) {
      if (!doc.is_object()) return tlerror::Fail("error retrieving authentication token");
      DeviceAuthenticationTokenResponse r{
          .id_token = JsonString(doc, "id_token"),
          .refresh_token = JsonString(doc, "refresh_token"),
          .expires_in = JsonInt(doc, "expires_in"),
      };
      // A 200 without an ID token is a failure, because the later steps need it. A missing refresh
      // token is let through as an empty string.
      if (r.id_token.empty()) return tlerror::Fail("error retrieving authentication token");
      return r;
    }
    if (resp->status == 400) {
      std::string code = doc.is_object() ? JsonString(doc, "error") : "";
      if (code == "authorization_pending" || code == "slow_down") {
        // Both codes mean that the user has not finished yet. slow_down also adds five seconds,
        // and the increase stays for the polls that follow: an interval of 5 becomes 10, and 15 if
        // it is asked for again.
        if (code == "slow_down") interval += 5;
        sleep(std::chrono::seconds(interval));
        secondsPassed += interval;
        continue;
      }
      if (code == "access_denied") return tlerror::Fail("the sign-in was denied (access_denied)");
      if (code == "expired_token") {
        return tlerror::Fail("the user code expired before the sign-in was confirmed (expired_token)");
      }
      return tlerror::Failf("error retrieving authentication token: {}",
                            code.empty() ? resp->StatusText() : code);
    }
    if (totalRetryCount <= 0) {
      return tlerror::Failf("unknown error status code {} encountered when retrieving authentication token",
                            resp->status);
    }
    --totalRetryCount;
  }
  return tlerror::Fail("timed out retrieving authentication token");
}

tlerror::Result<DeviceAuthenticationTokenResponse> authenticateDevice(std::string_view clientId,
                                                                      std::string_view poolId,
                                                                      std::string_view cognitoDomain,
                                                                      std::ostream& out,
                                                                      const Sleeper& sleep) {
  // Runs the device flow from start to end: check the endpoint, ask for a device code, show the
  // link and the user code, then poll. The sleeper is a parameter, so a caller can replace the
  // real pauses.
  std::string endpoint = DeviceAuthURL();
  // The device code and the tokens travel here: never in the clear across a network.
  if (!httpc::IsSecureOrLoopback(endpoint)) {
    return tlerror::Failf("device authorization endpoint {} is neither https nor on this machine",
                          httpc::RedactUrl(endpoint));
  }
  auto init = initializeDeviceAuthentication(clientId, poolId, cognitoDomain, endpoint);
  if (!init) return std::unexpected(init.error());
  if (!httpc::UrlHost(init->verification_uri)) {
    return tlerror::Failf("error parsing verification URI: parse {}: invalid URL",
                          term::Quote(init->verification_uri));
  }
  std::string link = init->verification_uri;
  // Writes the query of the link again, escaped and with sorted keys, and leaves path and fragment
  // as they were: "?b=2&a=1#top" becomes "?a=1&b=2#top". The fragment is set aside first, or it
  // would be taken for part of the last value.
  if (size_t qm = link.find('?'); qm != std::string::npos) {
    std::string rest = link.substr(qm + 1);
    std::string fragment;
    if (size_t hash = rest.find('#'); hash != std::string::npos) {
      fragment = rest.substr(hash);
      rest.resize(hash);
    }
    link = link.substr(0, qm);
    std::string q = EncodeSorted(ParseQuery(rest));
    if (!q.empty()) link += "?" + q;
    link += fragment;
  }
  out << fmt::format("Your user code is: {}. You will need this code to login.\n\n", init->user_code);
  out << fmt::format(
      "Please follow the following link to login:\n\n\t{} \n\nNote that the above link will expire in {} "
      "seconds\n\n",
      link, init->expires_in);
  // Polling may go on for minutes, so the link and the code must reach the user before it starts.
  out.flush();
  // One request serves for all polls, since nothing in it changes. grant_type is appended as it
  // stands and does not pass through EncodeForm, so its colons are sent unescaped.
  httpc::Request poll{
      .method = httpc::Method::kPost,
      .url = TokenPath(endpoint) + "?" +
             EncodeForm({{"client_id", std::string(clientId)},
                         {"cognito_domain", std::string(cognitoDomain)},
                         {"cognito_pool_id", std::string(poolId)},
                         {"device_code", init->device_code}}) +
             "&grant_type=urn:ietf:params:oauth:grant-type:device_code",
      .headers = kFormHeaders,
  };
  return pollForToken(poll, init->interval, init->expires_in, 10, sleep);
}

tlerror::Result<std::shared_ptr<TokenSource>> deviceAuthLogin(cmdExec& exec, std::ostream& out) {
  auto pool = getCognitoPoolId(exec.authConfig.IssuerUrl);
  if (!pool) return std::unexpected(pool.error());
  auto resp =
      authenticateDevice(exec.authConfig.ClientId, *pool, exec.authConfig.CognitoDomain, out, SleepFor);
  if (!resp) return std::unexpected(resp.error());
  // The refresh token reaches authConfig through getIDToken, which saves it: it takes
  // a stored refresh token that differs from the one in memory for a newer one.
  exec.authConfig.IdToken = resp->id_token;
  // The session's clock replaces the system clock when it is set. The same clock goes into the
  // TokenSource, so Expiry and later checks against it use one measure of time.
  OAuthClock::time_point now = exec.Session().token_clock ? exec.Session().token_clock() : OAuthClock::now();
  OAuthToken tok;
  // The device endpoint's answer is read for an ID token and no separate access token, so the ID
  // token fills both places: here and under id_token in Extra.
  tok.AccessToken = resp->id_token;
  tok.TokenType = "Bearer";
  tok.RefreshToken = resp->refresh_token;
  // An expires_in that is missing or 0 leaves Expiry unset; computing it would give a token that
  // has expired on arrival.
  if (resp->expires_in > 0) tok.Expiry = now + std::chrono::seconds(resp->expires_in);
  tok.Extra = nlohmann::json{{"id_token", resp->id_token}};
  OAuthConfig config;
  config.ClientId = exec.authConfig.ClientId;
  // When the provider can be found, a token that runs out within this process is
  // renewed as later processes renew it; otherwise its renewal fails with an error.
  if (auto provider = DiscoverProvider(exec.authConfig.IssuerUrl)) {
    config.AuthURL = provider->AuthURL;
    config.TokenURL = provider->TokenURL;
  }
  return std::make_shared<TokenSource>(std::move(config), std::move(tok), exec.Session().token_clock);
}

// ---- Identity ----

tlerror::Result<std::string> EmailFromIdToken(std::string_view idToken) {
  // A JWT is three parts joined by dots, and the claims are the middle one. Fewer than two dots or
  // more than two is an error. In "h.p.s" the dots are at 1 and 3, so the slice below takes one
  // character from position 2.
  size_t d1 = idToken.find('.');
  size_t d2 = d1 == std::string_view::npos ? d1 : idToken.find('.', d1 + 1);
  if (d2 == std::string_view::npos || idToken.find('.', d2 + 1) != std::string_view::npos) {
    return tlerror::Fail(
        "error decoding token: token is malformed: token contains an invalid number of segments");
  }
  auto payload = Base64UrlDecode(idToken.substr(d1 + 1, d2 - d1 - 1));
  if (!payload)
    return tlerror::Fail("error decoding token: token is malformed: could not base64 decode claim");
  nlohmann::json claims = nlohmann::json::parse(*payload, nullptr, false);
  if (!claims.is_object()) {
    return tlerror::Fail("error decoding token: token is malformed: could not JSON decode claim");
  }
  auto it = claims.find("email");
  // A token without the claim and one whose claim is not a string get different messages, so the
  // two can be told apart.
  if (it == claims.end()) return tlerror::Fail("no email");
  if (!it->is_string()) return tlerror::Fail("email not a string");
  return it->get<std::string>();
}

tlerror::Result<std::string> getEmail(cmdExec& exec) {
  // Asks getIDToken and does not read authConfig.IdToken directly, because that call is also what
  // carries a new refresh token into authConfig and saves it.
  auto token = exec.getIDToken();
  if (!token) return std::unexpected(token.error().Wrap("error getting token"));
  return EmailFromIdToken(*token);
}

// Takes the pool ID from the last part of the issuer's path, so a path of /us-west-2_pool gives
// us-west-2_pool. Query and fragment are cut off first. No path, or a path that ends in a slash,
// leaves the ID empty and is an error.
tlerror::Result<std::string> getCognitoPoolId(std::string_view issuerURL) {
  if (!httpc::UrlHost(issuerURL)) {
    return tlerror::Failf("error parsing URL: parse {}: invalid URL", term::Quote(issuerURL));
  }
  std::string_view rest = issuerURL.substr(issuerURL.find("://") + 3);
  rest = rest.substr(0, rest.find_first_of("?#"));
  size_t slash = rest.find('/');
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  size_t last = path.rfind('/');
  std::string id = last == std::string_view::npos ? "" : PercentDecode(path.substr(last + 1));
  if (id.empty()) {
    return tlerror::Failf("issuer URL {} names no user pool in its path", term::Quote(issuerURL));
  }
  return id;
}

tlerror::Result<std::optional<std::string>> SelectDefaultAccount(const std::vector<std::string>& accountIds,
                                                                 std::string_view profile) {
  Select s;
  s.label = fmt::format(
      "Select a default account{}. If you do not choose a default account, pass `-a <ACCOUNT_ID>` when "
      "running tessctl commands",
      profile.empty() ? "" : fmt::format(" to use with profile {}", term::Quote(profile)));
  // "<None>" takes position 0, which moves each account up by one: with accounts a and b, b is
  // item 2 and is returned as accountIds[1]. The cursor starts on the account named like the
  // profile if there is one.
  s.items.push_back("<None>");
  s.items.insert(s.items.end(), accountIds.begin(), accountIds.end());
  if (!profile.empty()) {
    auto it = std::find(accountIds.begin(), accountIds.end(), profile);
    if (it != accountIds.end()) s.cursor = 1 + static_cast<size_t>(it - accountIds.begin());
  }
  auto chosen = s.Run(STDIN_FILENO, STDOUT_FILENO);
  if (!chosen) return std::unexpected(chosen.error());
  // nullopt means that the user chose to have no default; a prompt that failed is reported as an
  // error above.
  if (*chosen == 0) return std::nullopt;
  return accountIds[*chosen - 1];
}

// ---- The command ----

tlerror::Result<std::shared_ptr<TokenSource>> signin(cmdExec& exec, const std::string& accountId,
                                                     std::ostream& out) {
  // The parameters are asked for per account, with an empty ID when none was given. They go into
  // authConfig in memory first, since logoutURL, the device flow and provider discovery read them
  // from there.
  gateway::GetOAuthArgumentsRequest req;
  req.set_account_id(accountId);
  auto args = exec.Clients().client.Call<gateway::GetOAuthArgumentsResponse>(req);
  if (!args) return std::unexpected(args.error().Wrap("error getting OAuth arguments"));
  // A --account-id given without the positional account is kept as the account.
  exec.settings.AccountId = accountId.empty() ? AccountID : accountId;
  exec.authConfig.IssuerUrl = args->issuer_url();
  exec.authConfig.ClientId = args->client_id();
  exec.authConfig.CognitoDomain = args->cognito_domain();

  // Fresh for each sign-in. The browser's URL carries the state and the challenge; the verifier
  // stays in this process until the exchange, so an intercepted code is of no use without it.
  const std::string state = NewState();
  const Pkce pkce = NewPkce();
  // The server must be listening before the browser opens, or a quick redirect would find nothing
  // there. It is destroyed on each return below, which closes the port.
  auto server = CallbackServer::Listen(kCallbackPort, state);
  if (!server) return std::unexpected(server.error());
  // This exact string is used twice, in the URL and in the token exchange. OAuth requires the two
  // to match, so it is built once.
  const std::string redirect = fmt::format("http://localhost:{}", (*server)->port());
  auto url = logoutURL(exec.authConfig, redirect, state, pkce.challenge);
  if (!url) return std::unexpected(url.error().Wrap("error generating logout URL"));

  if (auto opened = OpenBrowser(*url); !opened) {
    out << "No browser detected, switching to Device Auth Login.\n\n";
    out.flush();
    auto source = deviceAuthLogin(exec, out);
    if (!source) {
      return tlerror::Failf(
          "error opening browser or using device auth login: {}\n\nTo authenticate without a browser, append "
          "the "
          "argument `--api-key YOUR_API_KEY` to your `tessctl` command, or run `tessctl set-api-key "
          "YOUR_API_KEY` to authenticate for all subsequent `tessctl` commands.",
          source.error().text());
    }
    return source;
  }

  // Reached once the browser helper has reported success. The server is closed before the result
  // is looked at, so the port is free again even when the sign-in was refused.
  CallbackResult cb = (*server)->Wait();
  if (auto closed = (*server)->Close(); !closed) {
    return std::unexpected(closed.error().Wrap("error shutting down HTTP server"));
  }
  if (cb.error) return std::unexpected(cb.error->Wrap("auth error"));

  auto provider = DiscoverProvider(exec.authConfig.IssuerUrl);
  if (!provider) return std::unexpected(provider.error().Wrap("error initializing provider"));
  OAuthConfig config;
  config.ClientId = exec.authConfig.ClientId;
  config.AuthURL = provider->AuthURL;
  config.TokenURL = provider->TokenURL;
  config.RedirectURL = redirect;
  AuthStyle style = AuthStyle::kAutoDetect;
  OAuthClock::time_point now = exec.Session().token_clock ? exec.Session().token_clock() : OAuthClock::now();
  // Trades the code for tokens. The verifier lets the provider check that this is the process that
  // sent the challenge.
  auto token = RetrieveToken(config,
                             {{"grant_type", "authorization_code"},
                              {"code", cb.code},
                              {"redirect_uri", redirect},
                              {"code_verifier", pkce.verifier}},
                             style, now);
  if (!token) return std::unexpected(token.error().Wrap("error exchanging tokens"));
  return std::make_shared<TokenSource>(std::move(config), std::move(*token), exec.Session().token_clock);
}

std::unique_ptr<cli::Command> NewSignInCmd(cmdExec& exec) {
  auto cmd = cli::NewCommand("signin", "Sign into Tessaline.");
  cmd->long_help =
      "Sign into Tessaline. Specify an account ID if signing into an enterprise account with SSO set up.";
  cmd->example = "tessctl signin\ntessctl signin my-enterprise-account\n";
  cmd->args = cli::MaximumNArgs(1);
  // The lambda keeps a reference to exec, so exec must outlive the command.
  cmd->run = [&exec](cli::Command& c, const std::vector<std::string>& args) -> tlerror::Result<void> {
    std::ostream& out = c.OutOrStdout();
    const std::string accountId = args.empty() ? "" : args[0];
    auto source = signin(exec, accountId, out);
    // Assigned on failure too, so that a source from an earlier sign-in does not remain after a
    // failed one.
    exec.tokenSource = source ? *source : nullptr;
    if (!source) return std::unexpected(source.error().Wrap("error signing in"));

    auto email = getEmail(exec);
    if (!email) return std::unexpected(email.error().Wrap("error getting email"));
    out << fmt::format("Signed in as: {}\n", *email);
    out.flush();

    // Runs for an account given as the argument. One given through --account-id reaches settings
    // in signin but adds no user here.
    if (!accountId.empty()) {
      gateway::CreateUserRequest req;
      req.set_parent("accounts/" + accountId);
      // The call creates an empty user message, so the field is present in the request although
      // nothing in it is set.
      req.mutable_user();
      auto created = exec.Clients().client.Call<gateway::User>(req);
      // A user who already belongs to the account is where sign-in wants them.
      if (!created && created.error().code() != kAlreadyExists) {
        return std::unexpected(created.error().Wrap("error signing in SSO user"));
      }
    }

    // Still empty when neither the argument nor --account-id named an account.
    // findDefaultAccountID then has three outcomes: true when the user wants no default, otherwise
    // an account now in settings, or still none, which fails below.
    if (exec.settings.AccountId.empty()) {
      auto none = exec.findDefaultAccountID();
      if (!none) return std::unexpected(none.error().Wrap("error finding default account ID"));
      if (*none) {
        exec.settings.AccountId.clear();
        // The sign-in itself has worked, so a file that cannot be written gives a warning here and
        // the command still succeeds.
        if (auto r = exec.saveAuthConfig(); !r) {
          term::StdLogger().Printf("WARNING: Failed to save auth config: {}\n", r.error().text());
        }
        if (auto r = exec.writeSettings(); !r) {
          term::StdLogger().Printf("WARNING: Failed to save settings: {}\n", r.error().text());
        }
        out << "No default account selected. Use `-a <ACCOUNT_ID>` to specify an account for commands.\n";
        out.flush();
        return {};
      }
      if (exec.settings.AccountId.empty()) {
        // Without an account the new credentials are of no use, so they are emptied and saved that
        // way, which keeps later commands from starting with them. The command then fails and says
        // how to get an account.
        exec.authConfig.IssuerUrl.clear();
        exec.authConfig.ClientId.clear();
        exec.authConfig.IdToken.clear();
        exec.authConfig.RefreshToken.clear();
        if (auto r = exec.saveAuthConfig(); !r) {
          term::StdLogger().Printf("WARNING: Failed to save auth config: {}\n", r.error().text());
        }
        return tlerror::Failf(
            "no account is found for {}, please create a new one at {} or ask your account administrator to "
            "add "
            "you as a user",
            term::Quote(*email), kSignUpURL);
      }
    }

    // Unlike the warnings above, a failure here is an error: the account chosen would otherwise be
    // missing from later commands without notice.
    if (auto r = exec.writeSettings(); !r)
      return std::unexpected(r.error().Wrap("error writing settings.ini"));
    out << fmt::format("Account ID: {}\n", exec.settings.AccountId);
    out.flush();
    return {};
  };
  return cmd;
}

namespace {

// The constant exists for its initializer, which runs before main and registers the command, so no
// other code has to name it.
const bool kRegistered = [] {
  RegisterRootCommands(2, [](cmdExec& exec, cli::Command& root) {
    root.AddCommand(NewSignInCmd(exec));
    exec.Session().select_account = [](const std::vector<std::string>& ids) {
      // Profile is read when the prompt is shown and not at registration, when the flags have not
      // been parsed yet.
      return SelectDefaultAccount(ids, Profile);
    };
  });
  return true;
}();

}  // namespace

}  // namespace cmds
