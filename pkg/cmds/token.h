#pragma once
// token: the signed-in user's current ID token, bare or as the credential document
// of a Kubernetes client's exec plugin.
#include <memory>
#include <string>
#include <string_view>

#include "control_plane/pkg/tlerror/tlerror.h"
#include "pkg/cli/command.h"
#include "pkg/cli/value.h"
#include "pkg/cmds/cmd_exec.h"

namespace cmds {

// The --format value of token: "plain" or "kubectl", case-sensitive.
class TokenOutputFormat : public cli::Value {
 public:
  std::string String() const override { return value_; }
  tlerror::Result<void> Set(std::string_view v) override;
  std::string Type() const override { return "TokenOutputFormat"; }

 private:
  std::string value_ = "plain";
};

// The one-line ExecCredential document (client.authentication.k8s.io/v1beta1), with
// its line end.
std::string ExecCredentialJSON(std::string_view token);

std::unique_ptr<cli::Command> NewTokenCmd(cmdExec& exec);

}  // namespace cmds
