#pragma once
// Ending the process: whatever is buffered on the standard streams is written
// first, then the process ends at once, without running static destructors or
// library tear-down (threads of the RPC and HTTP clients may still be running).

namespace term {

// Flushes standard output and standard error (C and C++ streams) and ends the
// process with the status.
[[noreturn]] void Exit(int status);

}  // namespace term
