/*
 * Checks a command's positional arguments and turns a mismatch into an error that names the
 * command or the counts. Some checks are plain functions; the count checks and MatchAll are
 * factories whose returned closure holds its limits or validators by value, so it can be stored on
 * a command and called later. Command::ValidateArgs hands them the words left over from flag
 * parsing, or the raw words when the command has flag parsing disabled.
 */
#include "pkg/cli/args.h"

#include <algorithm>

#include "pkg/cli/command.h"
#include "pkg/term/quote.h"

namespace cli {

tlerror::Result<void> NoArgs(const Command& cmd, const std::vector<std::string>& args) {
  if (!args.empty()) {
    return tlerror::Failf("unknown command {} for {}", term::Quote(args[0]), term::Quote(cmd.CommandPath()));
  }
  return {};
}

tlerror::Result<void> ArbitraryArgs(const Command&, const std::vector<std::string>&) { return {}; }

tlerror::Result<void> OnlyValidArgs(const Command& cmd, const std::vector<std::string>& args) {
  // An empty valid_args puts no limit on the arguments.
  if (cmd.valid_args.empty()) return {};
  std::vector<std::string> valid;
  for (const auto& v : cmd.valid_args) {
    // A candidate may carry a description after a tab.
    valid.push_back(v.substr(0, v.find('\t')));
  }
  for (const auto& a : args) {
    if (std::find(valid.begin(), valid.end(), a) == valid.end()) {
      // FindSuggestions is not const because it stores a default distance when none is set, hence
      // the cast on this error path.
      auto& mutable_cmd = const_cast<Command&>(cmd);
      return tlerror::Failf("invalid argument {} for {}{}", term::Quote(a), term::Quote(cmd.CommandPath()),
                            mutable_cmd.FindSuggestions(args[0]));
    }
  }
  return {};
}

PositionalArgs ExactArgs(int n) {
  return [n](const Command&, const std::vector<std::string>& args) -> tlerror::Result<void> {
    if (static_cast<int>(args.size()) != n) return tlerror::Failf("accepts {} arg(s), received {}", n, args.size());
    return {};
  };
}

PositionalArgs MaximumNArgs(int n) {
  return [n](const Command&, const std::vector<std::string>& args) -> tlerror::Result<void> {
    if (static_cast<int>(args.size()) > n) {
      return tlerror::Failf("accepts at most {} arg(s), received {}", n, args.size());
    }
    return {};
  };
}

PositionalArgs MinimumNArgs(int n) {
  return [n](const Command&, const std::vector<std::string>& args) -> tlerror::Result<void> {
    if (static_cast<int>(args.size()) < n) {
      return tlerror::Failf("requires at least {} arg(s), only received {}", n, args.size());
    }
    return {};
  };
}

PositionalArgs RangeArgs(int min, int max) {
  return [min, max](const Command&, const std::vector<std::string>& args) -> tlerror::Result<void> {
    int n = static_cast<int>(args.size());
    // Both ends count as inside: RangeArgs(1, 3) takes 1, 2 or 3 words and refuses 0 and 4.
    if (n < min || n > max) {
      return tlerror::Failf("accepts between {} and {} arg(s), received {}", min, max, n);
    }
    return {};
  };
}

PositionalArgs MatchAll(std::vector<PositionalArgs> validators) {
  return [validators = std::move(validators)](const Command& cmd,
                                              const std::vector<std::string>& args) -> tlerror::Result<void> {
    // With no validators the loop does nothing and the arguments pass.
    for (const auto& v : validators) {
      if (auto r = v(cmd, args); !r) return r;
    }
    return {};
  };
}

}  // namespace cli
