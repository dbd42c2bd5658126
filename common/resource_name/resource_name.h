#pragma once
// The grammar of full resource names: "accounts/my-account/deployments/my-deployment"
// alternates collection words and IDs. Every name type in this directory is a thin
// record over ParseName and FormatName.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace resource_name {

struct parseOptions {
  // When set, an ID that is exactly "-" is taken as a wildcard.
  bool allowWildcards = false;
};

using ParseOption = std::function<void(parseOptions*)>;
using ParseOptions = std::vector<ParseOption>;

// The ID rule: 1 to 63 bytes of a-z, 0-9 and "-", not starting or ending with "-".
// The checks run in a fixed order and the first failing one names the error.
tlerror::Result<void> ValidateIdLegacy(std::string_view id);

// Checks `name` against the collection words and returns one ID per word. On failure
// the error says which part is wrong and no IDs are returned.
tlerror::Result<std::vector<std::string>> ParseName(std::string_view name,
                                                    const std::vector<std::string>& collections,
                                                    const ParseOptions& opts = {});

// Joins the words with their IDs; a missing ID is written "UNKNOWN", extra IDs are
// ignored. Nothing is checked.
std::string FormatName(const std::vector<std::string>& collections, const std::vector<std::string>& ids);

namespace internal {

// The same operations over the fixed word tables of the name types.
tlerror::Result<std::vector<std::string>> ParseName(std::string_view name,
                                                    std::span<const std::string_view> collections,
                                                    const ParseOptions& opts);
std::string FormatName(std::span<const std::string_view> collections, std::span<const std::string_view> ids);

}  // namespace internal

}  // namespace resource_name
