#pragma once
// The list flags, shared by every list command: paging, filter, order, output and,
// in the administrator edition, --show-internal.
#include <cstdint>
#include <string>

#include "pkg/cli/flag.h"

namespace list {

extern bool noPaginate;
extern int32_t pageSize;
extern std::string pageToken;
// A command may set its own default filter and order before it calls the runner.
extern std::string Filter;
extern std::string OrderBy;
// Any letter case of "json" selects the JSON array; anything else the table.
extern std::string output;
extern bool showInternal;

// The set named "list" holding the flags above.
cli::FlagSet& FlagSet();

}  // namespace list
