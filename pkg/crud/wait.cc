#include "pkg/crud/wait.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "pkg/term/duration.h"

namespace crud {
namespace {

volatile sig_atomic_t g_interrupted = 0;
std::mutex g_scope_mu;
int g_scope_depth = 0;
struct sigaction g_old_action;

void OnInterrupt(int) { g_interrupted = 1; }

std::mutex g_timing_mu;
std::optional<WaitTiming> g_test_timing;

// Short slices, so that Ctrl-C is noticed whichever thread the signal lands on.
constexpr auto kSleepSlice = std::chrono::milliseconds(100);

// Ctrl-C is caught only while sleeping: during a check or a call it ends the process
// at once, as it always does.
tlerror::Result<void> InterruptibleSleep(std::chrono::nanoseconds d) {
  InterruptScope interrupts;
  auto end = std::chrono::steady_clock::now() + d;
  while (true) {
    if (InterruptScope::Interrupted()) return std::unexpected(InterruptedError());
    auto now = std::chrono::steady_clock::now();
    if (now >= end) return {};
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(end - now, kSleepSlice));
  }
}

}  // namespace

WaitOption WithTimeout(std::chrono::nanoseconds timeout) {
  return [timeout](waitConfig& c) { c.maxWait = timeout; };
}

tlerror::Result<void> WaitForConditionWithOptions(const client::CallContext& ctx,
                                                  const ConditionGetter& getter,
                                                  const std::vector<WaitOption>& opts) {
  waitConfig cfg;
  for (const auto& opt : opts) {
    if (opt) opt(cfg);
  }
  WaitTiming timing = CurrentWaitTiming();
  // The limit bounds the loop only; a check in progress runs on the caller's context.
  auto deadline = AddClamped(timing.now(), cfg.maxWait);
  if (ctx.deadline) deadline = std::min(deadline, *ctx.deadline);
  while (timing.now() < deadline) {
    auto done = getter();
    if (!done) return std::unexpected(done.error());
    if (*done) return {};
    if (auto slept = timing.sleep(cfg.pollInterval); !slept) return slept;
  }
  return tlerror::Failf("timed out waiting ({}) for the operation to complete",
                        term::FormatDuration(cfg.maxWait));
}

WaitTiming RealWaitTiming() {
  return WaitTiming{.now = [] { return client::Clock::now(); }, .sleep = InterruptibleSleep};
}

WaitTiming CurrentWaitTiming() {
  std::lock_guard lock(g_timing_mu);
  return g_test_timing ? *g_test_timing : RealWaitTiming();
}

void SetWaitTimingForTesting(std::optional<WaitTiming> timing) {
  std::lock_guard lock(g_timing_mu);
  g_test_timing = std::move(timing);
}

InterruptScope::InterruptScope() {
  std::lock_guard lock(g_scope_mu);
  if (g_scope_depth++ > 0) return;
  g_interrupted = 0;
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  // A second Ctrl-C finds the default action again and ends the process.
  sa.sa_flags = SA_RESETHAND;
  installed_ = sigaction(SIGINT, &sa, &g_old_action) == 0;
  // A process told to ignore Ctrl-C (started in the background) keeps ignoring it.
  if (installed_ && !(g_old_action.sa_flags & SA_SIGINFO) && g_old_action.sa_handler == SIG_IGN) {
    sigaction(SIGINT, &g_old_action, nullptr);
    installed_ = false;
  }
}

InterruptScope::~InterruptScope() {
  std::lock_guard lock(g_scope_mu);
  if (--g_scope_depth > 0) return;
  if (installed_) sigaction(SIGINT, &g_old_action, nullptr);
  g_interrupted = 0;
}

bool InterruptScope::Interrupted() { return g_interrupted != 0; }

bool InterruptScope::Active() {
  std::lock_guard lock(g_scope_mu);
  return g_scope_depth > 0;
}

client::Clock::time_point AddClamped(client::Clock::time_point t, std::chrono::nanoseconds d) {
  using TP = client::Clock::time_point;
  auto dd = std::chrono::duration_cast<client::Clock::duration>(d);
  if (dd.count() > 0 && t > TP::max() - dd) return TP::max();
  if (dd.count() < 0 && t < TP::min() - dd) return TP::min();
  return t + dd;
}

tlerror::Error InterruptedError() { return tlerror::Error("interrupted"); }

}  // namespace crud
