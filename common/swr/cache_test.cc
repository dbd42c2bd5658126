/*
 * Drives the cache with a scripted fetch function and a clock moved by hand, so entry ages are
 * exact and no test sleeps. Closing the gate holds a fetch in flight while the test acts;
 * WaitEntered and WaitersForTesting show when a fetch has begun or a reader has joined it.
 * Background fetches run on detached threads, so tests call WaitForBackground before they rely on
 * a refresh or on the number of calls.
 */
#include "common/swr/cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace swr {
namespace {

using namespace std::chrono_literals;

// A clock that moves only when the test says so.
struct FakeClock {
  // The cache keeps its own copy of the clock inside a std::function. Sharing the counter lets
  // Advance on the test's copy move the cache's copy too; it is atomic because fetch threads read
  // it as well.
  std::shared_ptr<std::atomic<SteadyClock::duration::rep>> t =
      std::make_shared<std::atomic<SteadyClock::duration::rep>>(0);
  SteadyClock::time_point operator()() const {
    return SteadyClock::time_point(SteadyClock::duration(t->load()));
  }
  void Advance(std::chrono::nanoseconds d) {
    t->fetch_add(std::chrono::duration_cast<SteadyClock::duration>(d).count());
  }
};

// A fetch function whose answers the test scripts: values count up ("v1", "v2", ...)
// unless `fail` is set; `gate`, when set, holds every fetch until it is opened.
struct Source {
  std::atomic<int> calls{0};
  std::atomic<bool> fail{false};
  std::mutex mu;
  std::condition_variable cv;
  bool gated = false;
  int entered = 0;
  std::vector<client::CallContext> contexts;

  void Close() {
    std::lock_guard l(mu);
    gated = true;
  }
  void Open() {
    {
      std::lock_guard l(mu);
      gated = false;
    }
    cv.notify_all();
  }
  // The count of entered fetches never goes down, so n is a total since the Source was made, not
  // the number now running.
  void WaitEntered(int n) {
    std::unique_lock l(mu);
    cv.wait(l, [&] { return entered >= n; });
  }

  Cache<std::string, std::string>::FetchFunc Func() {
    // Captures this, so the Source must outlive every fetch that uses the function.
    return [this](const client::CallContext& ctx, const std::string& key) -> tlerror::Result<std::string> {
      // Failed calls use up a number too: after one failure the first success is "v2".
      int n = ++calls;
      {
        std::unique_lock l(mu);
        contexts.push_back(ctx);
        // Counted before the wait at the gate, so WaitEntered can return while the fetch is still
        // held.
        ++entered;
        // Gate and entry count share one condition variable, so all waiters are woken and recheck
        // their own condition.
        cv.notify_all();
        cv.wait(l, [&] { return !gated; });
      }
      if (fail) return tlerror::Fail("backend down");
      return key + "-v" + std::to_string(n);
    };
  }
};

class CacheTest : public ::testing::Test {
 protected:
  FakeClock clock_;
  Source src_;
  // Declared last because its initializer uses clock_ and src_, and so that it is destroyed before
  // them.
  Cache<std::string, std::string> cache_{src_.Func(), {WithClock(clock_)}};
};

TEST_F(CacheTest, FreshReadsComeFromMemory) {
  auto first = cache_.GetWithFound({}, "k");
  ASSERT_TRUE(first.value);
  EXPECT_EQ(*first.value, "k-v1");
  EXPECT_FALSE(first.found);
  EXPECT_FALSE(first.error);
  clock_.Advance(5min);  // exactly at StaleAt: still fresh
  auto second = cache_.GetWithFound({}, "k");
  EXPECT_TRUE(second.found);
  EXPECT_EQ(*second.value, "k-v1");
  cache_.WaitForBackground();
  EXPECT_EQ(src_.calls, 1);
}

TEST_F(CacheTest, StaleReadsRefreshInTheBackground) {
  ASSERT_TRUE(cache_.Get({}, "k").value);
  // The cache compares with a strict >, so one nanosecond past five minutes is the first stale
  // instant.
  clock_.Advance(5min + 1ns);
  auto stale = cache_.GetWithFound({}, "k");
  EXPECT_TRUE(stale.found);
  EXPECT_EQ(*stale.value, "k-v1");
  cache_.WaitForBackground();
  EXPECT_EQ(src_.calls, 2);
  auto renewed = cache_.GetWithFound({}, "k");
  EXPECT_TRUE(renewed.found);
  EXPECT_EQ(*renewed.value, "k-v2");
  // The value handed out before the refresh is unchanged.
  EXPECT_EQ(*stale.value, "k-v1");
}

TEST_F(CacheTest, ExpiryBoundary) {
  ASSERT_TRUE(cache_.Get({}, "k").value);
  clock_.Advance(10min);  // exactly at ExpirationAt: stale, not expired
  EXPECT_TRUE(cache_.GetWithFound({}, "k").found);
  cache_.WaitForBackground();
  EXPECT_EQ(src_.calls, 2);
  // The refresh at 10 minutes moved the expiry to 20, and this step lands 1ns beyond it.
  clock_.Advance(10min + 1ns);  // past the refreshed entry's expiry
  auto expired = cache_.GetWithFound({}, "k");
  EXPECT_FALSE(expired.found);
  EXPECT_EQ(*expired.value, "k-v3");
  EXPECT_EQ(src_.calls, 3);
}

TEST_F(CacheTest, FailedFetches) {
  src_.fail = true;
  auto absent = cache_.GetWithFound({}, "k");
  EXPECT_FALSE(absent.value);
  ASSERT_TRUE(absent.error);
  // With no stored entry the error gets a prefix; further down, where an old value exists, it
  // comes back unwrapped.
  EXPECT_EQ(absent.error->text(), "failed to fetch data: backend down");

  src_.fail = false;
  ASSERT_TRUE(cache_.Get({}, "k").value);
  clock_.Advance(11min);
  src_.fail = true;
  auto expired = cache_.GetWithFound({}, "k");
  ASSERT_TRUE(expired.error);
  EXPECT_EQ(expired.error->text(), "backend down");
  ASSERT_TRUE(expired.value);
  // The value is v2 because the failed first call took number 1.
  EXPECT_EQ(*expired.value, "k-v2");
  EXPECT_FALSE(expired.found);
  // Neither removed nor renewed: the next read fetches again.
  int before = src_.calls;
  (void)cache_.Get({}, "k");
  EXPECT_EQ(src_.calls, before + 1);
}

TEST_F(CacheTest, ConcurrentReadersShareOneFetch) {
  src_.Close();
  auto a = std::async(std::launch::async, [&] { return cache_.Get({}, "k"); });
  // Makes sure a leads the fetch before b starts and can join it.
  src_.WaitEntered(1);
  auto b = std::async(std::launch::async, [&] { return cache_.GetWithFound({}, "k"); });
  while (cache_.WaitersForTesting("k") < 1) std::this_thread::yield();
  src_.Open();
  auto ra = a.get();
  auto rb = b.get();
  EXPECT_EQ(src_.calls, 1);
  EXPECT_EQ(*ra.value, "k-v1");
  EXPECT_EQ(*rb.value, "k-v1");
  // A reader that waited reports false even though another reader ran the fetch.
  EXPECT_FALSE(rb.found);
}

TEST_F(CacheTest, FetchGetsItsOwnDeadlineAndTheCallersMetadata) {
  client::CallContext ctx;
  ctx.deadline = client::Clock::now() - 1h;  // the caller's deadline has passed
  ctx.metadata = {{"x-api-key", "k"}};
  auto before = client::Clock::now();
  ASSERT_TRUE(cache_.Get(ctx, "k").value);
  auto after = client::Clock::now();
  ASSERT_EQ(src_.contexts.size(), 1u);
  ASSERT_TRUE(src_.contexts[0].deadline);
  // The deadline is taken between the two clock readings, so it must lie between them plus 60
  // seconds.
  EXPECT_GE(*src_.contexts[0].deadline, before + kFetchTimeout);
  EXPECT_LE(*src_.contexts[0].deadline, after + kFetchTimeout);
  EXPECT_EQ(src_.contexts[0].metadata, ctx.metadata);
}

TEST_F(CacheTest, DeleteDuringAFetchKeepsItsResult) {
  src_.Close();
  auto a = std::async(std::launch::async, [&] { return cache_.Get({}, "k"); });
  src_.WaitEntered(1);
  // Nothing is stored yet, so Delete and Clear have no entry to remove, and the held fetch still
  // stores its value once opened.
  cache_.Delete("k");
  cache_.Clear();
  src_.Open();
  ASSERT_TRUE(a.get().value);
  auto r = cache_.GetWithFound({}, "k");
  EXPECT_TRUE(r.found);
  EXPECT_EQ(src_.calls, 1);
  cache_.Delete("k");
  EXPECT_FALSE(cache_.GetWithFound({}, "k").found);
}

TEST_F(CacheTest, GetAsync) {
  src_.Close();
  EXPECT_EQ(cache_.GetAsync({}, "k"), nullptr);
  src_.WaitEntered(1);
  EXPECT_EQ(cache_.GetAsync({}, "k"), nullptr);  // its thread joins the fetch in flight
  while (cache_.WaitersForTesting("k") < 1) std::this_thread::yield();
  // Opened only after the second thread has joined; otherwise it could arrive late and start a
  // fetch of its own.
  src_.Open();
  cache_.WaitForBackground();
  EXPECT_EQ(src_.calls, 1);
  clock_.Advance(1h);  // expired, yet served as it is
  auto v = cache_.GetAsync({}, "k");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, "k-v1");
  cache_.WaitForBackground();
  EXPECT_EQ(src_.calls, 1);
}

TEST(CacheConfigTest, OptionsInOrderAndNoStalenessWhenNotShorter) {
  FakeClock clock;
  std::atomic<int> calls{0};
  // Options apply in order, so 3 minutes replaces 1 as the staleness threshold. Expiry at 2
  // minutes then comes first, and no read ever starts a background refresh.
  Cache<std::string, int> cache(
      [&](const client::CallContext&, const std::string&) -> tlerror::Result<int> { return ++calls; },
      {WithClock(clock), WithStalenessThreshold(1min), WithExpirationThreshold(2min),
       WithStalenessThreshold(3min)});
  ASSERT_TRUE(cache.Get({}, "k").value);
  clock.Advance(2min);
  EXPECT_TRUE(cache.GetWithFound({}, "k").found);
  cache.WaitForBackground();
  EXPECT_EQ(calls, 1);
  clock.Advance(1ns);
  EXPECT_FALSE(cache.GetWithFound({}, "k").found);
  EXPECT_EQ(calls, 2);
}

TEST(CacheLifetimeTest, BackgroundFetchOutlivesTheCache) {
  FakeClock clock;
  auto src = std::make_shared<Source>();
  std::promise<void> finished;
  auto fetch = [src, &finished](const client::CallContext& ctx,
                                const std::string& key) -> tlerror::Result<std::string> {
    auto r = src->Func()(ctx, key);
    finished.set_value();
    return r;
  };
  {
    Cache<std::string, std::string> cache(fetch, {WithClock(clock)});
    src->Close();
    EXPECT_EQ(cache.GetAsync({}, "k"), nullptr);
    // The fetch must be inside the function before the block ends, so that the cache is destroyed
    // with the fetch in flight.
    src->WaitEntered(1);
  }  // the cache is gone while its fetch is held
  src->Open();
  finished.get_future().wait();
  EXPECT_EQ(src->calls, 1);
}

}  // namespace
}  // namespace swr
