#pragma once
// Staying until started work is finished: WaitForCondition repeats a check that the
// command supplies every 6 seconds until it reports done, fails, or the limit passes.
//
//   auto done = crud::WaitForCondition(ctx, [&]() -> tlerror::Result<bool> {
//     auto d = exec.Clients().client.Call<gateway::Deployment>(get_req, ctx);
//     if (!d) return std::unexpected(d.error());
//     return d->state() == gateway::Deployment::READY;
//   }, crud::WithTimeout(wait_timeout));
//
// The clock and the sleep are seams (SetWaitTimingForTesting). Ctrl-C during the real
// sleep ends it early and fails the wait with "interrupted"; during a check it ends
// the process as usual.
#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "control_plane/client/transport.h"
#include "control_plane/pkg/tlerror/tlerror.h"

namespace crud {

struct waitConfig {
  std::chrono::nanoseconds maxWait = std::chrono::hours(1);
  std::chrono::nanoseconds pollInterval = std::chrono::seconds(6);
};

using WaitOption = std::function<void(waitConfig&)>;

// Sets maxWait to timeout as given; zero and negative values end the wait at once.
WaitOption WithTimeout(std::chrono::nanoseconds timeout);

// The check: done, or an error that ends the wait unchanged.
using ConditionGetter = std::function<tlerror::Result<bool>()>;

// The options are applied in order. The first check runs at once; the error after the
// limit reads "timed out waiting (1h0m0s) for the operation to complete".
tlerror::Result<void> WaitForConditionWithOptions(const client::CallContext& ctx,
                                                  const ConditionGetter& getter,
                                                  const std::vector<WaitOption>& opts);

template <class... Opts>
tlerror::Result<void> WaitForCondition(const client::CallContext& ctx, const ConditionGetter& getter,
                                       Opts&&... opts) {
  return WaitForConditionWithOptions(ctx, getter,
                                     std::vector<WaitOption>{WaitOption(std::forward<Opts>(opts))...});
}

// The time source and the pause of the waits and the operation poller.
struct WaitTiming {
  std::function<client::Clock::time_point()> now;
  // Pauses for d; an error (Ctrl-C) ends the wait that asked for the pause.
  std::function<tlerror::Result<void>(std::chrono::nanoseconds d)> sleep;
};

// The system clock and a sleep that Ctrl-C cuts short.
WaitTiming RealWaitTiming();
// What the waits use now: the test's timing when one is set, else the real one.
WaitTiming CurrentWaitTiming();
void SetWaitTimingForTesting(std::optional<WaitTiming> timing);

// While one exists (the real sleep makes one), SIGINT does not end the process but
// cuts the sleep short; a second SIGINT ends the process as usual. Restores the old
// handler.
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

  // True once SIGINT arrived in any live scope.
  static bool Interrupted();
  // True while a scope exists.
  static bool Active();

 private:
  bool installed_ = false;
};

// t + d, held at the ends of the clock's range (a limit of many centuries).
client::Clock::time_point AddClamped(client::Clock::time_point t, std::chrono::nanoseconds d);

// "interrupted": what a wait returns after Ctrl-C.
tlerror::Error InterruptedError();

}  // namespace crud
