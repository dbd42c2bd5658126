#pragma once
// The command context: one per process, created at start-up before the command
// tree and shared by reference with every command constructor.
#include <chrono>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/swr/cache.h"
#include "gateway/deployment_shape_version.pb.h"
#include "pkg/cli/command.h"
#include "pkg/crud/operation.h"
#include "pkg/term/tabwriter.h"

namespace cmds {

class cmdExec {
 public:
  explicit cmdExec(std::ostream& out);
  cmdExec(const cmdExec&) = delete;
  cmdExec& operator=(const cmdExec&) = delete;

  // The root command's persistent pre-run. Defined by the session module; without
  // it commands run with no pre-run.
  void PreRun(cli::Command& cmd, const std::vector<std::string>& args);
  // The root command's persistent post-run: flushes writer.
  void PostRun(cli::Command& cmd, const std::vector<std::string>& args);

  // Command output: tab-aligned, 2 blanks after each cell, on standard output.
  term::TabWriter writer;

  // Shape versions for the deployment printers; fetched through the Gateway client,
  // so it serves only once PreRun has connected.
  std::unique_ptr<swr::Cache<std::string, gateway::DeploymentShapeVersion>> deploymentShapeVersionCache;

  // Follows a long-running operation on the Operations client, writing progress lines.
  tlerror::Result<void> pollForOperationCompletion(const client::CallContext& ctx, const std::string& opName,
                                                   std::chrono::nanoseconds pollDuration,
                                                   std::chrono::nanoseconds pollInterval,
                                                   const crud::postCompletionFunc& postCompletion = {});

#include "pkg/cmds/cmd_exec_names.inc"
#include "pkg/cmds/cmd_exec_session.inc"
};

// A new context whose writer writes to out; nothing is read and nothing is opened.
std::unique_ptr<cmdExec> NewCmdExec(std::ostream& out);

}  // namespace cmds
