#pragma once
// Positional-argument validators. They run before any hook of the command.
#include <functional>
#include <string>
#include <vector>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace cli {

class Command;

using PositionalArgs = std::function<tlerror::Result<void>(const Command&, const std::vector<std::string>&)>;

// "unknown command %q for %q" for the first argument.
tlerror::Result<void> NoArgs(const Command& cmd, const std::vector<std::string>& args);
tlerror::Result<void> ArbitraryArgs(const Command& cmd, const std::vector<std::string>& args);
// Every argument must be one of the command's valid_args:
// "invalid argument %q for %q" (with suggestions).
tlerror::Result<void> OnlyValidArgs(const Command& cmd, const std::vector<std::string>& args);

// "accepts %d arg(s), received %d"
PositionalArgs ExactArgs(int n);
// "accepts at most %d arg(s), received %d"
PositionalArgs MaximumNArgs(int n);
// "requires at least %d arg(s), only received %d"
PositionalArgs MinimumNArgs(int n);
// "accepts between %d and %d arg(s), received %d"
PositionalArgs RangeArgs(int min, int max);
// All validators in order; the first error wins.
PositionalArgs MatchAll(std::vector<PositionalArgs> validators);

}  // namespace cli
