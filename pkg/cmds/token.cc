/*
 * Adds a hidden command that fetches the ID token through exec and writes it out, bare or wrapped
 * in a JSON credential. The parsed --format value and the run closure share one object, so the
 * closure sees what parsing stored. Output is flushed before the command returns.
 */
#include "pkg/cmds/token.h"

#include <nlohmann/json.hpp>
#include <ostream>

#include "pkg/cmds/root.h"

namespace cmds {

tlerror::Result<void> TokenOutputFormat::Set(std::string_view v) {
  // An unknown word fails before value_ is touched, so the earlier choice stays.
  if (v != "plain" && v != "kubectl") return tlerror::Fail("must be one of \"plain\" or \"kubectl\"");
  value_ = std::string(v);
  return {};
}

std::string ExecCredentialJSON(std::string_view token) {
  // ordered_json keeps the members in the order the plugin interface lists them.
  nlohmann::ordered_json doc = {
      {"kind", "ExecCredential"},
      {"apiVersion", "client.authentication.k8s.io/v1beta1"},
      {"spec", {{"interactive", false}}},
      {"status", {{"expirationTimestamp", nullptr}, {"token", std::string(token)}}},
  };
  return doc.dump() + "\n";
}

std::unique_ptr<cli::Command> NewTokenCmd(cmdExec& exec) {
  auto cmd = cli::NewCommand("token", "Print auth token");
  cmd->long_help =
      "Print the token in kubectl's format to authorize with Tessaline clusters. Triggers re-authorization "
      "if "
      "necessary";
  cmd->example = "tessctl token";
  cmd->hidden = true;
  cmd->args = cli::NoArgs;
  auto format = std::make_shared<TokenOutputFormat>();
  cmd->Flags().Var(format, "format", "f", "Output format: plain, kubectl");
  // exec is held by reference and must outlive the command, while the copied pointer keeps format
  // alive.
  cmd->run = [&exec, format](cli::Command& c, const std::vector<std::string>&) -> tlerror::Result<void> {
    auto token = exec.getIDToken();
    if (!token) return std::unexpected(token.error());
    std::ostream& out = c.OutOrStdout();
    if (format->String() == "kubectl") {
      out << ExecCredentialJSON(*token);
      out.flush();
      // Buffered bytes may fail only when flushed, so the stream is tested after flush().
      if (!out) return tlerror::Fail("could not write the ExecCredential: write error on standard output");
      return {};
    }
    // No line end follows, so a pipe receives the token's bytes alone.
    out << *token;
    out.flush();
    return {};
  };
  return cmd;
}

namespace {

const bool kRegistered = [] {
  RegisterRootCommands(3, [](cmdExec& exec, cli::Command& root) { root.AddCommand(NewTokenCmd(exec)); });
  return true;
}();

}  // namespace

}  // namespace cmds
