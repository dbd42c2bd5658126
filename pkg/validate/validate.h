#pragma once
// Positional-argument validators for resource commands. They run before the pre-run,
// so a malformed ID or name is refused before any settings are read or any request
// is built. Name validators take the name type of the command's resource:
//
//   cmd->args = validate::ResourceIdOrName<resource_name::DeploymentName>();
//   cmd->args = validate::ResourceId;
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "control_plane/pkg/tlerror/tlerror.h"
#include "pkg/cli/args.h"

namespace validate {

// Exactly one argument, a bare ID obeying the ID rule.
tlerror::Result<void> ResourceId(const cli::Command& cmd, const std::vector<std::string>& args);
// At most one argument; when given, a bare ID obeying the ID rule.
tlerror::Result<void> ResourceIdIfProvided(const cli::Command& cmd, const std::vector<std::string>& args);
// Exactly n arguments, each a bare ID.
cli::PositionalArgs ResourceIds(int n);

namespace internal {
// Parses one argument into a fresh record of the command's name type.
using NameParser = std::function<tlerror::Result<void>(std::string_view)>;

template <typename T>
NameParser ParserOf() {
  return [](std::string_view arg) { return T{}.ParseFrom(arg); };
}

cli::PositionalArgs ResourceName(NameParser parse);
cli::PositionalArgs ResourceIdOrName(NameParser parse);
cli::PositionalArgs ResourceIdOrNameIfProvided(NameParser parse);
}  // namespace internal

// Exactly one argument, a full name of kind T.
template <typename T>
cli::PositionalArgs ResourceName() {
  return internal::ResourceName(internal::ParserOf<T>());
}

// Exactly one argument: a bare ID if it has no "/", else a full name of kind T.
template <typename T>
cli::PositionalArgs ResourceIdOrName() {
  return internal::ResourceIdOrName(internal::ParserOf<T>());
}

// As ResourceIdOrName, but the argument may be left out.
template <typename T>
cli::PositionalArgs ResourceIdOrNameIfProvided() {
  return internal::ResourceIdOrNameIfProvided(internal::ParserOf<T>());
}

}  // namespace validate
