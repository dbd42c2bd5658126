#pragma once
// The session of one run: the configuration directory of the chosen profile, the
// connection to the control plane with its call path (credentials, then retries, then
// the channel) and the three clients on it.
//
// Calling a method with credentials and retries:
//
//   gateway::GetDeploymentRequest req;
//   req.set_name(name);
//   auto dep = exec.Clients().client.Call<gateway::Deployment>(req);
#include <grpcpp/grpcpp.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control_plane/client/retry.h"
#include "control_plane/client/service_client.h"
#include "control_plane/client/transport.h"
#include "control_plane/pkg/tlerror/tlerror.h"
#include "pkg/cmds/auth_config.h"
#include "pkg/cmds/cmd_exec.h"
#include "pkg/cmds/credentials.h"
#include "pkg/cmds/credentials_oauth.h"
#include "pkg/cmds/settings.h"

namespace cmds {

class Connection {
 public:
  // `channel` is null for the stand-in that exists before the first PreRun.
  Connection(std::shared_ptr<grpc::Channel> channel, std::shared_ptr<client::Transport> transport);

  std::shared_ptr<grpc::Channel> channel;
  // The whole call path; the clients call through it.
  std::shared_ptr<client::Transport> transport;
  client::ServiceClient client;       // gateway.Gateway
  client::ServiceClient adminClient;  // admingateway.AdminGateway (both editions)
  client::ServiceClient lroClient;    // google.longrunning.Operations
};

// The pieces of a session that are not plain records.
class SessionState {
 public:
  SessionState();

  // Makes preRunOnce run once per process.
  std::once_flag once;
  std::optional<tlerror::Error> once_error;

  // Serialises getIDToken: renewal, the update of authConfig and the save.
  std::mutex token_mu;

  // The connection of the last PreRun; earlier ones stay open until the process ends.
  std::shared_ptr<Connection> connection;
  std::vector<std::shared_ptr<Connection>> earlier;

  // Seams for tests; the defaults are the process's own.
  std::function<tlerror::Result<std::string>()> home_dir;
  TokenSource::Now token_clock;
  client::RetryPolicy retry_policy;
  client::RetryClock retry_clock;
  // Chooses among several accounts for findDefaultAccountID: the chosen ID, or
  // nullopt for "<None>". Unset: no choice is made.
  std::function<tlerror::Result<std::optional<std::string>>(const std::vector<std::string>& account_ids)>
      select_account;
};

// The home directory: $HOME, else the user database; "$HOME is not defined" otherwise.
tlerror::Result<std::string> UserHomeDir();

// The configuration directory: <home>/.tessaline, or <home>/.tessaline/profiles/<profile>.
// Profile names become one path segment: "", ".", ".." and names with "/" (or NUL)
// are refused.
tlerror::Result<std::string> ConfigDir(const std::string& home, std::string_view profile);
tlerror::Result<void> ValidateProfileName(std::string_view profile);

// "tessctl/1.7.14", "tessctl-admin/1.7.14", or the bare name without a version.
std::string UserAgent(bool admin, std::string_view version);

// The non-production notice goes out for text output of any command but token.
bool ShowNonProdNotice(std::string_view server_addr, std::string_view command_use, std::string_view output);

// Opens the connection (lazily: nothing is sent until the first call) with the call
// path credentials -> retries -> channel.
tlerror::Result<std::shared_ptr<Connection>> Connect(cmdExec& exec);

}  // namespace cmds
