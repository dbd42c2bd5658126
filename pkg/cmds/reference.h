#pragma once
// generate-reference: writes the Markdown reference of the whole command tree.
#include <chrono>
#include <functional>
#include <memory>

#include "pkg/cli/command.h"

namespace cmds {

// The hidden generate-reference command. It documents the tree under root, which
// adds it to itself; today gives the date of the pages' footers.
std::unique_ptr<cli::Command> GenerateReferenceCommand(cli::Command& root,
                                                       std::function<std::chrono::year_month_day()> today = {});

}  // namespace cmds
