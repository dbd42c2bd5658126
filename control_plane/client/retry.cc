/*
 * Wraps another transport and repeats a unary call while its failure is one worth repeating. Unary
 * runs a single loop: wait if this is a retry, derive the attempt's context, call the next
 * transport, then judge the result as final or retryable. The members are not changed by a call;
 * all progress is kept in locals.
 */
#include "control_plane/client/retry.h"

#include <algorithm>
#include <thread>

namespace client {

RetryTransport::RetryTransport(std::shared_ptr<Transport> next, RetryPolicy policy, RetryClock clock)
    : next_(std::move(next)), policy_(std::move(policy)), clock_(std::move(clock)) {}

bool RetryTransport::Retryable(int code) const {
  return std::ranges::any_of(policy_.retry_codes, [code](grpc::StatusCode c) { return static_cast<int>(c) == code; });
}

void RetryTransport::Sleep(Clock::duration d) const {
  if (d <= Clock::duration::zero()) return;
  if (clock_.sleep) {
    clock_.sleep(d);
  } else {
    std::this_thread::sleep_for(d);
  }
}

tlerror::Result<grpc::ByteBuffer> RetryTransport::Unary(std::string_view method, const grpc::ByteBuffer& request,
                                                        const CallContext& ctx) {
  auto caller_ended = [&] { return ctx.deadline && clock_.now() >= *ctx.deadline; };
  tlerror::Result<grpc::ByteBuffer> last = tlerror::Fail("no attempt made");
  // A limit of zero or less still makes one attempt.
  for (int attempt = 0; attempt < std::max(1, policy_.max_attempts); ++attempt) {
    if (attempt > 0) {
      Clock::time_point now = clock_.now();
      // With 15 s left and a 30 s wait the retry could not start in time, so only the 15 s are
      // slept. A deadline already past gives a duration of zero or less, which Sleep skips.
      if (ctx.deadline && *ctx.deadline <= now + policy_.wait) {
        // The caller's deadline passes during the wait: its error ends the call.
        Sleep(*ctx.deadline - now);
        return std::unexpected(tlerror::Error::FromRpc(static_cast<int>(grpc::StatusCode::DEADLINE_EXCEEDED),
                                                       "context deadline exceeded"));
      }
      Sleep(policy_.wait);
    }
    // A fresh copy each time, so a retry adds its header to the caller's metadata and not to that
    // of the previous attempt.
    CallContext one = ctx;
    Clock::time_point attempt_deadline = clock_.now() + policy_.attempt_timeout;
    one.deadline = ctx.deadline ? std::min(*ctx.deadline, attempt_deadline) : attempt_deadline;
    if (attempt > 0) one.metadata.emplace_back(kRetryAttemptKey, std::to_string(attempt));

    last = next_->Unary(method, request, one);
    if (last) return last;
    // Errors of the layers above the connection are not the server's answer.
    if (last.error().kind() != tlerror::Error::Kind::kRpc) return last;
    int code = last.error().code().value_or(static_cast<int>(grpc::StatusCode::UNKNOWN));
    // These two codes are settled here, before retry_codes is consulted.
    if (code == static_cast<int>(grpc::StatusCode::DEADLINE_EXCEEDED) ||
        code == static_cast<int>(grpc::StatusCode::CANCELLED)) {
      // Each attempt has a deadline of its own: its end is retried while the caller's lasts.
      if (caller_ended()) return last;
      // After the last attempt this leaves the loop, and the stored error is returned below.
      continue;
    }
    if (!Retryable(code)) return last;
  }
  return last;
}

}  // namespace client
