#pragma once
// Sign-in: the browser flow (hosted login pages, a callback on this machine, the code
// exchange with PKCE), the device flow for machines without a browser, and the
// default account. Also the e-mail address of the signed-in user for whoami.
#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "control_plane/pkg/tlerror/tlerror.h"
#include "pkg/cli/command.h"
#include "pkg/cmds/auth_config.h"
#include "pkg/cmds/cmd_exec.h"
#include "pkg/cmds/credentials_oauth.h"
#include "pkg/httpc/httpc.h"

namespace cmds {

// The hosted login pages send the browser back here.
inline constexpr int kCallbackPort = 18000;

std::unique_ptr<cli::Command> NewSignInCmd(cmdExec& exec);

// Signs in (browser, else device flow) and gives the new token source; sets
// AccountId (only when accountId is given), IssuerUrl, ClientId and CognitoDomain.
tlerror::Result<std::shared_ptr<TokenSource>> signin(cmdExec& exec, const std::string& accountId,
                                                     std::ostream& out);

// The hosted login's logout entry, which lets the user sign in afresh and then sends
// the browser to redirectURL with the code and state. codeChallenge is the PKCE S256
// challenge of the code exchange.
tlerror::Result<std::string> logoutURL(const authConfig& a, std::string_view redirectURL,
                                       std::string_view state, std::string_view codeChallenge);

// PKCE (S256): a fresh verifier and its challenge.
struct Pkce {
  std::string verifier;
  std::string challenge;
};
Pkce NewPkce();
std::string PkceChallenge(std::string_view verifier);
// 128 random bits in hex, for the callback's state.
std::string NewState();

// What the callback handed over: the authorization code, or why there is none.
struct CallbackResult {
  std::string code;
  std::optional<tlerror::Error> error;
};

// The loopback server that receives the browser's return from the hosted login. Only
// the first request on "/" counts; later ones get an empty page and change nothing.
// Any other path answers 404.
class CallbackServer {
 public:
  // Listens on 127.0.0.1:port (0: a free port); "error listening on port %d: %w".
  static tlerror::Result<std::unique_ptr<CallbackServer>> Listen(int port, std::string expectedState);
  ~CallbackServer();
  CallbackServer(const CallbackServer&) = delete;
  CallbackServer& operator=(const CallbackServer&) = delete;

  int port() const { return port_; }
  // Blocks until the first request on "/" was answered.
  CallbackResult Wait();
  // Stops listening; requests still being answered finish on their own.
  tlerror::Result<void> Close();

  // What the connections share with the waiting command.
  struct State;

 private:
  CallbackServer() = default;
  void Serve();
  int port_ = 0;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::shared_ptr<State> state_;
  std::unique_ptr<std::thread> thread_;
};

// Opens url in the user's browser with xdg-open; fails when there is none or it fails.
tlerror::Result<void> OpenBrowser(const std::string& url);

// ---- The device flow ----

struct InitializeDeviceAuthenticationResponse {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::string verification_uri_complete;
  long long interval = 0;
  long long expires_in = 0;
};

struct DeviceAuthenticationTokenResponse {
  std::string id_token;
  std::string refresh_token;
  long long expires_in = 0;
};

using Sleeper = std::function<void(std::chrono::seconds)>;

// The device-authorization endpoint: TESSCTL_DEVICE_AUTH_URL, else the built-in one.
std::string DeviceAuthURL();

tlerror::Result<InitializeDeviceAuthenticationResponse> initializeDeviceAuthentication(
    std::string_view clientId, std::string_view poolId, std::string_view cognitoDomain,
    std::string_view endpoint);

// Polls until the user confirmed, refused, or the code expired. Only pending answers
// wait (slow_down adds 5 s to the interval); send failures and unexpected statuses
// draw on totalRetryCount and are retried at once.
tlerror::Result<DeviceAuthenticationTokenResponse> pollForToken(const httpc::Request& req,
                                                                long long intervalSeconds,
                                                                long long timeoutSeconds, int totalRetryCount,
                                                                const Sleeper& sleep);

tlerror::Result<DeviceAuthenticationTokenResponse> authenticateDevice(std::string_view clientId,
                                                                      std::string_view poolId,
                                                                      std::string_view cognitoDomain,
                                                                      std::ostream& out,
                                                                      const Sleeper& sleep);

tlerror::Result<std::shared_ptr<TokenSource>> deviceAuthLogin(cmdExec& exec, std::ostream& out);

// ---- Identity ----

// The e-mail claim of an ID token, read without checking its signature.
tlerror::Result<std::string> EmailFromIdToken(std::string_view idToken);
// The signed-in user's e-mail address (renews the ID token when needed).
tlerror::Result<std::string> getEmail(cmdExec& exec);
// The user-pool ID: the last segment of the issuer URL's path.
tlerror::Result<std::string> getCognitoPoolId(std::string_view issuerURL);

// The default-account prompt of findDefaultAccountID for the given profile: the
// chosen ID, or nullopt for "<None>".
tlerror::Result<std::optional<std::string>> SelectDefaultAccount(const std::vector<std::string>& accountIds,
                                                                 std::string_view profile);

}  // namespace cmds
