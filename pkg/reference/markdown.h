#pragma once
// Markdown pages of a command tree: one page per listed command, named after its
// command path ("tessctl deployment get" -> tessctl_deployment_get.md), linked to
// its parent and sub-commands, each ending with a dated footer unless the command
// turns the footer off for itself.
#include <chrono>
#include <filesystem>
#include <string>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace cli {
class Command;
}

namespace reference {

// The footer's form of a date: "5-Mar-2024".
std::string FooterDate(std::chrono::year_month_day date);
// Today in the local time zone.
std::chrono::year_month_day Today();

// The page of one command; date is the footer's.
std::string GenMarkdown(cli::Command& cmd, std::chrono::year_month_day date);

// Writes the page of cmd and of every listed command below it into dir, replacing
// pages of the same names. dir must exist.
tlerror::Result<void> GenMarkdownTree(cli::Command& cmd, const std::filesystem::path& dir,
                                      std::chrono::year_month_day date);

}  // namespace reference
