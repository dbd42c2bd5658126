#pragma once
// Following a long-running operation through google.longrunning.Operations until it
// is done, with progress lines on the command's output:
//
//   Polling for operation operations/42 completion (max duration: 1h0m0s)...
//   Status: copying weights
//   Operation operations/42 completed successfully
//
// The command context offers it as pollForOperationCompletion with its own lroClient
// and writer. The polls follow a ticker: the first one interval after the start; a poll
// that outlasts the interval is followed at once and missed ticks are dropped.
#include <chrono>
#include <functional>
#include <string>

#include "control_plane/client/service_client.h"
#include "control_plane/client/transport.h"
#include "control_plane/pkg/tlerror/tlerror.h"
#include "pkg/term/tabwriter.h"

namespace crud {

// Runs once the operation has succeeded; may be empty.
using postCompletionFunc = std::function<tlerror::Result<void>()>;

// Errors: "operation %s failed: %s", "polling timed out after %s",
// "error performing post-completion function: %w", "interrupted" (Ctrl-C).
// A failed GetOperation call or metadata that is not a google.protobuf.Struct only
// writes a line and the poll goes on. pollInterval must be positive.
tlerror::Result<void> PollForOperationCompletion(const client::CallContext& ctx,
                                                 const client::ServiceClient& lroClient,
                                                 term::TabWriter& writer, const std::string& opName,
                                                 std::chrono::nanoseconds pollDuration,
                                                 std::chrono::nanoseconds pollInterval,
                                                 const postCompletionFunc& postCompletion = {});

}  // namespace crud
