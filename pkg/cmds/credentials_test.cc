/*
 * Checks which metadata a call is sent with, given an API key flag, a sign-in state, a stored key
 * and an act-as address. Three tests call CallCredentials directly with a token callback that
 * counts its calls or fails. The transport test stacks CredentialTransport on RetryTransport on a
 * Recorder, so what it compares is what each attempt hands to the connection. Its clock is moved
 * only by the sleeps, so the retry waits cost no real time.
 */
#include "pkg/cmds/credentials.h"

#include <gtest/gtest.h>

#include <deque>
#include <iostream>
#include <string>
#include <vector>

#include "control_plane/client/retry.h"
#include "pkg/cmds/session.h"

namespace cmds {
namespace {

using client::Metadata;

// Inputs are written in the order flag key, signed in, stored key, act-as address. The rows fix
// the precedence: flag key, then the token of a sign-in, then a stored key, and the token again
// when there is nothing else.
TEST(CredentialsTest, ChoiceTable) {
  struct Case {
    std::string name;
    CredentialInputs in;
    Metadata want;  // for GetDeployment, the ID token being "idt"
  };
  const std::vector<Case> cases = {
      {"flag wins over a sign-in", {"flagkey", true, "stored", ""}, {{"x-api-key", "flagkey"}}},
      {"flag wins over a stored key", {"flagkey", false, "stored", ""}, {{"x-api-key", "flagkey"}}},
      {"signed in with a stored key uses the token",
       {"", true, "stored", ""},
       {{"authorization", "bearer idt"}}},
      {"only a stored key", {"", false, "stored", ""}, {{"x-api-key", "stored"}}},
      {"nothing: the token is asked for", {"", false, "", ""}, {{"authorization", "bearer idt"}}},
      {"act-as beside a key",
       {"flagkey", false, "", "a@example.com"},
       {{"x-api-key", "flagkey"}, {"tessaline-act-as", "a@example.com"}}},
      {"act-as beside a token",
       {"", true, "", "a@example.com"},
       {{"authorization", "bearer idt"}, {"tessaline-act-as", "a@example.com"}}},
  };
  for (const auto& c : cases) {
    // Counts how often the token callback runs, so that a row decided by a key also proves that no
    // token was fetched.
    int asked = 0;
    auto md = CallCredentials("/gateway.Gateway/GetDeployment", c.in, [&]() -> tlerror::Result<std::string> {
      ++asked;
      return "idt";
    });
    ASSERT_TRUE(md) << c.name;
    // There are two layers to unwrap: the result says whether the credentials could be made, the
    // optional inside it whether the call carries any.
    ASSERT_TRUE(md->has_value()) << c.name;
    EXPECT_EQ(**md, c.want) << c.name;
    // The credential comes first in each wanted list, with act-as behind it. For the row with
    // flagkey and a sign-in the first entry is x-api-key, so the callback must have run 0 times.
    bool token_used = !c.want.empty() && c.want.front().first == "authorization";
    EXPECT_EQ(asked, token_used ? 1 : 0) << c.name;
  }
}

TEST(CredentialsTest, GetOAuthArgumentsCarriesNothing) {
  int asked = 0;
  // Every input is filled in, so the empty optional can only come from the method name.
  auto md = CallCredentials(kGetOAuthArgumentsMethod, {"flagkey", true, "stored", "a@example.com"},
                            [&]() -> tlerror::Result<std::string> {
                              ++asked;
                              return "idt";
                            });
  ASSERT_TRUE(md);
  EXPECT_FALSE(md->has_value());
  EXPECT_EQ(asked, 0);
}

TEST(CredentialsTest, TokenFailureStopsTheCall) {
  // Empty inputs lead to the token, as in the table's last row without act-as, so the callback's
  // failure has to end the call instead of letting it go out without credentials.
  auto md = CallCredentials("/gateway.Gateway/GetDeployment", {}, []() -> tlerror::Result<std::string> {
    return tlerror::Fail("not signed in, run `tessctl signin` first");
  });
  ASSERT_FALSE(md);
  EXPECT_EQ(md.error().text(), "error getting ID token: not signed in, run `tessctl signin` first");
}

// Records every attempt that reaches the connection.
class Recorder : public client::Transport {
 public:
  // Takes one status per attempt, 0 meaning success. The list must not be empty, because Unary
  // reads its front without a check.
  explicit Recorder(std::deque<int> codes) : codes_(std::move(codes)) {}
  tlerror::Result<grpc::ByteBuffer> Unary(std::string_view method, const grpc::ByteBuffer&,
                                          const client::CallContext& ctx) override {
    // Recorded before the outcome is chosen, so failed attempts show up as well.
    seen.push_back(ctx.metadata);
    int code = codes_.front();
    // The last code stays in place and answers any further attempt: {14, 14, 14} fails for good
    // and {0} succeeds each time.
    if (codes_.size() > 1) codes_.pop_front();
    if (code != 0) return std::unexpected(tlerror::Error::FromRpc(code, "unavailable"));
    return client::ToByteBuffer("");
  }
  std::vector<Metadata> seen;

 private:
  std::deque<int> codes_;
};

TEST(CredentialsTest, OneCredentialSetPerCallReplacesTheCallersMetadata) {
  auto conn = std::make_shared<Recorder>(std::deque<int>{14, 14, 14});
  std::vector<client::Clock::duration> waits;
  client::RetryClock clock;
  client::Clock::time_point now{};
  // Time stands still except in sleep, which adds the wait it was asked for; after two waits of 30
  // seconds it reads 60 seconds.
  clock.now = [&] { return now; };
  clock.sleep = [&](client::Clock::duration d) {
    waits.push_back(d);
    now += d;
  };
  auto retry = std::make_shared<client::RetryTransport>(conn, client::RetryPolicy{}, clock);
  // Numbers the tokens, so a second fetch would show as idt2 in the recorded metadata.
  int asked = 0;
  CredentialTransport creds(
      retry,
      [] {
        return CredentialInputs{"", true, "", ""};
      },
      [&]() -> tlerror::Result<std::string> { return "idt" + std::to_string(++asked); });

  client::CallContext ctx;
  ctx.metadata = {{"x-caller", "dropped"}};
  auto r = creds.Unary("/gateway.Gateway/GetDeployment", client::ToByteBuffer(""), ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), 14);
  // The token is fetched above the retry layer, so the three attempts share one.
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(conn->seen.size(), 3u);
  EXPECT_EQ(conn->seen[0], (Metadata{{"authorization", "bearer idt1"}}));
  EXPECT_EQ(conn->seen[1], (Metadata{{"authorization", "bearer idt1"}, {"x-retry-attempt", "1"}}));
  EXPECT_EQ(conn->seen[2], (Metadata{{"authorization", "bearer idt1"}, {"x-retry-attempt", "2"}}));
  // Three attempts have two gaps, and there is no wait after the last failure.
  EXPECT_EQ(waits,
            (std::vector<client::Clock::duration>{std::chrono::seconds(30), std::chrono::seconds(30)}));

  // The one call without credentials keeps what the caller gave it.
  auto oauth_conn = std::make_shared<Recorder>(std::deque<int>{0});
  CredentialTransport plain(
      oauth_conn,
      [] {
        return CredentialInputs{"k", true, "s", "a@example.com"};
      },
      []() -> tlerror::Result<std::string> { return "never"; });
  // The context is the one passed to the first call, so this also shows that replacing the
  // metadata there left the caller's own copy alone.
  ASSERT_TRUE(plain.Unary(kGetOAuthArgumentsMethod, client::ToByteBuffer(""), ctx));
  ASSERT_EQ(oauth_conn->seen.size(), 1u);
  EXPECT_EQ(oauth_conn->seen[0], (Metadata{{"x-caller", "dropped"}}));
}

TEST(CredentialsTest, NotSignedInWithoutTokenSource) {
  auto exec = NewCmdExec(std::cout);
  auto id = exec->getIDToken();
  ASSERT_FALSE(id);
  // This is the bare text; the prefix about getting the ID token is added by CallCredentials,
  // which is not involved here.
  EXPECT_EQ(id.error().text(), "not signed in, run `tessctl signin` first");
}

}  // namespace
}  // namespace cmds
