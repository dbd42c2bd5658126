#pragma once
// The `session` group: agent sessions of the Steward service. Each command builds its
// own client over the service's REST interface and sends one request; none uses the
// control-plane connection.
//
// The base URL is STEWARD_URL, else the build's default; it must be https unless it
// names a loopback host, because every request carries the user's bearer token.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "control_plane/pkg/tlerror/tlerror.h"
#include "generated/steward_client.h"
#include "pkg/cli/command.h"
#include "pkg/cmds/cmd_exec.h"

namespace cmds {

// The handle a session command holds.
struct StewardClient {
  std::unique_ptr<generated::ClientWithResponses> client;
  std::string scope;
};

// STEWARD_AUTH_PASSWORD when set and not empty, else the build's password (empty by
// default).
std::string stewardAuthPassword();
// "Basic <base64 of admin:password>, Bearer <token>"; without a password, the Basic
// part is left out. Never logged or printed.
tlerror::Result<std::string> stewardAuthorizationHeader(std::string_view bearer_token);
// The service's base URL: STEWARD_URL, else the build's default.
std::string stewardBaseURL();
tlerror::Result<StewardClient> NewStewardClient(std::string server_url, std::string scope,
                                                std::string_view bearer_token);

// --api-key; else the stored API key when there is no sign-in; else the signed-in
// user's ID token.
tlerror::Result<std::string> stewardBearerToken(cmdExec& exec);
tlerror::Result<StewardClient> createStewardClient(cmdExec& exec, std::string scope);

// One line of the event stream.
struct sessionEvent {
  std::int64_t timestamp = 0;  // milliseconds since the Unix epoch
  std::string type;
  std::string content;
  std::optional<int> index;
  std::optional<std::string> group;
};
tlerror::Result<sessionEvent> DecodeSessionEvent(std::string_view line);
// "2006-01-02 15:04:05" in the local time zone.
std::string FormatEventTime(std::int64_t unix_millis);

std::unique_ptr<cli::Command> NewSessionCmd(cmdExec& exec);
std::unique_ptr<cli::Command> NewGetSessionCmd(cmdExec& exec);
std::unique_ptr<cli::Command> NewListSessionsCmd(cmdExec& exec);
std::unique_ptr<cli::Command> NewCreateSessionCmd(cmdExec& exec);
std::unique_ptr<cli::Command> NewUpdateSessionCmd(cmdExec& exec);
std::unique_ptr<cli::Command> NewCancelSessionCmd(cmdExec& exec);
std::unique_ptr<cli::Command> NewDeleteSessionCmd(cmdExec& exec);
std::unique_ptr<cli::Command> NewSessionEventsCmd(cmdExec& exec);

}  // namespace cmds
