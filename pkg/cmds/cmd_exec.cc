#include "pkg/cmds/cmd_exec.h"

namespace cmds {

cmdExec::cmdExec(std::ostream& out) : writer(out, 0, 0, 2, ' ', term::TabWriter::kNone) {}

std::unique_ptr<cmdExec> NewCmdExec(std::ostream& out) { return std::make_unique<cmdExec>(out); }

// Replaced at link time by the session module's definition.
[[gnu::weak]] void cmdExec::PreRun(cli::Command&, const std::vector<std::string>&) {}

void cmdExec::PostRun(cli::Command&, const std::vector<std::string>&) { writer.Flush(); }

}  // namespace cmds
