/*
 * Assembles the command-line tool and runs one command line. Modules first register their
 * commands, shared flags and update check in a single registry, from static initialisers. RunCli
 * then makes the context, runs the check, builds the root, adds the shared flags and executes. The
 * flags come after the tree because addCRUDFlags walks the finished commands. The global flag
 * values are plain strings that the root's persistent flags write into.
 */
#include "pkg/cmds/root.h"

#include <algorithm>
#include <map>

#include "build_config.h"
#include "pkg/consts/consts.h"
#include "pkg/term/logger.h"

namespace cmds {

std::string Server;
std::string AccountID;
std::string ApiKey;
std::string Profile;
std::string ActAs;

namespace {

// Either function may be left unregistered and is tested before it is called. The multimap gives
// the adders in row order and lets several share a row, in the order they were registered.
struct Registry {
  std::function<CRUDFlagSets()> crud;
  std::function<void(cmdExec&)> update_check;
  std::multimap<int, RootCommandAdder> adders;
};

// Built on first use, so registrations from static initialisers work whatever order the files are
// initialised in. It is not deleted, so it stays valid until the process ends.
Registry& Reg() {
  static Registry* r = new Registry;
  return *r;
}

// Hands over the flag objects themselves, not copies, so a value parsed on one leaf lands in the
// variable that the owner of the set reads.
void AddSet(cli::Command& cmd, const cli::FlagSet& set) {
  for (const auto& f : set.Flags()) {
    if (!cmd.Flags().Lookup(f->name)) cmd.Flags().AddFlag(f);
  }
}

}  // namespace

void RegisterCRUDFlagSets(std::function<CRUDFlagSets()> provider) { Reg().crud = std::move(provider); }
void RegisterUpdateCheck(std::function<void(cmdExec&)> check) { Reg().update_check = std::move(check); }
std::function<void(cmdExec&)> SwapUpdateCheckForTesting(std::function<void(cmdExec&)> check) {
  // After the swap the parameter holds the former check, which the caller passes back in to
  // restore it.
  std::swap(Reg().update_check, check);
  return check;
}
void RegisterRootCommands(int row, RootCommandAdder adder) { Reg().adders.emplace(row, std::move(adder)); }

std::unique_ptr<cli::Command> NewRootCmd(cmdExec& exec) {
  auto root = cli::NewCommand("tessctl", "The Tessaline command-line tool.");
  root->long_help = "The Tessaline command-line tool.\n\nSign into Tessaline using\n\n    tessctl signin\n";
  // The entry point reports errors itself.
  root->silence_errors = true;
  root->silence_usage = true;
  root->disable_auto_gen_tag = true;
  // The hooks hold exec by reference, so the context must outlive the tree.
  root->persistent_pre_run = [&exec](cli::Command& cmd, const std::vector<std::string>& args) -> tlerror::Result<void> {
    exec.PreRun(cmd, args);
    return {};
  };
  root->persistent_post_run = [&exec](cli::Command& cmd,
                                      const std::vector<std::string>& args) -> tlerror::Result<void> {
    exec.PostRun(cmd, args);
    return {};
  };

  cli::FlagSet& pf = root->PersistentFlags();
  pf.StringVar(&Server, "server", "s", "",
               std::string("hostname:port of the Tessaline control plane. If not specified, reads from "
                           "~/.tessaline/settings.ini or falls back to ") +
                   TESSCTL_BUILD_PRODUCTION_GATEWAY);
  pf.StringVar(&AccountID, "account-id", "a", "",
               "The Tessaline account ID to act in. If not specified, reads from ~/.tessaline/settings.ini.");
  pf.StringVar(&ApiKey, "api-key", "", "", "An API key used to authenticate with Tessaline.");
  pf.StringVar(&Profile, "profile", "p", "", "tessaline auth and settings profile to use.");
  (void)pf.MarkHidden("server");
  // In other editions the flag is not defined at all, so --act-as fails as an unknown flag.
  if (consts::IsAdmin()) {
    pf.StringVar(&ActAs, "act-as", "i", "", "The email address of the user to impersonate.");
  }

  // Row 49 is added before row 51, however their files were initialised.
  for (auto& [row, add] : Reg().adders) add(exec, *root);
  return root;
}

void addCRUDFlags(cli::Command& cmd, const CRUDFlagSets& sets) {
  if (cmd.HasSubCommands()) {
    for (cli::Command* sub : cmd.Commands()) addCRUDFlags(*sub, sets);
    return;
  }
  // The whole use string is compared, so "get-metrics" and "get <id>" get no shared flags.
  const std::string& word = cmd.use;
  if (word == "list") {
    if (sets.list) AddSet(cmd, *sets.list);
  } else if (word == "get" || word == "create" || word == "update" || word == "delete") {
    if (sets.single_resource) AddSet(cmd, *sets.single_resource);
  }
}

void addCRUDFlags(cli::Command& cmd) {
  // Without a provider both sets stay null and the walk adds nothing.
  CRUDFlagSets sets;
  if (Reg().crud) sets = Reg().crud();
  addCRUDFlags(cmd, sets);
}

int ExecuteRoot(cli::Command& root, const std::vector<std::string>& args, cli::IO io) {
  auto r = root.ExecuteE(args, io);
  if (!r) {
    term::StdLogger().Printf("Failed to execute: {}", r.error().text());
    return 1;
  }
  return 0;
}

int RunCli(const std::vector<std::string>& args, cli::IO io) {
  // The standard logger writes to this run's error stream until the run ends.
  term::Logger& log = term::StdLogger();
  std::ostream* previous = log.Output();
  log.SetOutput(&io.err);
  // Puts the former stream back on every way out of RunCli; otherwise the logger would keep a
  // pointer to a stream that the caller may destroy.
  struct Restore {
    term::Logger& log;
    std::ostream* previous;
    ~Restore() { log.SetOutput(previous); }
  } restore{log, previous};

  // Made first, since both the update check and the hooks of the root need it.
  std::unique_ptr<cmdExec> exec = NewCmdExec(io.out);
  if (Reg().update_check) Reg().update_check(*exec);
  std::unique_ptr<cli::Command> root = NewRootCmd(*exec);
  addCRUDFlags(*root);
  int status = ExecuteRoot(*root, args, io);
  // The process ends right after; the context and tree are left for the exit.
  (void)exec.release();
  (void)root.release();
  return status;
}

}  // namespace cmds
