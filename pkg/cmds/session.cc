/*
 * Prepares a command run: finds the profile's configuration directory, loads auth.ini and
 * settings.ini, opens the channel and installs it with its clients in the session state. PreRun
 * calls preRun, whose steps build on each other: preRunOnce fixes the file paths, the reads fill
 * authConfig and settings, and Connect dials the address found there. Clients() hands out the
 * current Connection, which before the first PreRun is a placeholder that answers with an error.
 * The default account is looked up last because that lookup calls through the new connection.
 */
#include "pkg/cmds/session.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/fileutil/fileutil.h"
#include "common/resource_name/account_name.h"
#include "gateway/account.pb.h"
#include "pkg/cmds/root.h"
#include "pkg/consts/consts.h"
#include "pkg/crud/flags.h"
#include "pkg/term/logger.h"
#include "pkg/term/quote.h"

namespace cmds {
namespace {

// Every call before the first PreRun fails with this.
class NotConnected final : public client::Transport {
 public:
  tlerror::Result<grpc::ByteBuffer> Unary(std::string_view, const grpc::ByteBuffer&,
                                          const client::CallContext&) override {
    return tlerror::Fail("not connected to the control plane");
  }
};

// mkdir -p with mode 0700 for every directory it creates; existing ones keep theirs.
tlerror::Result<void> MakeDirs(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(fileutil::PathError("mkdir", dir, ENOTDIR));
  }
  // Parents come first, since mkdir makes one level only. The recursion ends at a directory that
  // exists, or at a path such as "/a" whose only slash is at index 0.
  size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto r = MakeDirs(dir.substr(0, slash)); !r) return r;
  }
  // EEXIST counts as success because another process may create the directory between the stat
  // above and this call.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(fileutil::PathError("mkdir", dir, errno));
  }
  return {};
}

}  // namespace

// The clients are built from the member transport, not from tr, which has been moved from by then.
// This relies on transport being declared before them in the class, since members are initialised
// in declaration order.
Connection::Connection(std::shared_ptr<grpc::Channel> ch, std::shared_ptr<client::Transport> tr)
    : channel(std::move(ch)),
      transport(std::move(tr)),
      client(client::NewGatewayClient(transport)),
      adminClient(client::NewAdminGatewayClient(transport)),
      lroClient(client::NewOperationsClient(transport)) {}

// Starting with a Connection over NotConnected lets Clients() dereference the pointer before any
// PreRun. Its null channel is how preRun recognises the placeholder.
SessionState::SessionState()
    : connection(std::make_shared<Connection>(nullptr, std::make_shared<NotConnected>())),
      home_dir(UserHomeDir) {}

std::shared_ptr<SessionState> cmdExec::NewSessionState() { return std::make_shared<SessionState>(); }

// The reference points into the current Connection. preRun replaces that one but keeps those with
// a channel in `earlier`, so a reference taken before a later PreRun stays valid.
Connection& cmdExec::Clients() const { return *Session().connection; }

tlerror::Result<std::string> UserHomeDir() {
  // An empty HOME counts as unset and falls through to the user database.
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
    return std::string(pw->pw_dir);
  return tlerror::Fail("$HOME is not defined");
}

tlerror::Result<void> ValidateProfileName(std::string_view profile) {
  // The name is a directory name under profiles/; anything else would reach outside it.
  if (profile.empty() || profile == "." || profile == ".." || profile.find('/') != std::string_view::npos ||
      profile.find('\0') != std::string_view::npos) {
    return tlerror::Failf("invalid profile name {}: a profile is named by one directory name, without \"/\"",
                          term::Quote(profile));
  }
  return {};
}

tlerror::Result<std::string> ConfigDir(const std::string& home, std::string_view profile) {
  std::string dir = home;
  if (!dir.ends_with('/')) dir += '/';
  dir += ".tessaline";
  // No profile means the base directory. This has to come before ValidateProfileName, which
  // refuses an empty name.
  if (profile.empty()) return dir;
  if (auto v = ValidateProfileName(profile); !v) return std::unexpected(v.error());
  return dir + "/profiles/" + std::string(profile);
}

std::string UserAgent(bool admin, std::string_view version) {
  std::string ua = admin ? "tessctl-admin" : "tessctl";
  if (!version.empty()) ua += "/" + std::string(version);
  return ua;
}

bool ShowNonProdNotice(std::string_view server_addr, std::string_view command_use, std::string_view output) {
  // The comparison is with the whole use string, so "token" is silent while "token <x>" still gets
  // the notice.
  return server_addr != ProductionGatewayAddress() && command_use != "token" && output == "text";
}

tlerror::Result<std::shared_ptr<Connection>> Connect(cmdExec& exec) {
  client::ChannelOptions options{
      .insecure = exec.settings.Insecure,
      .user_agent = UserAgent(consts::IsAdmin(), consts::Version()),
  };
  auto channel = client::Dial(exec.settings.ServerAddr, options);
  if (!channel) return std::unexpected(channel.error());
  SessionState& state = exec.Session();
  auto retry = std::make_shared<client::RetryTransport>(std::make_shared<client::ChannelTransport>(*channel),
                                                        state.retry_policy, state.retry_clock);
  // Both callbacks keep a pointer to exec and read the flags and authConfig when they run, so they
  // see changes made after Connect. In return exec must outlive the connection.
  cmdExec* e = &exec;
  auto creds = std::make_shared<CredentialTransport>(
      retry,
      [e] {
        return CredentialInputs{
            .api_key_flag = ApiKey,
            .has_token_source = e->tokenSource != nullptr,
            .stored_api_key = e->authConfig.ApiKey,
            .act_as = ActAs,
        };
      },
      [e] { return e->getIDToken(); });
  return std::make_shared<Connection>(*channel, std::move(creds));
}

tlerror::Result<void> cmdExec::preRunOnce() {
  auto home = Session().home_dir();
  if (!home) return tlerror::Failf("Failed to get home directory: {}\n", home.error().text());
  // The name is checked before MakeDirs runs, so a refused profile leaves nothing on disk.
  auto dir = ConfigDir(*home, Profile);
  if (!dir) return tlerror::Failf("Failed to use profile {}: {}\n", term::Quote(Profile), dir.error().text());
  if (auto made = MakeDirs(*dir); !made) {
    return tlerror::Failf("Failed to create {}: {}\n", term::Quote(*dir), made.error().text());
  }
  AuthFilePath = *dir + "/auth.ini";
  SettingsFilePath = *dir + "/settings.ini";
  return {};
}

tlerror::Result<void> cmdExec::preRun(cli::Command& cmd) {
  SessionState& state = Session();
  // The lambda returns normally even when preRunOnce fails, so call_once counts it as done. The
  // error is stored instead, and later calls return it without trying again; a changed Profile has
  // no effect after the first run either.
  std::call_once(state.once, [&] {
    if (auto r = preRunOnce(); !r) state.once_error = r.error();
  });
  if (state.once_error) return std::unexpected(*state.once_error);

  // Unlike the directory, both files are read again on each run.
  if (auto r = readAuth(); !r) return tlerror::Failf("Failed to read auth.ini: {}", r.error().text());
  if (auto r = readSettings(); !r) return tlerror::Failf("Failed to read settings.ini: {}", r.error().text());
  initializeTokenSource();
  if (ShowNonProdNotice(settings.ServerAddr, cmd.use, crud::Output_.value())) {
    term::StdLogger().Printf("INFO: You are currently running against non-prod Tessaline ({})\n\n",
                             settings.ServerAddr);
  }
  auto conn = Connect(*this);
  if (!conn) {
    return tlerror::Failf("Failed to dial the gateway server {}: {}", settings.ServerAddr,
                          conn.error().text());
  }
  // The replaced connection is kept open for whoever still uses it; the placeholder has no channel
  // and is dropped. If dialling failed, this point is not reached and the old connection stays in
  // place.
  if (state.connection && state.connection->channel) state.earlier.push_back(state.connection);
  state.connection = std::move(*conn);

  if ((!ApiKey.empty() || !authConfig.ApiKey.empty()) && settings.AccountId.empty()) {
    // The default account is a convenience: without one, commands that need it say so.
    (void)findDefaultAccountID();
  }
  return {};
}

void cmdExec::PreRun(cli::Command& cmd, const std::vector<std::string>&) {
  if (auto r = preRun(cmd); !r) term::StdLogger().Fatal(r.error().text());
}

// Fills settings.AccountId in memory. The result is true only when the selector answered with no
// account; false covers a filled ID as well as an empty list or an unset selector, so a caller has
// to look at AccountId itself.
tlerror::Result<bool> cmdExec::findDefaultAccountID() {
  gateway::ListAccountsRequest req;
  auto resp = Clients().client.Call<gateway::ListAccountsResponse>(req);
  if (!resp) return std::unexpected(resp.error().Wrap("error listing accounts"));
  std::vector<std::string> ids;
  for (const auto& account : resp->accounts()) {
    resource_name::AccountName name;
    if (auto p = name.ParseFrom(account.name()); !p)
      return std::unexpected(p.error().Wrap("error parsing account name"));
    ids.push_back(name.AccountId);
  }
  if (ids.empty()) return false;
  // A single account is taken without asking.
  if (ids.size() == 1) {
    settings.AccountId = ids.front();
    return false;
  }
  if (!Session().select_account) return false;
  auto chosen = Session().select_account(ids);
  if (!chosen) return std::unexpected(chosen.error().Wrap("error selecting account"));
  // The outer layer of chosen is the error, the inner one the choice: nullopt here means that the
  // selector ran and picked none.
  if (!*chosen) return true;
  settings.AccountId = **chosen;
  return false;
}

}  // namespace cmds
