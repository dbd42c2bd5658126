/*
 * Polls a long-running operation until it completes, fails or runs out of time, writing progress
 * as it goes. A failed status call or unreadable metadata is only reported, and the next tick
 * tries again. An error result, a failed sleep or a failed post-completion step ends the polling
 * with an error.
 */
#include "pkg/crud/operation.h"

#include <google/protobuf/struct.pb.h>

#include <algorithm>

#include "google/longrunning/operations.pb.h"
#include "pkg/crud/wait.h"
#include "pkg/term/duration.h"

namespace crud {
namespace {

// UnpackTo gives only a bool, so the reason is worked out from the type URL. For
// "type.googleapis.com/google.rpc.Status" the part after the last slash, "google.rpc.Status",
// differs from the Struct name and is reported as a mismatch. If the names agree, the bytes
// themselves did not parse.
std::string StructUnpackError(const google::protobuf::Any& any) {
  std::string want(google::protobuf::Struct::descriptor()->full_name());
  std::string_view url = any.type_url();
  std::string_view got = url.substr(url.rfind('/') == std::string_view::npos ? 0 : url.rfind('/') + 1);
  if (got != want) return fmt::format("mismatched message type: got \"{}\", want \"{}\"", got, want);
  return "proto: cannot parse invalid wire-format data";
}

}  // namespace

tlerror::Result<void> PollForOperationCompletion(const client::CallContext& ctx,
                                                 const client::ServiceClient& lroClient,
                                                 term::TabWriter& writer, const std::string& opName,
                                                 std::chrono::nanoseconds pollDuration,
                                                 std::chrono::nanoseconds pollInterval,
                                                 const postCompletionFunc& postCompletion) {
  // Checked first because the tick arithmetic below divides by the interval.
  if (pollInterval <= std::chrono::nanoseconds::zero()) {
    return tlerror::Failf("invalid poll interval {}: must be greater than 0",
                          term::FormatDuration(pollInterval));
  }
  writer.Print("Polling for operation {} completion (max duration: {})...\n", opName,
               term::FormatDuration(pollDuration));
  WaitTiming timing = CurrentWaitTiming();
  const auto start = timing.now();
  const auto interval = std::chrono::duration_cast<client::Clock::duration>(pollInterval);
  auto deadline = AddClamped(start, pollDuration);
  if (ctx.deadline) deadline = std::min(deadline, *ctx.deadline);
  // The copy puts the earlier of the two deadlines on each GetOperation call too, and leaves the
  // caller's context unchanged.
  client::CallContext poll_ctx = ctx;
  poll_ctx.deadline = deadline;

  // The first poll waits one full interval. With 5 s, it starts at 5 s; if it lasts until 17 s,
  // the next one starts at once and counts as the 15 s tick, so the one after is due at 20 s.
  auto last_tick = start;
  while (true) {
    auto now = timing.now();
    auto next_tick = AddClamped(last_tick, pollInterval);
    // Tested before the tick, so a sleep cut short at the deadline ends in the timeout, without a
    // last poll.
    if (now >= deadline) {
      return tlerror::Failf("polling timed out after {}", term::FormatDuration(pollDuration));
    }
    if (now < next_tick) {
      if (auto slept = timing.sleep(std::min(next_tick, deadline) - now); !slept) return slept;
      continue;
    }
    // Ticks missed while the last poll ran collapse into this one.
    last_tick = start + ((now - start) / interval) * interval;

    google::longrunning::GetOperationRequest req;
    req.set_name(opName);
    auto op = lroClient.Call<google::longrunning::Operation>("GetOperation", req, poll_ctx);
    if (!op) {
      writer.Print("Error getting operation status: {}\n", op.error().text());
      continue;
    }
    // An error result wins over done.
    if (op->has_error()) return tlerror::Failf("operation {} failed: {}", opName, op->error().message());
    if (op->done()) {
      writer.Print("Operation {} completed successfully\n", opName);
      // Runs after the success line is printed; its failure still makes the whole call fail.
      if (postCompletion) {
        if (auto r = postCompletion(); !r) {
          return std::unexpected(r.error().Wrap("error performing post-completion function"));
        }
      }
      return {};
    }
    if (op->has_metadata()) {
      google::protobuf::Struct meta;
      if (!op->metadata().UnpackTo(&meta)) {
        writer.Print("Warning: Failed to unmarshal operation metadata: {}\n",
                     StructUnpackError(op->metadata()));
        continue;
      }
      if (auto it = meta.fields().find("status_message"); it != meta.fields().end()) {
        writer.Print("Status: {}\n", it->second.has_string_value() ? it->second.string_value() : "");
      }
    }
  }
}

}  // namespace crud
