#pragma once
// A small command tree for the page tests: a root that drops its footer, a group
// with a persistent flag, leaves with local and hidden flags, and commands that get
// no page (hidden, deprecated, a help topic, a group of hidden commands only).
#include <memory>
#include <string>
#include <vector>

#include "pkg/cli/command.h"

namespace reference::testing {

inline tlerror::Result<void> Noop(cli::Command&, const std::vector<std::string>&) { return {}; }

inline std::unique_ptr<cli::Command> DemoTree() {
  auto root = cli::NewCommand("demo", "The demo tool.");
  root->long_help = "The demo tool.\n\nStart with\n\n    demo widget list\n";
  root->disable_auto_gen_tag = true;
  root->PersistentFlags().String("profile", "p", "", "Profile to use.");
  root->PersistentFlags().String("server", "s", "", "Server address.");
  (void)root->PersistentFlags().MarkHidden("server");

  auto version = cli::NewCommand("version", "Prints the version.");
  version->run = Noop;
  root->AddCommand(std::move(version));

  cli::Command& widget = root->AddCommand(cli::NewCommand("widget", "Manages widgets."));
  widget.aliases = {"widgets"};
  widget.PersistentFlags().String("region", "", "", "Region of the widgets.");

  auto get = cli::NewCommand("get <widget-id>", "Gets a widget.");
  get->long_help = "Gets a widget by its ID.";
  get->example = "demo widget get w1\ndemo widget get w1 -o json";
  get->args = cli::ExactArgs(1);
  get->run = Noop;
  get->Flags().String("output", "o", "text", "Output `format`: text or json.");
  get->Flags().Bool("dry-run", "", false, "Print the request instead of sending it.");
  get->Flags().Int32("retries", "", 3, "Number of retries.");
  get->Flags().Bool("debug", "", false, "Print debugging output.");
  (void)get->Flags().MarkHidden("debug");
  widget.AddCommand(std::move(get));

  auto list = cli::NewCommand("list", "Lists widgets.");
  list->run = Noop;
  widget.AddCommand(std::move(list));

  auto purge = cli::NewCommand("purge", "Purges widgets.");
  purge->run = Noop;
  purge->hidden = true;
  widget.AddCommand(std::move(purge));

  auto legacy = cli::NewCommand("legacy", "The old way.");
  legacy->run = Noop;
  legacy->deprecated = "use widget instead";
  root->AddCommand(std::move(legacy));

  // A group whose commands are all hidden.
  cli::Command& attic = root->AddCommand(cli::NewCommand("attic", "Old things."));
  auto box = cli::NewCommand("box", "A box.");
  box->run = Noop;
  box->hidden = true;
  attic.AddCommand(std::move(box));

  // Neither runnable nor a group.
  root->AddCommand(cli::NewCommand("topic", "About widgets."));
  return root;
}

}  // namespace reference::testing
