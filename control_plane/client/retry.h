#pragma once
// Repeats a call that the connection failed with a retryable status. Each attempt is
// a new call below (so a new gRPC context) with its own deadline; retries say which
// attempt they are in the "x-retry-attempt" header.
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "control_plane/client/transport.h"

namespace client {

struct RetryPolicy {
  int max_attempts = 3;           // the first call and at most two retries
  std::chrono::seconds wait{30};  // before every retry, the same each time
  std::chrono::seconds attempt_timeout{300};
  std::vector<grpc::StatusCode> retry_codes{grpc::StatusCode::UNAVAILABLE, grpc::StatusCode::DEADLINE_EXCEEDED};
};

// Time seams, so tests check the waits without waiting.
struct RetryClock {
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  std::function<void(Clock::duration)> sleep;  // empty: std::this_thread::sleep_for
};

inline constexpr char kRetryAttemptKey[] = "x-retry-attempt";

class RetryTransport final : public Transport {
 public:
  RetryTransport(std::shared_ptr<Transport> next, RetryPolicy policy = {}, RetryClock clock = {});

  tlerror::Result<grpc::ByteBuffer> Unary(std::string_view method, const grpc::ByteBuffer& request,
                                          const CallContext& ctx) override;

 private:
  bool Retryable(int code) const;
  void Sleep(Clock::duration d) const;

  std::shared_ptr<Transport> next_;
  RetryPolicy policy_;
  RetryClock clock_;
};

}  // namespace client
