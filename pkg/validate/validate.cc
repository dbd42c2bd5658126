/*
 * Checks positional arguments in a fixed order: first their count, then the form of each one.
 * Commands that take an ID or a name are routed by the presence of a slash, to the ID rule or to
 * the parser for the resource's name type. The functions in the internal namespace receive that
 * parser as a plain function object, so the templates in the header stay thin and the logic is
 * compiled once here.
 */
#include "pkg/validate/validate.h"

#include <fmt/format.h>

#include "common/resource_name/resource_name.h"

namespace validate {

namespace {

tlerror::Result<void> CheckCount(const cli::Command& cmd, const std::vector<std::string>& args) {
  static const cli::PositionalArgs kExactlyOne = cli::ExactArgs(1);
  return kExactlyOne(cmd, args);
}

tlerror::Result<void> CheckAtMostOne(const cli::Command& cmd, const std::vector<std::string>& args) {
  static const cli::PositionalArgs kAtMostOne = cli::MaximumNArgs(1);
  return kAtMostOne(cmd, args);
}

bool HasSlash(std::string_view arg) { return arg.find('/') != std::string_view::npos; }

tlerror::Result<void> ParseArg(const internal::NameParser& parse, std::string_view arg) {
  return tlerror::WrapErr(parse(arg), "error parsing name");
}

// A bare ID gets the ID rule's own message; anything with a slash must be a full name.
tlerror::Result<void> IdOrName(const internal::NameParser& parse, std::string_view arg) {
  // An empty argument has no slash, so it is judged as an ID and gets that rule's message about
  // length.
  if (!HasSlash(arg)) return resource_name::ValidateIdLegacy(arg);
  return ParseArg(parse, arg);
}

}  // namespace

tlerror::Result<void> ResourceId(const cli::Command& cmd, const std::vector<std::string>& args) {
  // The count has to pass before args[0] is read; with no arguments that element does not exist.
  if (auto r = CheckCount(cmd, args); !r) return r;
  return resource_name::ValidateIdLegacy(args[0]);
}

tlerror::Result<void> ResourceIdIfProvided(const cli::Command& cmd, const std::vector<std::string>& args) {
  if (auto r = CheckAtMostOne(cmd, args); !r) return r;
  // Leaving the argument out is valid, and returning here also keeps args[0] from being read on an
  // empty list.
  if (args.empty()) return {};
  return resource_name::ValidateIdLegacy(args[0]);
}

cli::PositionalArgs ResourceIds(int n) {
  return [n, exact = cli::ExactArgs(n)](const cli::Command& cmd,
                                        const std::vector<std::string>& args) -> tlerror::Result<void> {
    if (auto r = exact(cmd, args); !r) return r;
    for (std::size_t i = 0; i < args.size(); ++i) {
      // Stops at the first bad ID, so later ones go unreported. The index in the message counts
      // from 0: a bad second argument is args[1].
      if (auto r = resource_name::ValidateIdLegacy(args[i]); !r) {
        return std::unexpected(r.error().Wrap(fmt::format("args[{}] is not a valid resource ID", i)));
      }
    }
    return {};
  };
}

namespace internal {

cli::PositionalArgs ResourceName(NameParser parse) {
  // The parser is moved into the closure, which therefore owns it and can outlive this call.
  return [parse = std::move(parse)](const cli::Command& cmd,
                                    const std::vector<std::string>& args) -> tlerror::Result<void> {
    if (auto r = CheckCount(cmd, args); !r) return r;
    return ParseArg(parse, args[0]);
  };
}

cli::PositionalArgs ResourceIdOrName(NameParser parse) {
  return [parse = std::move(parse)](const cli::Command& cmd,
                                    const std::vector<std::string>& args) -> tlerror::Result<void> {
    if (auto r = CheckCount(cmd, args); !r) return r;
    return IdOrName(parse, args[0]);
  };
}

cli::PositionalArgs ResourceIdOrNameIfProvided(NameParser parse) {
  return [parse = std::move(parse)](const cli::Command& cmd,
                                    const std::vector<std::string>& args) -> tlerror::Result<void> {
    if (auto r = CheckAtMostOne(cmd, args); !r) return r;
    if (args.empty()) return {};
    return IdOrName(parse, args[0]);
  };
}

}  // namespace internal

}  // namespace validate
