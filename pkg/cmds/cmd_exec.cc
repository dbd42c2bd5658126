/*
 * Sets up the context that commands share and supplies its version cache, operation polling and
 * final flush. Clients() is called only when a fetch or a poll runs, so building the context needs
 * no connection.
 */
#include "pkg/cmds/cmd_exec.h"

#include "pkg/cmds/session.h"

namespace cmds {

// The cache's fetch captures this, so the context must stay at one address; the class is not
// copyable.
cmdExec::cmdExec(std::ostream& out) : writer(out, 0, 0, 2, ' ', term::TabWriter::kNone) {
  // The fetch reads the client when it runs, not now: PreRun creates it later.
  deploymentShapeVersionCache = swr::NewCache<std::string, gateway::DeploymentShapeVersion>(
      [this](const client::CallContext& ctx, const std::string& name) {
        gateway::GetDeploymentShapeVersionRequest req;
        req.set_name(name);
        return Clients().client.Call<gateway::DeploymentShapeVersion>(req, ctx);
      });
}

// Progress goes to the shared writer, in order with the command's other output there.
tlerror::Result<void> cmdExec::pollForOperationCompletion(const client::CallContext& ctx,
                                                          const std::string& opName,
                                                          std::chrono::nanoseconds pollDuration,
                                                          std::chrono::nanoseconds pollInterval,
                                                          const crud::postCompletionFunc& postCompletion) {
  return crud::PollForOperationCompletion(ctx, Clients().lroClient, writer, opName, pollDuration, pollInterval,
                                          postCompletion);
}

std::unique_ptr<cmdExec> NewCmdExec(std::ostream& out) { return std::make_unique<cmdExec>(out); }

// Replaced at link time by the session module's definition.
[[gnu::weak]] void cmdExec::PreRun(cli::Command&, const std::vector<std::string>&) {}

// Pushes out whatever the writer still holds for alignment when the command ends.
void cmdExec::PostRun(cli::Command&, const std::vector<std::string>&) { writer.Flush(); }

}  // namespace cmds
