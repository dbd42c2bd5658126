// tessctl with stand-ins for the job commands that carry resource-ID completions, so
// that completion runs through the real root, pre-run and session before those
// commands exist. The stand-ins register nothing: the start-up walk of the tree
// attaches the completions, in the noun-first and the verb-first groups alike.
#include <string>
#include <vector>

#include "pkg/cli/io.h"
#include "pkg/cmds/root.h"
#include "pkg/term/exit.h"

namespace {

// A pair such as {"model", "m"} can be typed as --model or -m; an empty second string leaves only
// the long name.
struct Leaf {
  std::string verb;
  std::vector<std::pair<std::string, std::string>> flags;  // name, shorthand
};

struct Group {
  std::string word;
  std::vector<std::string> aliases;
  std::vector<Leaf> leaves;
};

// The list is built on the first call, so it is ready whenever a registration callback asks for
// it, whatever the order in which static objects are initialised.
const std::vector<Group>& Groups() {
  static const std::vector<Group> groups = {
      {"batch-inference-job",
       {"bij"},
       {{"create", {{"model", "m"}, {"input-dataset-id", "d"}}}, {"get", {}}}},
      {"dpo-job",
       {"dpo-jobs"},
       {{"create", {{"base-model", ""}, {"dataset", ""}, {"evaluation-dataset", ""}, {"source-job", ""}}},
        {"get", {}}}},
      {"eagle-training-job",
       {"etj"},
       {{"create", {{"input-draft-model", ""}, {"base-model", ""}, {"dataset", ""}}}}},
      {"rlor-trainer-job",
       {"rlor"},
       {{"create", {{"base-model", ""}, {"dataset", ""}, {"evaluation-dataset", ""}}}, {"get", {}}}},
      {"supervised-fine-tuning-job",
       {"sftj"},
       {{"create", {{"base-model", ""}, {"dataset", ""}, {"evaluation-dataset", ""}, {"source-job", ""}}}}},
  };
  return groups;
}

// Makes one command for either form of the tree. In the noun-first form it is named by its verb,
// as in "dpo-job get"; in the verb-first form the group's word replaces that name, as in "get
// dpo-job". The description stays the same in both.
std::unique_ptr<cli::Command> NewLeaf(const Group& g, const Leaf& l, bool nounFirst) {
  auto cmd = cli::NewCommand(l.verb, "Stand-in: " + l.verb + " " + g.word);
  for (const auto& [name, shorthand] : l.flags) cmd->Flags().String(name, shorthand, "", "Stand-in flag.");
  cmd->run = [](cli::Command& c, const std::vector<std::string>&) -> tlerror::Result<void> {
    c.OutOrStdout() << "stand-in\n";
    return {};
  };
  if (!nounFirst) cmd->use = g.word;
  return cmd;
}

// The value is of no interest: initialising it runs the lambda, which registers both callbacks
// before main calls RunCli.
const bool kRegistered = [] {
  cmds::RegisterRootCommands(28, [](cmds::cmdExec&, cli::Command& root) {
    for (const Group& g : Groups()) {
      auto group = cli::NewCommand(g.word, "Stand-in group " + g.word);
      group->aliases = g.aliases;
      for (const Leaf& l : g.leaves) group->AddCommand(NewLeaf(g, l, true));
      // The root takes ownership here and group is left empty, so the leaves have to be added
      // first.
      root.AddCommand(std::move(group));
    }
  });
  cmds::RegisterRootCommands(34, [](cmds::cmdExec&, cli::Command& root) {
    auto get = cli::NewCommand("get", "Stand-in verb-first group");
    get->hidden = true;
    for (const Group& g : Groups()) {
      for (const Leaf& l : g.leaves) {
        // Groups without a "get" leaf, such as eagle-training-job, get no verb-first command.
        if (l.verb == "get") get->AddCommand(NewLeaf(g, l, false));
      }
    }
    root.AddCommand(std::move(get));
  });
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  // Skips the program name; with an argc of 0 the range is empty and does not start past its end.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  term::Exit(cmds::RunCli(args, cli::StdIO()));
}
