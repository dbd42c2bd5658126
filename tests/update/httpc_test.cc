#include "pkg/httpc/httpc.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace httpc {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A cpp-httplib server on a free loopback port, stopped with the test.
class LoopbackServer {
 public:
  LoopbackServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  httplib::Server& operator*() { return server_; }
  httplib::Server* operator->() { return &server_; }
  std::string Url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A socket that completes the TCP handshake (the kernel's backlog does that) and then
// never says a word.
class SilentSocket {
 public:
  SilentSocket() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 16);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentSocket() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback port with nothing behind it.
int ClosedPort() {
  SilentSocket s;
  return s.port();
}

class HttpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy from the environment must not take loopback traffic elsewhere.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
  }
};

TEST_F(HttpcTest, GetGivesStatusHeadersAndBody) {
  LoopbackServer srv;
  std::string seen_agent, seen_custom;
  srv->Get("/obj", [&](const httplib::Request& rq, httplib::Response& rs) {
    seen_custom = rq.get_header_value("X-Custom");
    rs.set_header("X-Reply", "yes");
    rs.set_content("hello", "text/plain");
  });
  srv->Get("/missing", [&](const httplib::Request&, httplib::Response& rs) {
    rs.status = 404;
    rs.set_content("no such object", "text/plain");
  });

  auto r = Get(srv.Url("/obj"), {{"X-Custom", "abc"}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->StatusText(), "200 OK");
  EXPECT_EQ(r->body, "hello");
  EXPECT_EQ(r->Header("x-reply"), "yes");
  EXPECT_EQ(r->Header("Content-Type"), "text/plain");
  EXPECT_EQ(r->Header("X-Absent"), std::nullopt);
  EXPECT_EQ(seen_custom, "abc");

  // A status other than 200 is an answer, not a transport failure.
  auto m = Get(srv.Url("/missing"));
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->status, 404);
  EXPECT_EQ(m->StatusText(), "404 Not Found");
  EXPECT_EQ(m->body, "no such object");
}

TEST_F(HttpcTest, PostAndPutSendTheirBodies) {
  LoopbackServer srv;
  std::mutex mu;
  std::vector<std::tuple<std::string, std::string, std::string>> seen;  // method, body, expect
  auto record = [&](const httplib::Request& rq, httplib::Response& rs) {
    std::lock_guard lock(mu);
    seen.emplace_back(rq.method, rq.body, rq.get_header_value("Expect"));
    rs.set_content("ok", "text/plain");
  };
  srv->Post("/p", record);
  srv->Put("/p", record);

  std::string big(3 << 20, 'x');  // past the size where libcurl would wait for 100 Continue
  std::size_t offset = 0;
  BodySource source = [&](char* buf, std::size_t n) -> tlerror::Result<std::size_t> {
    std::size_t k = std::min(n, big.size() - offset);
    std::memcpy(buf, big.data() + offset, k);
    offset += k;
    return k;
  };

  ASSERT_TRUE(Post(srv.Url("/p"), R"({"a":1})", {{"Content-Type", "application/json"}}));
  ASSERT_TRUE(Put(srv.Url("/p"), big));
  auto streamed = Do({.method = Method::kPut,
                      .url = srv.Url("/p"),
                      .body_source = source,
                      .body_size = static_cast<std::int64_t>(big.size())});
  ASSERT_TRUE(streamed) << streamed.error().text();
  offset = 0;
  auto chunked = Do({.method = Method::kPost,
                     .url = srv.Url("/p"),
                     .headers = {{"Content-Type", "application/octet-stream"}},
                     .body_source = source});
  ASSERT_TRUE(chunked) << chunked.error().text();
  EXPECT_EQ(chunked->status, 200) << chunked->body;

  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], std::make_tuple(std::string("POST"), std::string(R"({"a":1})"), std::string()));
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(std::get<1>(seen[i]).size(), big.size()) << i;
    EXPECT_EQ(std::get<1>(seen[i]), big) << i;
    EXPECT_EQ(std::get<2>(seen[i]), "") << "no Expect header, " << i;
  }
  EXPECT_EQ(std::get<0>(seen[1]), "PUT");
  EXPECT_EQ(std::get<0>(seen[3]), "POST");
}

TEST_F(HttpcTest, RedirectsAreFollowedAndOnlyTheLastHeadersKept) {
  LoopbackServer srv;
  srv->Get("/old", [&](const httplib::Request&, httplib::Response& rs) {
    rs.set_header("X-Hop", "first");
    rs.set_redirect("/new");
  });
  srv->Get("/new",
           [&](const httplib::Request&, httplib::Response& rs) { rs.set_content("moved", "text/plain"); });

  auto r = Get(srv.Url("/old"));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "moved");
  EXPECT_EQ(r->url, srv.Url("/new"));
  EXPECT_EQ(r->Header("X-Hop"), std::nullopt);

  auto stay = Do({.url = srv.Url("/old"), .follow_redirects = false});
  ASSERT_TRUE(stay) << stay.error().text();
  EXPECT_EQ(stay->status, 302);
  EXPECT_EQ(stay->Header("Location"), "/new");
}

TEST_F(HttpcTest, StreamsTheBodyToASinkAndStopsOnItsError) {
  LoopbackServer srv;
  std::string payload(1 << 20, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  srv->Get("/blob", [&](const httplib::Request&, httplib::Response& rs) {
    rs.set_content(payload, "application/octet-stream");
  });

  std::string got;
  auto r = Do({.url = srv.Url("/blob"), .body_sink = [&](std::string_view c) -> tlerror::Result<void> {
                 got.append(c);
                 return {};
               }});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(r->body.empty());
  EXPECT_EQ(got, payload);

  auto failed =
      Do({.url = srv.Url("/blob?sig=abc"), .body_sink = [&](std::string_view) -> tlerror::Result<void> {
            return tlerror::Fail("disk full");
          }});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), srv.Url("/blob").insert(0, "error fetching ") + ": disk full");

  auto capped = Do({.url = srv.Url("/blob"), .max_body_bytes = 1000});
  ASSERT_FALSE(capped);
  EXPECT_THAT(capped.error().text(), HasSubstr("response body larger than 1000 bytes"));
}

TEST_F(HttpcTest, PatchAndDeleteAndTheHeadBeforeTheBody) {
  LoopbackServer srv;
  std::vector<std::string> seen;
  srv->Patch("/r", [&](const httplib::Request& rq, httplib::Response& rs) {
    seen.push_back("PATCH " + rq.body + " [" + rq.get_header_value("Content-Type") + "]");
    rs.set_content("patched", "text/plain");
  });
  srv->Delete("/r", [&](const httplib::Request& rq, httplib::Response& rs) {
    seen.push_back("DELETE " + rq.body);
    rs.status = 404;
    rs.set_content("gone", "text/plain");
  });

  auto patched = Do({.method = Method::kPatch,
                     .url = srv.Url("/r"),
                     .headers = {{"Content-Type", "application/json"}},
                     .body = R"({"a":1})"});
  ASSERT_TRUE(patched) << patched.error().text();
  EXPECT_EQ(patched->body, "patched");

  // The head arrives before any of the body, so a caller can choose how to read it.
  std::vector<std::string> order;
  auto deleted = Do({.method = Method::kDelete,
                     .url = srv.Url("/r"),
                     .body_sink = [&](std::string_view c) -> tlerror::Result<void> {
                       order.push_back("body " + std::string(c));
                       return {};
                     },
                     .head_sink = [&](const Response& head) -> tlerror::Result<void> {
                       order.push_back(fmt::format("head {} {}", head.status, head.Header("Content-Type").value_or("")));
                       return {};
                     }});
  ASSERT_TRUE(deleted) << deleted.error().text();
  EXPECT_EQ(deleted->status, 404);
  EXPECT_EQ(order, (std::vector<std::string>{"head 404 text/plain", "body gone"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"PATCH {\"a\":1} [application/json]", "DELETE "}));

  // A head sink's error stops the exchange.
  auto refused = Do({.method = Method::kDelete, .url = srv.Url("/r"),
                     .head_sink = [](const Response&) -> tlerror::Result<void> { return tlerror::Fail("no"); }});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "error sending DELETE to " + srv.Url("/r") + ": no");
}

TEST_F(HttpcTest, TimeLimitHoldsAgainstASilentPeer) {
  SilentSocket silent;
  std::string url = fmt::format("http://127.0.0.1:{}/tessctl/x.json", silent.port());
  auto start = std::chrono::steady_clock::now();
  auto r = Do({.url = url, .timeout = std::chrono::milliseconds(300)});
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().text(), StartsWith("error fetching " + url + ": "));
  EXPECT_THAT(r.error().text(), HasSubstr("timed out"));
  // Far below any default of libcurl's, whatever the machine's speed.
  EXPECT_LT(took, std::chrono::seconds(30));
}

TEST_F(HttpcTest, ErrorTextsNeverShowQueryOrCredentials) {
  int port = ClosedPort();
  struct Case {
    Method method;
    std::string url;
    std::string context;
  };
  std::string base = fmt::format("http://127.0.0.1:{}/bucket/obj", port);
  std::vector<Case> cases = {
      {Method::kGet, fmt::format("http://127.0.0.1:{}/bucket/obj?X-Amz-Signature=s3cr3t", port),
       "error fetching " + base},
      {Method::kPut, fmt::format("http://user:s3cr3t@127.0.0.1:{}/bucket/obj#s3cr3t", port),
       "error sending PUT to " + base},
      {Method::kPost, fmt::format("http://127.0.0.1:{}/bucket/obj?upload_id=s3cr3t", port),
       "error sending POST to " + base},
  };
  for (const auto& c : cases) {
    auto r = Do({.method = c.method, .url = c.url, .body = "x", .timeout = std::chrono::seconds(10)});
    ASSERT_FALSE(r) << c.url;
    EXPECT_THAT(r.error().text(), StartsWith(c.context + ": ")) << c.url;
    EXPECT_THAT(r.error().text(), Not(HasSubstr("s3cr3t"))) << c.url;
  }
  auto bad = Get("ftp://127.0.0.1/x?token=s3cr3t");
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().text(), Not(HasSubstr("s3cr3t")));
}

TEST(HttpcUrlTest, RedactEscapeAndLoopback) {
  struct Redact {
    std::string in, out;
  };
  for (const auto& c : std::vector<Redact>{
           {"https://store.example/a/b.json", "https://store.example/a/b.json"},
           {"https://store.example/a?X-Goog-Signature=1&x=2", "https://store.example/a"},
           {"https://u:p@store.example:8443/a#frag", "https://store.example:8443/a"},
           {"not a url?secret", "not a url"},
       }) {
    EXPECT_EQ(RedactUrl(c.in), c.out) << c.in;
  }

  EXPECT_EQ(QueryEscape("tessctl-admin"), "tessctl-admin");
  EXPECT_EQ(QueryEscape("1.7.14"), "1.7.14");
  EXPECT_EQ(QueryEscape("a b/c?d&e=f~_"), "a+b%2Fc%3Fd%26e%3Df~_");
  EXPECT_EQ(QueryEscape("\xc3\xa9"), "%C3%A9");

  struct Loop {
    std::string url;
    bool ok;
  };
  for (const auto& c : std::vector<Loop>{
           {"https://store.example/", true},
           {"HTTPS://store.example/", true},
           {"http://store.example/", false},
           {"http://127.0.0.1:8080/", true},
           {"http://127.1.2.3/", true},
           {"http://localhost:1/", true},
           {"http://[::1]:99/", true},
           {"http://[::ffff:127.0.0.1]/", true},
           {"http://128.0.0.1/", false},
           {"http://127.0.0.1.evil.example/", false},
           {"file:///etc/passwd", false},
           {"", false},
       }) {
    EXPECT_EQ(IsSecureOrLoopback(c.url), c.ok) << c.url;
  }
  EXPECT_EQ(UrlHost("http://[::1]:99/x"), "::1");
  EXPECT_EQ(UrlHost("https://Store.Example/x"), "store.example");
}

}  // namespace
}  // namespace httpc
