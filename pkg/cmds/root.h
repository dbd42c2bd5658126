#pragma once
// Start-up: the root command with its global flags, the command tree, the shared
// output and list flags of the leaves, and the run of one command line.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pkg/cli/command.h"
#include "pkg/cli/io.h"
#include "pkg/cmds/cmd_exec.h"

namespace cmds {

// Values of the global flags --server, --account-id, --api-key, --profile and
// --act-as; empty when not given.
extern std::string Server;
extern std::string AccountID;
extern std::string ApiKey;
extern std::string Profile;
extern std::string ActAs;

// Runs one command line (the words after the program name) and gives the exit
// status. Errors are reported as "Failed to execute: ..." through the standard
// logger on the given error stream.
int RunCli(const std::vector<std::string>& args, cli::IO io);

// The root command with its global flags and every registered command, for exec.
std::unique_ptr<cli::Command> NewRootCmd(cmdExec& exec);

// Executes a command line on a finished tree and reports a failure.
int ExecuteRoot(cli::Command& root, const std::vector<std::string>& args, cli::IO io);

// The shared flag sets given to the leaves: the single-resource set to every leaf
// whose use is exactly get, create, update or delete, the list set to every leaf
// whose use is exactly list. Either may be null.
struct CRUDFlagSets {
  const cli::FlagSet* single_resource = nullptr;
  const cli::FlagSet* list = nullptr;
};
// Adds the sets below cmd: a command with sub-commands gets nothing itself; a flag
// that a leaf defines already is not added over it. The flags are shared objects.
void addCRUDFlags(cli::Command& cmd, const CRUDFlagSets& sets);
// The same with the registered sets.
void addCRUDFlags(cli::Command& cmd);

// ---- Start-up registrations (made by each module from a static initialiser) ----

// The sets that addCRUDFlags adds at start-up.
void RegisterCRUDFlagSets(std::function<CRUDFlagSets()> provider);
// The update check, run after the context is made and before the tree is built.
void RegisterUpdateCheck(std::function<void(cmdExec&)> check);
// Tests run start-up without the network: swaps the check, giving back the old one.
std::function<void(cmdExec&)> SwapUpdateCheckForTesting(std::function<void(cmdExec&)> check);
// Adds commands to the root. Rows follow the command table (1 version, 2 signin,
// ..., 34 the verb-first groups, ..., 56-70 the administrator groups); the root
// calls the adders in row order, and an adder decides by edition what it adds.
using RootCommandAdder = std::function<void(cmdExec& exec, cli::Command& root)>;
void RegisterRootCommands(int row, RootCommandAdder adder);

}  // namespace cmds
