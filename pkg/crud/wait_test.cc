/*
 * Drives the wait loop on a fake clock, so an hour of polling takes no real time, then tries the
 * real sleep with and without a SIGINT. The WaitTest cases install FakeTime through
 * SetWaitTimingForTesting, and the loop picks it up when a wait starts; the tests then compare the
 * number of checks with the fake time that passed. The override is shared by the whole process, so
 * the fixture removes it after each test, and the Ctrl-C test clears it again before relying on
 * the real sleep.
 */
#include "pkg/crud/wait.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace crud {
namespace {

using namespace std::chrono_literals;

// A clock that moves only when the wait sleeps or a check says so.
struct FakeTime {
  client::Clock::time_point start = client::Clock::now();
  client::Clock::time_point now = start;
  std::vector<std::chrono::nanoseconds> sleeps;

  // Both functions hold this, so the object must stay at its address for as long as the timing is
  // installed.
  WaitTiming Timing() {
    return WaitTiming{.now = [this] { return now; },
                      .sleep = [this](std::chrono::nanoseconds d) -> tlerror::Result<void> {
                        sleeps.push_back(d);
                        // The clock's tick may be coarser than a nanosecond, so the conversion has
                        // to be explicit.
                        now += std::chrono::duration_cast<client::Clock::duration>(d);
                        return {};
                      }};
  }
  std::chrono::nanoseconds Elapsed() const { return now - start; }
};

class WaitTest : public ::testing::Test {
 protected:
  void SetUp() override { SetWaitTimingForTesting(time_.Timing()); }
  void TearDown() override { SetWaitTimingForTesting(std::nullopt); }
  FakeTime time_;
};

TEST_F(WaitTest, LimitsAndChecks) {
  struct Case {
    std::string name;
    std::optional<std::chrono::nanoseconds> timeout;  // none: the default hour
    int done_on_call;                                 // 0: never done
    int want_checks;
    std::string want_error;  // empty: success
    std::chrono::nanoseconds want_elapsed;
  };
  // With 5s, the check at 0s is followed by a full sleep to 6s, and 6s is past the limit. The
  // default hour gives checks at 0s, 6s and so on up to 3594s, which makes 600; 3600s is no longer
  // below the limit. The longest timeout would overflow if simply added to the present time on a
  // nanosecond clock, so AddClamped holds the deadline at the clock's end.
  const std::vector<Case> cases = {
      {"done at once, no pause", std::nullopt, 1, 1, "", 0s},
      {"done on the third check", std::nullopt, 3, 3, "", 12s},
      {"zero timeout: no check", 0s, 1, 0, "timed out waiting (0s) for the operation to complete", 0s},
      {"negative timeout: no check", -5s, 1, 0, "timed out waiting (-5s) for the operation to complete", 0s},
      {"5s: one check, the sleep passes the limit", 5s, 0, 1,
       "timed out waiting (5s) for the operation to complete", 6s},
      {"default hour: a check every 6s", std::nullopt, 0, 600,
       "timed out waiting (1h0m0s) for the operation to complete", 3600s},
      {"30 minutes", 30min, 0, 300, "timed out waiting (30m0s) for the operation to complete", 1800s},
      {"longest timeout does not overflow", std::chrono::nanoseconds::max(), 2, 2, "", 6s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning in place resets the clock but keeps the address that the installed functions point
    // to.
    time_ = FakeTime();
    SetWaitTimingForTesting(time_.Timing());
    int checks = 0;
    // The count is 1 at the first call, so a done_on_call of 0 never matches.
    auto getter = [&]() -> tlerror::Result<bool> { return ++checks == c.done_on_call; };
    auto r = c.timeout ? WaitForCondition({}, getter, WithTimeout(*c.timeout)) : WaitForCondition({}, getter);
    EXPECT_EQ(checks, c.want_checks);
    EXPECT_EQ(time_.Elapsed(), c.want_elapsed);
    if (c.want_error.empty()) {
      EXPECT_TRUE(r) << r.error().text();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.want_error);
    }
    // Pauses are not shortened to fit the time left before the limit.
    for (auto d : time_.sleeps) EXPECT_EQ(d, 6s);
  }
}

TEST_F(WaitTest, CheckErrorEndsTheWaitUnchanged) {
  int checks = 0;
  auto r = WaitForCondition({}, [&]() -> tlerror::Result<bool> {
    if (++checks == 3) return std::unexpected(tlerror::Error::New(5, "deployment \"x\" not found"));
    return false;
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "code=NOT_FOUND, message=deployment \"x\" not found");
  EXPECT_EQ(r.error().code(), 5);
  EXPECT_EQ(checks, 3);
  // Three checks have two pauses between them: 2 x 6s.
  EXPECT_EQ(time_.Elapsed(), 12s);
}

// The later WithTimeout wins: with 1h in force the checks would go on well past 20s.
TEST_F(WaitTest, TimeSpentInChecksCountsAndOptionsApplyInOrder) {
  int checks = 0;
  auto r = WaitForCondition(
      {},
      [&]() -> tlerror::Result<bool> {
        ++checks;
        time_.now += 4s;  // a slow check
        return false;
      },
      WithTimeout(1h), WithTimeout(20s));
  ASSERT_FALSE(r);
  // Checks start at 0s, 10s and 20s; the one at 20s is past the limit.
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(r.error().text(), "timed out waiting (20s) for the operation to complete");
}

TEST_F(WaitTest, CallerDeadlineEndsTheWaitEarlier) {
  client::CallContext ctx;
  ctx.deadline = time_.now + 13s;
  int checks = 0;
  auto r = WaitForCondition(ctx, [&]() -> tlerror::Result<bool> { return ++checks < 0; });
  ASSERT_FALSE(r);
  // The next check would fall at 18s, after the caller's 13s deadline.
  EXPECT_EQ(checks, 3);  // 0s, 6s, 12s
  // The message names the configured limit even when the caller's deadline ended the wait.
  EXPECT_EQ(r.error().text(), "timed out waiting (1h0m0s) for the operation to complete");
}

TEST(WaitInterruptTest, CtrlCCutsTheRealSleepShort) {
  SetWaitTimingForTesting(std::nullopt);
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);

  // Ctrl-C arrives once the wait sleeps (the sleep would last 6 seconds).
  std::thread user([] {
    while (!InterruptScope::Active()) std::this_thread::sleep_for(1ms);
    // The scope's constructor holds its lock until the handler is installed, and Active takes the
    // same lock. Once it gives true, the signal no longer meets the default action, which would
    // end the test process.
    kill(getpid(), SIGINT);
  });
  auto started = std::chrono::steady_clock::now();
  int checks = 0;
  auto r = WaitForCondition({}, [&]() -> tlerror::Result<bool> {
    ++checks;
    return false;
  });
  user.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "interrupted");
  // The interrupted sleep ends the wait before a second check.
  EXPECT_EQ(checks, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);

  // Outside the sleep the old handler is back.
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_FALSE(InterruptScope::Active());
  // The last scope clears the flag on its way out, so an old Ctrl-C cannot cut a later wait short.
  EXPECT_FALSE(InterruptScope::Interrupted());
}

TEST(WaitInterruptTest, RealSleepRunsItsCourseWithoutCtrlC) {
  // The sleep's own scope nests inside this one, so it neither installs the handler a second time
  // nor removes it at its end.
  InterruptScope scope;
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(RealWaitTiming().sleep(30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);
}

}  // namespace
}  // namespace crud
