#include "pkg/cmds/signin.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "pkg/cmds/prompt.h"
#include "pkg/cmds/token.h"

namespace cmds {
namespace {

using nlohmann::json;

// ---- URLs, PKCE, state, claims ----

TEST(LogoutURL, HostedLogoutWithSortedQueryAndPkce) {
  // The rows cover how /logout joins the domain: a trailing slash is not doubled, an existing path
  // such as /base is kept in front, and the domain's own query and fragment are dropped.
  struct Case {
    std::string domain;
    std::string want;
  } cases[] = {
      {"https://login.example.com", "https://login.example.com/logout?"},
      {"https://login.example.com/", "https://login.example.com/logout?"},
      {"https://login.example.com/base?x=1#f", "https://login.example.com/base/logout?"},
  };
  for (const auto& c : cases) {
    authConfig a;
    a.CognitoDomain = c.domain;
    // The space here and the ampersand in the state need escaping. Unescaped, "st&ate" would split
    // into two parameters and the state coming back would no longer match; the expected query has
    // cli+ent and st%26ate.
    a.ClientId = "cli ent";
    auto url = logoutURL(a, "http://localhost:18000", "st&ate", "chal");
    ASSERT_TRUE(url) << url.error().text();
    EXPECT_EQ(*url, c.want +
                        "client_id=cli+ent&code_challenge=chal&code_challenge_method=S256&"
                        "redirect_uri=http%3A%2F%2Flocalhost%3A18000&response_type=code&state=st%26ate")
        << c.domain;
  }
  // A domain that does not parse must come back as an error, since the URL would otherwise be
  // handed to the browser.
  authConfig bad;
  bad.CognitoDomain = "::not a url";
  auto url = logoutURL(bad, "http://localhost:18000", "s", "c");
  ASSERT_FALSE(url);
  EXPECT_TRUE(url.error().text().starts_with("invalid Cognito domain URL: ")) << url.error().text();
}

TEST(Pkce, S256ChallengeAndFreshValues) {
  // Computed independently (sha256, then base64url without padding).
  EXPECT_EQ(PkceChallenge("dBjftJeZ4CVP-mJ92K9cnmvK9YO1d0AH3r8s6VWA-jP0"),
            "MlmTRlQICDL7ApbghaiVwswrF-sWc3wF-YH_1hCZOgs");
  Pkce a = NewPkce(), b = NewPkce();
  // 32 bytes are 256 bits, and at 6 bits per base64url character that takes 43 characters without
  // padding.
  EXPECT_EQ(a.verifier.size(), 43u);  // 32 random bytes
  EXPECT_NE(a.verifier, b.verifier);
  // The challenge must derive from the very verifier returned beside it, because the code exchange
  // later sends the verifier and the server recomputes the hash.
  EXPECT_EQ(a.challenge, PkceChallenge(a.verifier));
  std::string s1 = NewState(), s2 = NewState();
  EXPECT_EQ(s1.size(), 32u);  // 128 bits in hex
  EXPECT_NE(s1, s2);
}

TEST(CognitoPoolId, LastPathSegment) {
  // An issuer with no path, or with just "/", has no last segment and fails, while a query after
  // the path is not part of the ID. The errors are compared by prefix so that the rest of their
  // wording stays free.
  struct Case {
    std::string issuer, want, error_start;
  } cases[] = {
      {"https://cognito-idp.us-east-1.amazonaws.com/us-east-1_AbC", "us-east-1_AbC", ""},
      {"http://127.0.0.1:4000/a/pool-7?x=y", "pool-7", ""},
      {"https://issuer.example.com", "", "issuer URL "},
      {"https://issuer.example.com/", "", "issuer URL "},
      {"not a url", "", "error parsing URL: "},
  };
  for (const auto& c : cases) {
    auto id = getCognitoPoolId(c.issuer);
    if (c.error_start.empty()) {
      ASSERT_TRUE(id) << c.issuer << ": " << id.error().text();
      EXPECT_EQ(*id, c.want);
    } else {
      ASSERT_FALSE(id) << c.issuer;
      EXPECT_TRUE(id.error().text().starts_with(c.error_start)) << id.error().text();
    }
  }
}

// Encodes base64url without padding, independently of the code under test. Bytes are shifted into
// v and taken out from the top 6 bits at a time; older bits run off the unsigned value harmlessly,
// because at most 12 are pending. The single byte 0x4D gives 19 ('T') and leaves the bits 01,
// which become 16 ('Q').
std::string B64Url(const std::string& s) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (unsigned char c : s) {
    v = (v << 8) | c;
    bits += 8;
    while (bits >= 6) out += a[(v >> (bits -= 6)) & 63];
  }
  // The 2 or 4 bits left over are filled with zeros on the right to make one last character; no
  // '=' follows, as JWT segments carry none.
  if (bits > 0) out += a[(v << (6 - bits)) & 63];
  return out;
}

// Builds a token whose third segment is the literal "sig", which no key could verify, so a row
// using it passes only while the signature goes unchecked.
std::string Jwt(const std::string& claims) {
  return B64Url(R"({"alg":"none"})") + "." + B64Url(claims) + ".sig";
}

TEST(EmailFromIdToken, ClaimsWithoutSignatureCheck) {
  // The last two rows have "a" as their header, which is no valid header either, yet the expected
  // error names the claims: the middle segment decides the outcome. "[1]" is valid JSON but not an
  // object, and counts as undecodable claims.
  struct Case {
    std::string token, want, error;
  } cases[] = {
      {Jwt(R"({"email":"ann@example.com","sub":"1"})"), "ann@example.com", ""},
      {Jwt(R"({"email":"b@example.com?"})"), "b@example.com?", ""},  // padding-free length 2 mod 3
      {Jwt(R"({"email":7})"), "", "email not a string"},
      {Jwt(R"({"sub":"1"})"), "", "no email"},
      {"abc.def", "",
       "error decoding token: token is malformed: token contains an invalid number of segments"},
      {"a.!!!.c", "", "error decoding token: token is malformed: could not base64 decode claim"},
      {"a." + B64Url("[1]") + ".c", "",
       "error decoding token: token is malformed: could not JSON decode claim"},
  };
  for (const auto& c : cases) {
    auto email = EmailFromIdToken(c.token);
    if (c.error.empty()) {
      ASSERT_TRUE(email) << email.error().text();
      EXPECT_EQ(*email, c.want);
    } else {
      ASSERT_FALSE(email) << c.token;
      EXPECT_EQ(email.error().text(), c.error);
    }
  }
}

// ---- The callback server ----

// One GET on the loopback server; the status and body.
std::pair<int, std::string> Get(int port, const std::string& target) {
  httplib::Client cli("127.0.0.1", port);
  auto r = cli.Get(target);
  // No HTTP answer at all, such as a refused connection, becomes -1, which cannot be mistaken for
  // a status code.
  if (!r) return {-1, ""};
  return {r->status, r->body};
}

TEST(CallbackServer, FirstAnswerOnRootDecides) {
  // The state is judged before anything else, so a missing or foreign one yields an error and no
  // code even when a code came along. %2B must decode to a plus sign, not a space. Failures answer
  // 200 with an empty body, so the browser shows no success page.
  struct Case {
    std::string query;
    std::string code, error;
    bool success_page;
  } cases[] = {
      {"/?state=S&code=the%2Bcode", "the+code", "", true},
      {"/?code=c&state=S&state=other", "c", "", true},  // the first value counts
      {"/?state=T&code=c", "", "unexpected state: T, expected S", false},
      {"/?code=c", "", "unexpected state: , expected S", false},
      {"/?state=S&error=access_denied", "", "error getting authorization code: access_denied", false},
      {"/?state=S", "", "", true},
  };
  for (const auto& c : cases) {
    // Each row needs its own server, because the first request on "/" settles the result for good.
    // Port 0 lets the system choose, so the tests do not depend on port 18000 being free.
    auto server = CallbackServer::Listen(0, "S");
    ASSERT_TRUE(server) << server.error().text();
    int port = (*server)->port();
    // Other paths answer 404 and leave the wait going.
    auto [icon_status, icon_body] = Get(port, "/favicon.ico");
    EXPECT_EQ(icon_status, 404);
    EXPECT_EQ(icon_body, "404 page not found\n");
    auto [status, body] = Get(port, c.query);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body.find("Authentication Successful!") != std::string::npos, c.success_page) << c.query;
    if (!c.success_page) {
      EXPECT_EQ(body, "");
    }
    // The callback was already answered at this point, so Wait must return the stored result
    // rather than wait for a new request.
    CallbackResult r = (*server)->Wait();
    EXPECT_EQ(r.code, c.code) << c.query;
    EXPECT_EQ(r.error ? r.error->text() : "", c.error) << c.query;
    // A second answer (a retry, a prefetch) changes nothing and unlocks nothing.
    auto [again_status, again_body] = Get(port, "/?state=S&code=second");
    EXPECT_EQ(again_status, 200);
    EXPECT_EQ(again_body, "");
    // Wait can be called again and still gives the first result, which shows that the second
    // request did not overwrite it.
    EXPECT_EQ((*server)->Wait().code, c.code);
    EXPECT_TRUE((*server)->Close());
    // After Close the port must refuse connections, hence -1 instead of a status.
    EXPECT_EQ(Get(port, "/").first, -1) << "closed";
  }
}

TEST(CallbackServer, WaitHoldsUntilTheCallback) {
  auto server = CallbackServer::Listen(0, "S");
  ASSERT_TRUE(server);
  // Atomic because the waiter thread writes it while the test thread reads it.
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    (*server)->Wait();
    returned = true;
  });
  // The right state and a code on the wrong path must not release the waiter. From here to the
  // join the checks are EXPECT, not ASSERT: an early return would destroy a joinable std::thread
  // and end the whole process.
  EXPECT_EQ(Get((*server)->port(), "/other?state=S&code=x").first, 404);
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(Get((*server)->port(), "/?state=S&code=x").first, 200);
  // Joining first guarantees that the waiter's store is visible to the check below.
  waiter.join();
  EXPECT_TRUE(returned.load());
}

TEST(CallbackServer, PortInUse) {
  // The first server has to stay alive through the second Listen, since it is what occupies the
  // port.
  auto first = CallbackServer::Listen(0, "S");
  ASSERT_TRUE(first);
  int port = (*first)->port();
  auto second = CallbackServer::Listen(port, "S");
  ASSERT_FALSE(second);
  EXPECT_EQ(
      second.error().text(),
      fmt::format("error listening on port {}: listen tcp 127.0.0.1:{}: address already in use", port, port));
}

// ---- The device flow ----

// A device-authorization endpoint that answers from a list (the last answer repeats)
// and remembers the queries it saw.
class DeviceEndpoint {
 public:
  // One scripted reply, sent as JSON whatever the body holds, so a row can also script text that
  // does not parse.
  struct Answer {
    int status;
    std::string body;
  };
  // The order matters: the route is registered and the port bound before the thread starts, and
  // the constructor returns only once the server runs. The list must not be empty, because the
  // handler reads its front without checking.
  explicit DeviceEndpoint(std::vector<Answer> answers) : answers_(answers.begin(), answers.end()) {
    // Handlers run on the server's threads while the test reads the records, so both sides take
    // mu_.
    server_.Post("/device/token", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      // Keeps the raw query, undecoded, so that tests can check escaping and parameter order.
      // Without a '?' find gives npos, npos + 1 wraps to 0, and the whole target is kept.
      queries_.push_back(req.target.substr(req.target.find('?') + 1));
      content_types_.push_back(req.get_header_value("Content-Type"));
      Answer a = answers_.front();
      // The last answer is never removed, so a single kPending can serve all 121 requests of a
      // poll that is never confirmed.
      if (answers_.size() > 1) answers_.pop_front();
      res.status = a.status;
      res.set_content(a.body, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only stops a server that runs.
    while (!server_.is_running()) std::this_thread::yield();
  }
  // Stopping makes the listening call return so that the join can finish. Both must happen before
  // the members go, since the handler uses mu_ and the lists, which are destroyed before server_.
  ~DeviceEndpoint() {
    server_.stop();
    thread_.join();
  }
  // The base address without /token; the handler answers on /device/token, which PollRequest
  // spells out and initializeDeviceAuthentication reaches from this base.
  std::string url() const { return fmt::format("http://127.0.0.1:{}/device", port_); }
  std::vector<std::string> queries() {
    std::lock_guard lock(mu_);
    return queries_;
  }
  std::vector<std::string> content_types() {
    std::lock_guard lock(mu_);
    return content_types_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::deque<Answer> answers_;
  std::vector<std::string> queries_;
  std::vector<std::string> content_types_;
};

httpc::Request PollRequest(const DeviceEndpoint& ep) {
  return httpc::Request{.method = httpc::Method::kPost,
                        .url = ep.url() + "/token?device_code=d",
                        .headers = {{"Content-Type", "application/x-www-form-urlencoded"}}};
}

// In the device flow "not confirmed yet" arrives as a 400, so the error field in the body, not the
// status, tells waiting from failing.
const DeviceEndpoint::Answer kPending{400, R"({"error":"authorization_pending"})"};
const DeviceEndpoint::Answer kTokens{200, R"({"id_token":"idt","refresh_token":"rt","expires_in":3600})"};

TEST(PollForToken, WaitsOnlyWhilePending) {
  // With 5 s and a 600 s limit, requests go out at 0, 5, ... 600 s, which is 121; the 121st wait
  // passes the limit and ends the poll. slow_down applies at once and lasts: 2, then 7 and 7. A
  // budget of 10 retries allows 11 requests, so ten server errors can still be followed by tokens.
  // A 200 without usable tokens is final, and an interval of 0 is refused before any request.
  struct Case {
    std::string name;
    std::vector<DeviceEndpoint::Answer> answers;
    long long interval, timeout;
    std::string error;        // empty: success
    size_t requests;          // requests the endpoint saw
    std::vector<int> sleeps;  // the waits, in seconds
  } cases[] = {
      {"pending then success", {kPending, kPending, kTokens}, 5, 600, "", 3, {5, 5}},
      {"never confirmed",
       {kPending},
       5,
       600,
       "timed out retrieving authentication token",
       121,
       std::vector<int>(121, 5)},
      {"slow down adds five seconds",
       {kPending, {400, R"({"error":"slow_down"})"}, kPending, kTokens},
       2,
       600,
       "",
       4,
       {2, 7, 7}},
      {"denied",
       {kPending, {400, R"({"error":"access_denied"})"}},
       5,
       600,
       "the sign-in was denied (access_denied)",
       2,
       {5}},
      {"expired",
       {{400, R"({"error":"expired_token"})"}},
       5,
       600,
       "the user code expired before the sign-in was confirmed (expired_token)",
       1,
       {}},
      {"other 400 error",
       {{400, R"({"error":"invalid_grant"})"}},
       5,
       600,
       "error retrieving authentication token: invalid_grant",
       1,
       {}},
      {"400 without a reason",
       {{400, "oops"}},
       5,
       600,
       "error retrieving authentication token: 400 Bad Request",
       1,
       {}},
      {"eleven server errors",
       {{500, "{}"}},
       5,
       600,
       "unknown error status code 500 encountered when retrieving authentication token",
       11,
       {}},
      {"ten server errors then tokens",
       {{500, "{}"},
        {500, "{}"},
        {500, "{}"},
        {502, "{}"},
        {500, "{}"},
        {500, "{}"},
        {500, "{}"},
        {500, "{}"},
        {500, "{}"},
        {503, "{}"},
        kTokens},
       5,
       600,
       "",
       11,
       {}},
      {"undecodable tokens", {{200, "not json"}}, 5, 600, "error retrieving authentication token", 1, {}},
      {"tokens without an ID token",
       {{200, R"({"refresh_token":"rt"})"}},
       5,
       600,
       "error retrieving authentication token",
       1,
       {}},
      {"no interval", {kPending}, 0, 600, "polling interval 0 is not positive", 0, {}},
  };
  for (const auto& c : cases) {
    DeviceEndpoint ep(c.answers);
    std::vector<int> sleeps;
    // The 10 is totalRetryCount. The sleeper only notes each wait, so the poll must count its time
    // from the intervals it asks for, not from a clock.
    auto r = pollForToken(PollRequest(ep), c.interval, c.timeout, 10,
                          [&](std::chrono::seconds s) { sleeps.push_back(static_cast<int>(s.count())); });
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().text();
      EXPECT_EQ(r->id_token, "idt");
      EXPECT_EQ(r->refresh_token, "rt");
      EXPECT_EQ(r->expires_in, 3600);
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().text(), c.error) << c.name;
    }
    EXPECT_EQ(ep.queries().size(), c.requests) << c.name;
    EXPECT_EQ(sleeps, c.sleeps) << c.name;
  }
}

TEST(PollForToken, SendFailuresShareTheBudget) {
  // Nothing listens on the port: every send fails at once.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port asks the system for a free one; getsockname then reads back which one it gave.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  int port = ntohs(addr.sin_port);
  ::close(fd);  // bound, never listened: connections are refused
  httpc::Request req{.method = httpc::Method::kPost, .url = fmt::format("http://127.0.0.1:{}/token", port)};
  int sleeps = 0;
  auto r = pollForToken(req, 5, 600, 10, [&](std::chrono::seconds) { ++sleeps; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "error sending device authentication request");
  // Failed sends use up the retry budget without waiting, unlike pending answers.
  EXPECT_EQ(sleeps, 0);
}

TEST(InitializeDeviceAuthentication, RepliesThatCannotStartPolling) {
  // An interval that is absent is read as 0 and rejected like an explicit 0, since polling needs a
  // positive one. An error reply shows its status, with the reason from the body in parentheses.
  struct Case {
    DeviceEndpoint::Answer answer;
    std::string error;
  } cases[] = {
      {{200,
        R"({"device_code":"dc","user_code":"UC","verification_uri":"https://x/v","interval":5,"expires_in":600})"},
       ""},
      {{500, R"({"error":"server_error"})"},
       "error initializing device authentication: 500 Internal Server Error "
       "(server_error)"},
      {{200, R"({"user_code":"UC","interval":5,"expires_in":600})"},
       "error initializing device authentication: no device code"},
      {{200, R"({"device_code":"dc","interval":0,"expires_in":600})"},
       "error initializing device authentication: polling interval 0 is not positive"},
      {{200, R"({"device_code":"dc","expires_in":600})"},
       "error initializing device authentication: polling interval 0 is not positive"},
      {{200, "<html>"}, "error finalizing device authentication request invalid JSON"},
  };
  for (const auto& c : cases) {
    DeviceEndpoint ep({c.answer});
    auto r = initializeDeviceAuthentication("cid", "pool", "https://login.example.com", ep.url());
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(r->device_code, "dc");
      EXPECT_EQ(r->user_code, "UC");
      EXPECT_EQ(r->interval, 5);
      EXPECT_EQ(r->expires_in, 600);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.error);
    }
    // Exactly one request in each row: a failed start is reported, not retried.
    ASSERT_EQ(ep.queries().size(), 1u);
    EXPECT_EQ(ep.queries()[0],
              "client_id=cid&cognito_domain=https%3A%2F%2Flogin.example.com&cognito_pool_id=pool");
    // The form content type is sent although the parameters travel in the query.
    EXPECT_EQ(ep.content_types()[0], "application/x-www-form-urlencoded");
  }
}

TEST(AuthenticateDevice, PrintsCodeAndLinkAndPollsWithTheDeviceCode) {
  // One endpoint serves both steps in turn: the first answer starts the flow, the next two answer
  // the polls. The slash in the device code and the unsorted query in the link are there to show
  // re-encoding.
  DeviceEndpoint ep({{200, R"({"device_code":"dc/1","user_code":"WDJB-MJHT",)"
                           R"("verification_uri":"https://auth.example.com/device?z=1&a=b%20c","interval":3,)"
                           R"("expires_in":600})"},
                     kPending,
                     kTokens});
  // authenticateDevice takes no endpoint argument, so the variable is the way to point it here. It
  // is cleared right after the call and before the first ASSERT, whose early return would leave it
  // set for later tests.
  setenv("TESSCTL_DEVICE_AUTH_URL", ep.url().c_str(), 1);
  std::ostringstream out;
  std::vector<int> sleeps;
  auto r = authenticateDevice("cid", "pool", "https://login.example.com", out,
                              [&](std::chrono::seconds s) { sleeps.push_back(static_cast<int>(s.count())); });
  unsetenv("TESSCTL_DEVICE_AUTH_URL");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->id_token, "idt");
  // The link is printed with its query rebuilt: z=1&a=b%20c comes out as a=b+c&z=1, sorted by key
  // and with the space as a plus.
  EXPECT_EQ(out.str(),
            "Your user code is: WDJB-MJHT. You will need this code to login.\n\n"
            "Please follow the following link to login:\n\n\thttps://auth.example.com/device?a=b+c&z=1 \n\n"
            "Note that the above link will expire in 600 seconds\n\n");
  // The device code is what the poll exchanges for tokens, so it must stay out of the terminal;
  // the user code is the part meant to be read.
  EXPECT_EQ(out.str().find("dc"), std::string::npos) << "the device code is never shown";
  auto q = ep.queries();
  ASSERT_EQ(q.size(), 3u);
  // The poll repeats the start parameters and adds the device code, with its slash escaped, and
  // the grant type, whose colons stay literal.
  EXPECT_EQ(
      q[1],
      "client_id=cid&cognito_domain=https%3A%2F%2Flogin.example.com&cognito_pool_id=pool&device_code=dc%2F1"
      "&grant_type=urn:ietf:params:oauth:grant-type:device_code");
  EXPECT_EQ(sleeps, std::vector<int>{3});
}

TEST(AuthenticateDevice, RefusesPlainHttpAcrossTheNetwork) {
  setenv("TESSCTL_DEVICE_AUTH_URL", "http://auth.example.com/device", 1);
  std::ostringstream out;
  auto r = authenticateDevice("cid", "pool", "d", out, [](std::chrono::seconds) {});
  unsetenv("TESSCTL_DEVICE_AUTH_URL");
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().text(),
      "device authorization endpoint http://auth.example.com/device is neither https nor on this machine");
  EXPECT_EQ(out.str(), "");
}

// ---- The selection prompt ----

TEST(SelectPrompt, KeysAcrossReads) {
  // Carries an unfinished escape sequence from one DecodeKeys call to the next; the same string
  // must be passed for all reads of one input.
  std::string pending;
  using K = SelectKey;
  EXPECT_EQ(DecodeKeys(pending, "\x1b[B\x1b[A\r"), (std::vector<K>{K::kDown, K::kUp, K::kEnter}));
  // An escape sequence split over two reads.
  EXPECT_EQ(DecodeKeys(pending, "\x1b["), std::vector<K>{});
  // The leading B completes the arrow begun in the previous read. Taken alone it would be an
  // ordinary letter, and the arrow would be lost.
  EXPECT_EQ(DecodeKeys(pending, "Bx\x03"), (std::vector<K>{K::kDown, K::kOther, K::kInterrupt}));
  // Arrows may also arrive as ESC O instead of ESC [, and both \r and \n count as Enter. \x04 is
  // Ctrl-D, as \x03 above is Ctrl-C.
  EXPECT_EQ(DecodeKeys(pending, "\x1bOA\n\x04"), (std::vector<K>{K::kUp, K::kEnter, K::kEof}));
  EXPECT_EQ(pending, "");
}

TEST(SelectPrompt, WindowOfFiveFollowsTheCursor) {
  Select s;
  s.label = "Pick";
  s.items = {"<None>", "a", "b", "c", "d", "e", "f"};
  // Six steps down from index 0 reach the last of seven items. The window shows five, so its top
  // moves to 2 and it covers b to f.
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(s.Press(SelectKey::kDown));
  EXPECT_EQ(s.cursor, 6u);
  EXPECT_EQ(s.top(), 2u);
  EXPECT_FALSE(s.Press(SelectKey::kDown));  // stays on the last item
  EXPECT_EQ(s.cursor, 6u);
  EXPECT_EQ(s.Render(), "Use the arrow keys to navigate: ↓ ↑\n? Pick:\n  b\n  c\n  d\n  e\n▸ f\n");
  // Five steps up lead from 6 to 1. The window stays at 2 until the cursor leaves it, then moves
  // just far enough, to 1. Press returns true only when the choice is made, here on Enter.
  for (int i = 0; i < 5; ++i) s.Press(SelectKey::kUp);
  EXPECT_EQ(s.cursor, 1u);
  EXPECT_EQ(s.top(), 1u);
  EXPECT_TRUE(s.Press(SelectKey::kEnter));
}

TEST(SelectPrompt, InputThatIsNoTerminalFailsAtOnce) {
  // A pipe is not a terminal, and its write end stays open during Run, so a read would block
  // instead of seeing the end of input.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Select s;
  s.items = {"<None>", "a"};
  auto r = s.Run(fds[0], fds[1]);  // nothing is ever written: a wait would hang
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "standard input is not a terminal, so no choice can be asked for");
}

// ---- token ----

TEST(TokenOutputFormat, ExactValues) {
  TokenOutputFormat f;
  EXPECT_EQ(f.String(), "plain");
  EXPECT_EQ(f.Type(), "TokenOutputFormat");
  EXPECT_TRUE(f.Set("kubectl"));
  EXPECT_EQ(f.String(), "kubectl");
  // Matching is exact, case included, and the empty string does not fall back to the default.
  for (const char* bad : {"KUBECTL", "Plain", "", "json"}) {
    auto r = f.Set(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text(), "must be one of \"plain\" or \"kubectl\"");
  }
  // The rejected values must leave the earlier setting in place.
  EXPECT_EQ(f.String(), "kubectl");
}

TEST(ExecCredential, OneLineInMemberOrder) {
  // The whole text is compared because member order counts here: kind comes before apiVersion,
  // which alphabetical sorting would reverse. The quote inside the token shows that it is escaped
  // as JSON, not pasted in.
  EXPECT_EQ(ExecCredentialJSON("ey.J\"x"),
            "{\"kind\":\"ExecCredential\",\"apiVersion\":\"client.authentication.k8s.io/v1beta1\","
            "\"spec\":{\"interactive\":false},\"status\":{\"expirationTimestamp\":null,\"token\":\"ey."
            "J\\\"x\"}}\n");
}

}  // namespace
}  // namespace cmds
