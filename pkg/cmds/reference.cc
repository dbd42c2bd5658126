/*
 * Builds the hidden command that writes Markdown pages for a command tree, and registers it with
 * the root. A run goes through three steps in a fixed order: make the output directory, generate
 * the pages into it, then post-process the files found there. The first failure ends the run with
 * a prefix naming the step.
 */
#include "pkg/cmds/reference.h"

#include <filesystem>
#include <string>
#include <vector>

#include "pkg/cmds/root.h"
#include "pkg/reference/files.h"
#include "pkg/reference/markdown.h"
#include "pkg/reference/postprocess.h"

namespace cmds {

std::unique_ptr<cli::Command> GenerateReferenceCommand(cli::Command& root,
                                                       std::function<std::chrono::year_month_day()> today) {
  // Calling an empty std::function throws, so a missing clock is replaced before it is captured.
  if (!today) today = reference::Today;
  auto cmd = cli::NewCommand("generate-reference", "Generates a markdown file for each tessctl command.");
  cmd->example = "tessctl generate-reference --output-dir ./docs/references/tessctl";
  cmd->args = cli::NoArgs;
  cmd->hidden = true;

  std::string* outputDir = cmd->PersistentFlags().String(
      "output-dir", "", "", "The directory where the generated references should be output.");
  // The name must match the flag defined just above; a mismatch is a programming mistake, so it is
  // not returned to the caller.
  if (auto r = cmd->MarkPersistentFlagRequired("output-dir"); !r) cli::Panic(r.error().text());

  // The root is held by reference and must outlive this command, which holds when the command is
  // part of that tree. outputDir is captured as a pointer because its value is only known after
  // parsing.
  cmd->run = [&root, outputDir, today](cli::Command&, const std::vector<std::string>&) -> tlerror::Result<void> {
    const std::filesystem::path dir = *outputDir;
    if (auto r = reference::MakeDirectories(dir, 0755); !r) {
      return std::unexpected(r.error().Wrap("error creating output directory"));
    }
    // The date is taken once per run, so all pages of a run get the same one.
    if (auto r = reference::GenMarkdownTree(root, dir, today()); !r) {
      return std::unexpected(r.error().Wrap("error generating markdown"));
    }
    if (auto r = reference::processMarkdownFiles(dir); !r) {
      return std::unexpected(r.error().Wrap("error post-processing markdown files"));
    }
    return {};
  };
  return cmd;
}

namespace {

// Row 51 of the root's commands, in both editions.
const bool kRegistered = [] {
  RegisterRootCommands(51, [](cmdExec&, cli::Command& root) { root.AddCommand(GenerateReferenceCommand(root)); });
  return true;
}();

}  // namespace

}  // namespace cmds
