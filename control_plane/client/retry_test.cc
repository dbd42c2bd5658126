/*
 * Checks the retry layer, and the metadata layer above it, without real waiting or a network.
 * Harness holds the shared state: its connection records each attempt with the time it began,
 * answers from a scripted list and advances the clock by the time the answer takes, while its
 * sleep function records the wait and advances the same clock. A test scripts the answers, makes a
 * call, then compares attempts, waits and deadlines as exact durations.
 */
#include "control_plane/client/retry.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace client {
namespace {

using std::chrono::seconds;

// A connection that answers from a list (the last answer repeats) and a clock that
// moves only when the retry layer sleeps or an attempt takes time.
struct Harness {
  struct Attempt {
    CallContext ctx;
    // Taken before the attempt's own duration is added, so the deadline minus this is the time the
    // attempt was given.
    Clock::time_point at;
  };
  struct Answer {
    std::optional<tlerror::Error> error;  // none: OK
    Clock::duration takes{0};
  };

  class Conn : public Transport {
   public:
    // Holds a bare pointer, so the Harness must outlive the transport built on it and must not
    // move meanwhile.
    explicit Conn(Harness* h) : h_(h) {}
    tlerror::Result<grpc::ByteBuffer> Unary(std::string_view, const grpc::ByteBuffer&,
                                            const CallContext& ctx) override {
      h_->attempts.push_back({ctx, h_->now});
      // The list must hold at least one answer, as back() on an empty deque is undefined. The
      // final answer is not popped, so a single scripted failure serves every attempt.
      Answer a = h_->answers.size() > 1 ? h_->answers.front() : h_->answers.back();
      if (h_->answers.size() > 1) h_->answers.pop_front();
      h_->now += a.takes;
      if (a.error) return std::unexpected(*a.error);
      return ToByteBuffer("ok");
    }

   private:
    Harness* h_;
  };

  explicit Harness(std::deque<Answer> a) : answers(std::move(a)) {}

  RetryTransport Make() {
    RetryClock clock;
    clock.now = [this] { return now; };
    clock.sleep = [this](Clock::duration d) {
      waits.push_back(d);
      now += d;
    };
    return RetryTransport(std::make_shared<Conn>(this), RetryPolicy{}, clock);
  }

  // Builds a new transport for each call; the records and the clock stay in the Harness and carry
  // over to the next call.
  tlerror::Result<std::string> Call(CallContext ctx = {}) {
    auto r = Make().Unary("/gateway.Gateway/GetDeployment", ToByteBuffer("req"), ctx);
    if (!r) return std::unexpected(r.error());
    return FromByteBuffer(*r);
  }

  std::vector<std::string> RetryHeaders() const {
    std::vector<std::string> out;
    for (const auto& a : attempts) {
      // A dash marks an attempt without the retry header, so the result has one entry per attempt.
      std::string v = "-";
      for (const auto& [k, val] : a.ctx.metadata) {
        if (k == kRetryAttemptKey) v = val;
      }
      out.push_back(v);
    }
    return out;
  }

  Clock::time_point start = Clock::time_point(seconds(1'000'000));
  Clock::time_point now = start;
  std::deque<Answer> answers;
  std::vector<Attempt> attempts;
  std::vector<Clock::duration> waits;
};

tlerror::Error Rpc(grpc::StatusCode code, std::string msg = "m") {
  return tlerror::Error::FromRpc(static_cast<int>(code), std::move(msg));
}

TEST(RetryTransport, RetriesUnavailableTwiceWithFixedWaits) {
  // The one scripted answer repeats for all three attempts. Waits fall only between attempts, so
  // there are two: 30 s + 30 s = 60 s.
  Harness h({{Rpc(grpc::StatusCode::UNAVAILABLE, "connection refused")}});
  CallContext ctx;
  ctx.metadata = {{"x-api-key", "k"}};
  auto r = h.Call(ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "rpc error: code = Unavailable desc = connection refused");
  EXPECT_EQ(h.attempts.size(), 3u);
  EXPECT_EQ(h.waits, (std::vector<Clock::duration>{seconds(30), seconds(30)}));
  EXPECT_GE(h.now - h.start, seconds(60));
  EXPECT_EQ(h.RetryHeaders(), (std::vector<std::string>{"-", "1", "2"}));
  // Every attempt carries the caller's metadata, first and unchanged.
  for (const auto& a : h.attempts)
    EXPECT_EQ(a.ctx.metadata.front(), (std::pair<std::string, std::string>{"x-api-key", "k"}));
  EXPECT_EQ(h.attempts[2].ctx.metadata.size(), 2u);  // headers of earlier retries do not pile up
}

TEST(RetryTransport, WhichResultsAreRetried) {
  using C = grpc::StatusCode;
  struct Case {
    const char* what;
    std::deque<Harness::Answer> answers;
    bool ok;
    size_t attempts;
  } cases[] = {
      {"success at once", {{std::nullopt}}, true, 1},
      {"unavailable, then success", {{Rpc(C::UNAVAILABLE)}, {std::nullopt}}, true, 2},
      {"deadline exceeded is retried", {{Rpc(C::DEADLINE_EXCEEDED)}, {std::nullopt}}, true, 2},
      {"cancelled attempt is retried while the caller waits", {{Rpc(C::CANCELLED)}, {std::nullopt}}, true, 2},
      {"not found ends the call", {{Rpc(C::NOT_FOUND)}, {std::nullopt}}, false, 1},
      {"internal ends the call", {{Rpc(C::INTERNAL)}, {std::nullopt}}, false, 1},
      {"resource exhausted ends the call", {{Rpc(C::RESOURCE_EXHAUSTED)}, {std::nullopt}}, false, 1},
      {"an error of a layer above is not the server's", {{tlerror::Error("no token")}, {std::nullopt}}, false, 1},
  };
  for (auto& c : cases) {
    Harness h(c.answers);
    auto r = h.Call();
    EXPECT_EQ(r.has_value(), c.ok) << c.what;
    EXPECT_EQ(h.attempts.size(), c.attempts) << c.what;
    // One wait precedes each retry: two attempts mean one wait, and a single attempt means none.
    EXPECT_EQ(h.waits.size(), c.attempts - 1) << c.what;
  }
}

TEST(RetryTransport, EachAttemptHasItsOwnDeadline) {
  Harness h({{Rpc(grpc::StatusCode::UNAVAILABLE)}, {std::nullopt}});
  ASSERT_TRUE(h.Call());
  ASSERT_EQ(h.attempts.size(), 2u);
  for (const auto& a : h.attempts) {
    ASSERT_TRUE(a.ctx.deadline);
    // The first attempt starts at 0 s with its limit at 300 s; the second starts after the 30 s
    // wait, so its limit is 330 s and not what the first left over.
    EXPECT_EQ(*a.ctx.deadline - a.at, seconds(300));
  }
  // A caller's deadline closer than that wins.
  Harness near({{std::nullopt}});
  CallContext ctx;
  ctx.deadline = near.now + seconds(10);
  ASSERT_TRUE(near.Call(ctx));
  EXPECT_EQ(near.attempts[0].ctx.deadline, ctx.deadline);
}

TEST(RetryTransport, CallerDeadline) {
  // The attempt ran into the caller's own deadline: returned at once.
  {
    // The attempt takes 10 s, which puts the clock exactly on the caller's deadline. Equality
    // counts as ended, so the attempt's own error text comes back and no wait is made.
    Harness h({{Rpc(grpc::StatusCode::DEADLINE_EXCEEDED, "deadline"), seconds(10)}});
    CallContext ctx;
    ctx.deadline = h.now + seconds(10);
    auto r = h.Call(ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "rpc error: code = DeadlineExceeded desc = deadline");
    EXPECT_EQ(h.attempts.size(), 1u);
    EXPECT_TRUE(h.waits.empty());
  }
  // The caller's deadline passes during the wait: the wait ends there with its error.
  {
    // The attempt ends at 5 s and a full wait would run to 35 s, past the deadline at 20 s, so the
    // wait is cut to 20 - 5 = 15 s.
    Harness h({{Rpc(grpc::StatusCode::UNAVAILABLE), seconds(5)}});
    CallContext ctx;
    ctx.deadline = h.now + seconds(20);
    auto r = h.Call(ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "rpc error: code = DeadlineExceeded desc = context deadline exceeded");
    EXPECT_EQ(h.attempts.size(), 1u);
    EXPECT_EQ(h.waits, (std::vector<Clock::duration>{seconds(15)}));
  }
}

TEST(MetadataTransport, AddsMetadataOncePerCallAboveTheRetries) {
  Harness h({{Rpc(grpc::StatusCode::UNAVAILABLE)}, {std::nullopt}});
  int asked = 0;
  std::vector<std::string> methods;
  // The connection and the clock inside still point at h, so both transports built on this one
  // feed the same attempts list.
  auto retry = std::make_shared<RetryTransport>(h.Make());
  MetadataTransport creds(retry, [&](std::string_view method) -> tlerror::Result<Metadata> {
    ++asked;
    methods.emplace_back(method);
    return Metadata{{"authorization", "Bearer t"}};
  });
  CallContext ctx;
  ctx.metadata = {{"tessaline-act-as", "u"}};
  ASSERT_TRUE(creds.Unary("/gateway.Gateway/ListAccounts", ToByteBuffer(""), ctx));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(methods, std::vector<std::string>{"/gateway.Gateway/ListAccounts"});
  ASSERT_EQ(h.attempts.size(), 2u);
  // The caller's entry comes first, then the one from the source; on the retry the attempt header
  // follows last, as it is added further down.
  EXPECT_EQ(h.attempts[0].ctx.metadata, (Metadata{{"tessaline-act-as", "u"}, {"authorization", "Bearer t"}}));
  EXPECT_EQ(h.attempts[1].ctx.metadata,
            (Metadata{{"tessaline-act-as", "u"}, {"authorization", "Bearer t"}, {"x-retry-attempt", "1"}}));

  // A source that fails stops the call before the connection sees it.
  MetadataTransport failing(retry, [](std::string_view) -> tlerror::Result<Metadata> {
    return tlerror::Fail("error getting ID token: refresh failed");
  });
  auto r = failing.Unary("/gateway.Gateway/ListAccounts", ToByteBuffer(""), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "error getting ID token: refresh failed");
  // Still the two attempts of the earlier call: the failing source kept this one from reaching the
  // connection.
  EXPECT_EQ(h.attempts.size(), 2u);
}

}  // namespace
}  // namespace client
