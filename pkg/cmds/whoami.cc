/*
 * Adds a command that looks up the signed-in user's e-mail and prints it with the account ID, plus
 * the gateway address when that differs from the production one.
 */
#include "pkg/cmds/whoami.h"

#include <ostream>

#include "pkg/cmds/root.h"
#include "pkg/cmds/settings.h"
#include "pkg/cmds/signin.h"

namespace cmds {

std::unique_ptr<cli::Command> NewWhoAmI(cmdExec& exec) {
  auto cmd = cli::NewCommand("whoami", "Shows the currently authenticated user");
  cmd->example = "tessctl whoami";
  cmd->args = cli::NoArgs;
  // Settings are read through exec at run time, so exec must outlive the command.
  cmd->run = [&exec](cli::Command& c, const std::vector<std::string>&) -> tlerror::Result<void> {
    // Looked up before anything is written, so a failure leaves no partial output.
    auto email = getEmail(exec);
    if (!email) return std::unexpected(email.error().Wrap("error getting email"));
    std::ostream& out = c.OutOrStdout();
    out << fmt::format("Signed in as: {}\n", *email);
    out << fmt::format("Account ID: {}\n", exec.settings.AccountId);
    if (exec.settings.ServerAddr != ProductionGatewayAddress()) {
      out << fmt::format("Server Address: {}\n", exec.settings.ServerAddr);
    }
    out.flush();
    return {};
  };
  return cmd;
}

namespace {

const bool kRegistered = [] {
  RegisterRootCommands(4, [](cmdExec& exec, cli::Command& root) { root.AddCommand(NewWhoAmI(exec)); });
  return true;
}();

}  // namespace

}  // namespace cmds
