#pragma once
// whoami: the signed-in user's e-mail address, the account in use and, away from
// production, the gateway address.
#include <memory>

#include "pkg/cli/command.h"
#include "pkg/cmds/cmd_exec.h"

namespace cmds {

std::unique_ptr<cli::Command> NewWhoAmI(cmdExec& exec);

}  // namespace cmds
