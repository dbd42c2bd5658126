/*
 * Checks how DiscoverProvider finds and vets an OpenID provider and how TokenSource renews tokens,
 * against an HTTP server run on a thread of the test process. A test sets the discovery document
 * or a list of token answers, makes the calls, and compares the results and, for renewals, the
 * recorded requests. The server's handlers and the test share that state under one mutex. Tests
 * that depend on exact expiry pass a clock that reads a local variable, so time moves without
 * sleeping.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pkg/cmds/credentials_oauth.h"

namespace cmds {
namespace {

using std::chrono::seconds;

// An OpenID provider on loopback: a discovery document and a token endpoint that
// answers from a list (the last answer repeats) and records what it was sent.
class Provider {
 public:
  struct Answer {
    int status = 200;
    nlohmann::json body;
  };
  // A header or parameter that was not sent is recorded as an empty string. That tells the two
  // styles apart: Basic fills authorization, the form fills client_id.
  struct Seen {
    std::string authorization;
    std::string grant_type, refresh_token, client_id;
  };

  Provider() {
    // Binding comes first because the issuer and the endpoints contain the port the system picked.
    // The thread starts last, when the handlers and the document are in place.
    port_ = server_.bind_to_any_port("127.0.0.1");
    issuer_ = "http://127.0.0.1:" + std::to_string(port_);
    server_.Get("/.well-known/openid-configuration", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu_);
      res.set_content(discovery_.dump(), "application/json");
    });
    server_.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      seen_.push_back({req.get_header_value("Authorization"), req.get_param_value("grant_type"),
                       req.get_param_value("refresh_token"), req.get_param_value("client_id")});
      // The answer is removed only while another one follows, so the last repeats and the list
      // never runs empty. SetAnswers therefore needs at least one answer.
      Answer a = answers_.front();
      if (answers_.size() > 1) answers_.pop_front();
      res.status = a.status;
      res.set_content(a.body.dump(), "application/json");
    });
    discovery_ = {{"issuer", issuer_},
                  {"authorization_endpoint", issuer_ + "/auth"},
                  {"token_endpoint", issuer_ + "/token"}};
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the loop runs would be lost, and the join would never return.
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~Provider() {
    // Stopping ends the listen loop so that join can return. The thread must be joined before it
    // is destroyed, or the program would terminate.
    server_.stop();
    thread_.join();
  }

  const std::string& issuer() const { return issuer_; }
  void SetDiscovery(nlohmann::json d) {
    std::lock_guard lock(mu_);
    discovery_ = std::move(d);
  }
  void SetAnswers(std::deque<Answer> a) {
    std::lock_guard lock(mu_);
    answers_ = std::move(a);
  }
  // Returns a copy made under the lock, so a test can go through it while the server is still
  // running.
  std::vector<Seen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  OAuthConfig Config() const {
    OAuthConfig c;
    c.ClientId = "tessctl";
    c.TokenURL = issuer_ + "/token";
    return c;
  }

  // An empty refresh argument leaves the field out of the reply, as a provider does that does not
  // rotate.
  static Answer Token(std::string id_token, std::string refresh, int expires_in = 3600) {
    nlohmann::json b = {{"access_token", "at-" + id_token},
                        {"token_type", "Bearer"},
                        {"id_token", id_token},
                        {"expires_in", expires_in}};
    if (!refresh.empty()) b["refresh_token"] = refresh;
    return {200, b};
  }
  // What a public client gets for a Basic header with an empty secret.
  static Answer BasicRefused() {
    return {400,
            {{"error", "invalid_request"},
             {"error_description", "client_secret must be provided in the Authorization header"}}};
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::string issuer_;
  std::thread thread_;
  std::mutex mu_;
  nlohmann::json discovery_;
  // A request no test prepared for gets a 500, so it shows up as an error.
  std::deque<Answer> answers_ = {{500, nlohmann::json::object()}};
  std::vector<Seen> seen_;
};

// Only the refresh token is set, so the first call to Token has to renew.
OAuthToken Seed(std::string refresh) {
  OAuthToken t;
  t.RefreshToken = std::move(refresh);
  return t;
}

TEST(DiscoveryTest, FindsTheEndpointsOfTheSameIssuer) {
  Provider p;
  auto found = DiscoverProvider(p.issuer());
  ASSERT_TRUE(found) << found.error().text();
  EXPECT_EQ(found->TokenURL, p.issuer() + "/token");
  EXPECT_EQ(found->AuthURL, p.issuer() + "/auth");

  // A final "/" is left out of the request but not of the comparison.
  auto slash = DiscoverProvider(p.issuer() + "/");
  ASSERT_FALSE(slash);
  EXPECT_EQ(slash.error().text(), "issuer did not match the issuer returned by provider, expected \"" +
                                      p.issuer() + "/\" got \"" + p.issuer() + "\"");
}

TEST(DiscoveryTest, RefusesProvidersThatWouldGetCredentialsInClear) {
  // Refused before any request is made.
  auto remote = DiscoverProvider("http://login.example.com/pool");
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error().text(),
            "issuer http://login.example.com/pool is neither https nor on this machine");

  Provider p;
  // The issuer itself is on loopback and passes over plain http. Its token endpoint is judged
  // separately, since the refresh token is sent there.
  p.SetDiscovery({{"issuer", p.issuer()}, {"token_endpoint", "http://login.example.com/token"}});
  auto token = DiscoverProvider(p.issuer());
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().text(),
            "token endpoint http://login.example.com/token is neither https nor on this machine");
}

TEST(TokenSourceTest, FirstTokenRenewsAndFallsBackToTheFormOnceForGood) {
  Provider p;
  p.SetAnswers(
      {Provider::BasicRefused(), Provider::Token("id1", "r1", 3600), Provider::Token("id2", "r2", 3600)});
  // The starting time is arbitrary. The source reads it through a reference, so adding to now
  // moves its clock.
  OAuthClock::time_point now{seconds(1'000'000)};
  TokenSource source(p.Config(), Seed("r0"), [&] { return now; });

  auto first = source.Token();
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->IdToken(), "id1");
  EXPECT_EQ(first->RefreshToken, "r1");
  EXPECT_EQ(first->Expiry, now + seconds(3600));

  // Still valid: no request.
  now += seconds(3600 - 11);
  // Now 3589 seconds after the renewal, 11 before expiry and so just outside the margin. The count
  // stays at 2: the refused Basic request and the form request.
  ASSERT_TRUE(source.Token());
  EXPECT_EQ(p.seen().size(), 2u);

  // Within 10 seconds of expiry: renewed, with the form style that worked before.
  now += seconds(2);
  // Now 9 seconds before expiry, so one more request is made, three in all.
  auto second = source.Token();
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(second->IdToken(), "id2");

  auto seen = p.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].authorization, "Basic dGVzc2N0bDo=");  // "tessctl:"
  EXPECT_EQ(seen[0].client_id, "");
  EXPECT_EQ(seen[0].refresh_token, "r0");
  EXPECT_EQ(seen[1].authorization, "");
  EXPECT_EQ(seen[1].client_id, "tessctl");
  EXPECT_EQ(seen[1].grant_type, "refresh_token");
  // The refused Basic attempt did not use up r0, so the form attempt sends it again. The next
  // renewal sends r1 from the reply.
  EXPECT_EQ(seen[1].refresh_token, "r0");
  EXPECT_EQ(seen[2].authorization, "");
  EXPECT_EQ(seen[2].client_id, "tessctl");
  EXPECT_EQ(seen[2].refresh_token, "r1");
}

TEST(TokenSourceTest, KeepsTheRefreshTokenWhenTheReplyHasNone) {
  Provider p;
  p.SetAnswers({Provider::Token("id1", "", 5), Provider::Token("id2", "", 5)});
  OAuthClock::time_point now{seconds(1'000'000)};
  TokenSource source(p.Config(), Seed("r0"), [&] { return now; });
  ASSERT_TRUE(source.Token());
  // expires_in 5 is within the 10-second margin: every request renews.
  auto again = source.Token();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->RefreshToken, "r0");
  auto seen = p.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].refresh_token, "r0");
  // Basic was accepted the first time here, so it is kept for the second renewal.
  EXPECT_EQ(seen[1].authorization, "Basic dGVzc2N0bDo=");
}

// When both styles are refused, the error reported is that of the second attempt. A body without
// an error code falls back to the HTTP status.
TEST(TokenSourceTest, RenewalFailures) {
  struct Case {
    std::string name;
    std::deque<Provider::Answer> answers;
    std::string seed;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"refused in both styles",
       {Provider::BasicRefused(),
        {400, {{"error", "invalid_grant"}, {"error_description", "grant request is invalid"}}}},
       "r0",
       "oauth2: \"invalid_grant\" \"grant request is invalid\""},
      {"status without error code",
       {{503, "busy"}},
       "r0",
       "oauth2: cannot fetch token: 503 Service Unavailable"},
      {"no access token", {{200, {{"id_token", "x"}}}}, "r0", "oauth2: server response missing access_token"},
      {"no refresh token", {}, "", "oauth2: token expired and refresh token is not set"},
  };
  for (const auto& c : cases) {
    Provider p;
    // The row without answers expects the failure before any request. If one were sent, the
    // default 500 would give a different message.
    if (!c.answers.empty()) p.SetAnswers(c.answers);
    TokenSource source(p.Config(), Seed(c.seed));
    auto t = source.Token();
    ASSERT_FALSE(t) << c.name;
    EXPECT_EQ(t.error().text(), c.error) << c.name;
  }
}

TEST(TokenSourceTest, TakesOverARotatedRefreshToken) {
  Provider p;
  p.SetAnswers({Provider::Token("id1", "r1", 5), Provider::Token("id2", "r3", 5)});
  TokenSource source(p.Config(), Seed("r0"));
  ASSERT_TRUE(source.Token());
  // Stands for a token that another process has rotated and saved. It must replace r1 from the
  // last reply, and the 5-second lifetime makes the next call renew with it.
  source.UseRefreshToken("r2");
  EXPECT_EQ(source.RefreshToken(), "r2");
  ASSERT_TRUE(source.Token());
  auto seen = p.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].refresh_token, "r2");
}

}  // namespace
}  // namespace cmds
