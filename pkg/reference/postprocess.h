#pragma once
// The rewrites that turn the generated pages into the published reference: a
// level-1 title on every page, and "Flags" / "Global flags" instead of options.
#include <filesystem>
#include <string>
#include <string_view>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace reference {

// Runs the three processors below, in order, on every "*.md" entry of dir (that
// directory only), in lexical order of name; the first failure stops the run.
tlerror::Result<void> processMarkdownFiles(const std::filesystem::path& dir);

// In the first line, the first "##" becomes "#".
tlerror::Result<void> fixMarkdownHeadersProcessor(const std::filesystem::path& file);
// In every line, the first "Options inherited from parent commands" becomes "Global flags".
tlerror::Result<void> renameOptionsInheritedFromParentCommandsProcessor(const std::filesystem::path& file);
// A "### Options" heading line, with the blank lines after it, becomes "### Flags"
// and one line feed; the file is written only when that changed something.
tlerror::Result<void> renameOptionsToFlagsProcessor(const std::filesystem::path& file);

// The same rewrites on text.
std::string FixMarkdownHeaders(std::string_view text);
std::string RenameOptionsInheritedFromParentCommands(std::string_view text);
std::string RenameOptionsToFlags(std::string_view text);

}  // namespace reference
