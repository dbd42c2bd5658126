// signin, whoami and token as the user runs them: the built tessctl against the local
// gateway, oidc-provider (tests/peers) as the OpenID provider, hosted login and device
// endpoint, a stand-in xdg-open that follows the sign-in like a browser, tmux as the
// terminal of the account prompt, and kubectl reading the exec credential.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakegw/fakegw_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// "key = value" lines of an ini file.
std::map<std::string, std::string> ReadIni(const fs::path& p) {
  std::map<std::string, std::string> out;
  std::istringstream in(ReadFile(p));
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto trim = [](std::string s) {
      s.erase(0, s.find_first_not_of(' '));
      s.erase(s.find_last_not_of(' ') + 1);
      return s;
    };
    out[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  return out;
}

std::string Base64UrlDecode(std::string s) {
  for (char& c : s) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (s.size() % 4) s += '=';
  static const std::string a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : s) {
    if (c == '=') break;
    v = (v << 6) | static_cast<unsigned>(a.find(c));
    bits += 6;
    if (bits >= 8) out += static_cast<char>((v >> (bits -= 8)) & 0xff);
  }
  return out;
}

// The claims of a JWT.
json Claims(const std::string& jwt) {
  auto d1 = jwt.find('.');
  auto d2 = jwt.find('.', d1 + 1);
  if (d1 == std::string::npos || d2 == std::string::npos) return nullptr;
  return json::parse(Base64UrlDecode(jwt.substr(d1 + 1, d2 - d1 - 1)), nullptr, false);
}

const fs::path kStandIns = fs::path(TESSCTL_SOURCE_DIR) / "tests" / "signin" / "bin";

struct Result {
  int status = -1;
  std::string out, err;
};

using Env = std::map<std::string, std::string>;

// Runs tessctl with its own HOME and PATH (the stand-in xdg-open first), standard
// input from /dev/null; two minutes at most.
Result RunTessctl(const std::vector<std::string>& args, const Env& env, const fs::path& dir) {
  static int counter = 0;
  fs::path out = dir / fmt::format("run-{}.out", counter);
  fs::path err = dir / fmt::format("run-{}.err", counter++);
  std::vector<std::string> argv = {TESSCTL_STANDARD_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> vars;
  for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
  pid_t pid = ::fork();
  if (pid == 0) {
    FILE* o = std::fopen(out.c_str(), "w");
    FILE* e = std::fopen(err.c_str(), "w");
    FILE* in = std::fopen("/dev/null", "r");
    if (!o || !e || !in) _exit(126);
    ::dup2(fileno(o), 1);
    ::dup2(fileno(e), 2);
    ::dup2(fileno(in), 0);
    std::vector<char*> a, envp;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : vars) envp.push_back(s.data());
    envp.push_back(nullptr);
    ::execve(a[0], a.data(), envp.data());
    _exit(127);
  }
  Result r;
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

// oidc-provider with the hosted-login and device shims (tests/peers/oidc/provider.js).
class Provider {
 public:
  static tlerror::Result<std::unique_ptr<Provider>> Start(const fs::path& dir,
                                                          std::vector<std::string> extra = {}) {
    fs::path peers = fs::path(TESSCTL_SOURCE_DIR) / "tests" / "peers";
    if (!fs::exists(peers / "node_modules" / "oidc-provider")) {
      return tlerror::Fail("oidc-provider is not installed: run npm ci in tests/peers");
    }
    std::unique_ptr<Provider> p(new Provider);
    static int counter = 0;
    p->shim_log_ = dir / fmt::format("shim-{}.jsonl", counter++);
    std::vector<std::string> argv = {"/usr/bin/env", "node", (peers / "oidc" / "provider.js").string(),
                                     "--shim-log", p->shim_log_.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto child = fakegw::ChildProcess::Start(argv, dir / fmt::format("oidc-{}.out", counter));
    if (!child) return std::unexpected(child.error());
    p->child_ = std::move(*child);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
      std::istringstream lines(p->child_.Output());
      for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("{\"issuer\"")) continue;
        json j = json::parse(line);
        p->issuer_ = j["issuer"];
        p->refresh_token_ = j["refresh_token"];
        return p;
      }
      if (!p->child_.Running()) return tlerror::Failf("oidc-provider ended: {}", p->child_.Output());
      if (std::chrono::steady_clock::now() > until) return tlerror::Fail("oidc-provider did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Provider() { child_.Stop(); }

  const std::string& issuer() const { return issuer_; }
  const std::string& refresh_token() const { return refresh_token_; }
  // The /logout and /device requests: {"path", "query"}.
  std::vector<json> ShimRequests(const std::string& path) const {
    std::vector<json> out;
    std::istringstream in(ReadFile(shim_log_));
    for (std::string line; std::getline(in, line);) {
      json j = json::parse(line, nullptr, false);
      if (j.is_object() && j["path"] == path) out.push_back(j);
    }
    return out;
  }

 private:
  Provider() = default;
  fakegw::ChildProcess child_;
  fs::path shim_log_;
  std::string issuer_, refresh_token_;
};

json Accounts(const std::vector<std::string>& ids) {
  json accounts = json::array();
  for (const auto& id : ids) accounts.push_back({{"name", "accounts/" + id}});
  return {{"reply", {{"accounts", accounts}}}};
}

class SignInTest : public ::testing::Test {
 protected:
  // The gateway names the provider as issuer and hosted login; issuer_path is added to
  // the issuer for the device flow, which needs a user-pool ID there.
  void StartPeers(json script, std::vector<std::string> provider_args = {}, std::string issuer_path = "") {
    auto p = Provider::Start(dir_.path(), std::move(provider_args));
    ASSERT_TRUE(p) << p.error().text();
    provider_ = std::move(*p);
    script["GetOAuthArguments"] = OAuthArgs(issuer_path);
    auto gw = fakegw::Fixture::Start({.script = script, .account_id = "", .binary = {}});
    ASSERT_TRUE(gw) << gw.error().text();
    gw_ = std::move(*gw);
  }

  json OAuthArgs(const std::string& issuer_path = "") const {
    return {{"reply",
             {{"issuerUrl", provider_->issuer() + issuer_path},
              {"clientId", "tessctl"},
              {"cognitoDomain", provider_->issuer()}}}};
  }

  Env BaseEnv(const std::string& browser = "follow") const {
    return {{"HOME", gw_->home().string()},
            {"PATH", kStandIns.string() + ":/usr/bin:/bin"},
            {"TERM", "dumb"},
            {"TESSCTL_RELEASE_STORE_URL", "http://127.0.0.1:1/"},
            {"TESSCTL_DEVICE_AUTH_URL", provider_->issuer() + "/device"},
            {"SIGNIN_BROWSER", browser},
            {"SIGNIN_BROWSER_OUT", (dir_.path() / "browser").string()}};
  }
  Result Tessctl(const std::vector<std::string>& args, const std::string& browser = "follow") {
    return RunTessctl(args, BaseEnv(browser), dir_.path());
  }
  fs::path Conf() const { return gw_->home() / ".tessaline"; }
  std::string BrowserPage() const { return ReadFile(dir_.path() / "browser"); }

  fakegw::TempDir dir_;
  std::unique_ptr<Provider> provider_;
  std::unique_ptr<fakegw::Fixture> gw_;
};

TEST_F(SignInTest, BrowserFlowThenWhoamiAndToken) {
  StartPeers({{"ListAccounts", Accounts({"only-one"})}});
  Result r = Tessctl({"signin"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Signed in as: user@example.com\nAccount ID: only-one\n");
  EXPECT_NE(BrowserPage().find("Authentication Successful!"), std::string::npos) << BrowserPage();

  // The hosted login saw the redirect, a fresh 128-bit state and an S256 challenge.
  auto logouts = provider_->ShimRequests("/logout");
  ASSERT_EQ(logouts.size(), 1u);
  json q = logouts[0]["query"];
  EXPECT_EQ(q["client_id"], "tessctl");
  EXPECT_EQ(q["redirect_uri"], "http://localhost:18000");
  EXPECT_EQ(q["response_type"], "code");
  EXPECT_EQ(q["code_challenge_method"], "S256");
  EXPECT_EQ(q["code_challenge"].get<std::string>().size(), 43u);
  EXPECT_EQ(q["state"].get<std::string>().size(), 32u);

  auto auth = ReadIni(Conf() / "auth.ini");
  EXPECT_EQ(auth["issuer_url"], provider_->issuer());
  EXPECT_EQ(auth["client_id"], "tessctl");
  EXPECT_EQ(auth["cognito_domain"], provider_->issuer());
  EXPECT_EQ(Claims(auth["id_token"])["email"], "user@example.com");
  EXPECT_FALSE(auth["refresh_token"].empty());
  EXPECT_EQ(ReadIni(Conf() / "settings.ini")["account_id"], "only-one");

  // Only the sign-in arguments go out without credentials; later calls carry the ID token.
  auto args = gw_->CallsTo("GetOAuthArguments");
  ASSERT_EQ(args.size(), 1u);
  EXPECT_FALSE(args[0]["metadata"].contains("authorization"));
  EXPECT_EQ(args[0]["request"].value("account_id", ""), "");
  auto lists = gw_->CallsTo("ListAccounts");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0]["metadata"]["authorization"], "bearer " + auth["id_token"]);

  // A later process renews through the stored refresh token.
  Result who = Tessctl({"whoami"});
  ASSERT_EQ(who.status, 0) << who.err;
  EXPECT_EQ(who.out, fmt::format("Signed in as: user@example.com\nAccount ID: only-one\nServer Address: {}\n",
                                 gw_->address()));

  Result plain = Tessctl({"token"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(Claims(plain.out)["email"], "user@example.com") << plain.out;
  EXPECT_FALSE(plain.out.ends_with("\n"));
  EXPECT_EQ(plain.err.find("non-prod"), std::string::npos) << plain.err;
  EXPECT_EQ(plain.out, ReadIni(Conf() / "auth.ini")["id_token"]);

  Result kube = Tessctl({"token", "--format", "kubectl"});
  ASSERT_EQ(kube.status, 0) << kube.err;
  std::string token = ReadIni(Conf() / "auth.ini")["id_token"];
  EXPECT_EQ(kube.out,
            "{\"kind\":\"ExecCredential\",\"apiVersion\":\"client.authentication.k8s.io/v1beta1\","
            "\"spec\":{\"interactive\":false},\"status\":{\"expirationTimestamp\":null,\"token\":\"" +
                token + "\"}}\n");

  Result upper = Tessctl({"token", "-f", "KUBECTL"});
  EXPECT_EQ(upper.status, 1);
  EXPECT_NE(upper.err.find("must be one of \"plain\" or \"kubectl\""), std::string::npos) << upper.err;
}

TEST_F(SignInTest, CallbacksThatEndTheSignIn) {
  struct Case {
    std::string browser, error;
  } cases[] = {
      {"wrong-state",
       "Failed to execute: error signing in: auth error: unexpected state: not-the-state, expected "},
      {"error",
       "Failed to execute: error signing in: auth error: error getting authorization code: access_denied"},
  };
  StartPeers({{"ListAccounts", Accounts({"only-one"})}});
  for (const auto& c : cases) {
    Result r = Tessctl({"signin"}, c.browser);
    EXPECT_EQ(r.status, 1) << c.browser;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.browser;
    EXPECT_FALSE(fs::exists(Conf() / "auth.ini")) << "nothing is saved after a failed sign-in";
    EXPECT_TRUE(gw_->CallsTo("ListAccounts").empty());
  }
}

TEST_F(SignInTest, PortTaken) {
  StartPeers({{"ListAccounts", Accounts({"only-one"})}});
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // earlier sign-ins may linger in TIME_WAIT
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(18000);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << "port 18000 is busy";
  ASSERT_EQ(::listen(fd, 1), 0);
  Result r = Tessctl({"signin"});
  ::close(fd);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to execute: error signing in: error listening on port 18000: listen tcp "
                       "127.0.0.1:18000: address already in use"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir_.path() / "browser.url")) << "no browser is opened";
}

TEST_F(SignInTest, DeviceFlowWhenNoBrowserOpens) {
  struct Case {
    std::string polls, init;
    std::string error;  // empty: signed in
    size_t polls_seen;
  } cases[] = {
      {"pending,pending,ok", "ok", "", 3},
      {"pending,denied", "ok", "the sign-in was denied (access_denied)", 2},
      {"expired", "ok", "the user code expired before the sign-in was confirmed (expired_token)", 1},
      {"ok", "no-interval", "error initializing device authentication: polling interval 0 is not positive",
       0},
      {"ok", "error", "error initializing device authentication: 500 Internal Server Error (server_error)",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.polls + " " + c.init);
    StartPeers({{"ListAccounts", Accounts({"only-one"})}},
               {"--device-polls", c.polls, "--device-init", c.init}, "/us-east-1_pool");
    Result r = Tessctl({"signin"}, "none");
    EXPECT_TRUE(r.out.starts_with("No browser detected, switching to Device Auth Login.\n\n")) << r.out;
    auto device = provider_->ShimRequests("/device/token");
    ASSERT_GE(device.size(), 1u);
    EXPECT_EQ(device[0]["query"]["cognito_pool_id"], "us-east-1_pool");
    EXPECT_EQ(device[0]["query"]["cognito_domain"], provider_->issuer());
    EXPECT_EQ(device.size() - 1, c.polls_seen);
    if (c.error.empty()) {
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_NE(
          r.out.find("Your user code is: WDJB-MJHT. You will need this code to login.\n\n"
                     "Please follow the following link to login:\n\n\t" +
                     provider_->issuer() +
                     "/device/verify?user_code=WDJB-MJHT \n\nNote that the above link will expire in 600 "
                     "seconds\n\nSigned in as: user@example.com\nAccount ID: only-one\n"),
          std::string::npos)
          << r.out;
      auto auth = ReadIni(Conf() / "auth.ini");
      EXPECT_EQ(Claims(auth["id_token"])["email"], "user@example.com");
      EXPECT_FALSE(auth["refresh_token"].empty());
      // The device code stays between tessctl and the endpoint.
      std::string code = device[1]["query"]["device_code"];
      EXPECT_EQ(r.out.find(code), std::string::npos);
      EXPECT_EQ(r.err.find(code), std::string::npos);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("Failed to execute: error signing in: error opening browser or using device auth "
                           "login: " +
                           c.error + "\n\nTo authenticate without a browser, append the argument `--api-key"),
                std::string::npos)
          << r.err;
      EXPECT_FALSE(fs::exists(Conf() / "auth.ini"));
    }
    gw_.reset();
    provider_.reset();
  }
}

TEST_F(SignInTest, EnterpriseAccountAlreadyJoined) {
  StartPeers({{"CreateUser", {{"code", "ALREADY_EXISTS"}, {"message", "user exists"}}},
              {"ListAccounts", Accounts({"a", "b"})}});
  Result r = Tessctl({"signin", "acme"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Signed in as: user@example.com\nAccount ID: acme\n");
  auto args = gw_->CallsTo("GetOAuthArguments");
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0]["request"]["account_id"], "acme");
  auto created = gw_->CallsTo("CreateUser");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0]["request"]["parent"], "accounts/acme");
  EXPECT_TRUE(created[0]["metadata"]["authorization"].get<std::string>().starts_with("bearer "));
  EXPECT_TRUE(gw_->CallsTo("ListAccounts").empty()) << "no prompt";
  EXPECT_EQ(ReadIni(Conf() / "settings.ini")["account_id"], "acme");

  ASSERT_TRUE(gw_->SetScript({{"GetOAuthArguments", OAuthArgs()},
                              {"CreateUser", {{"code", "PERMISSION_DENIED"}, {"message", "not allowed"}}}}));
  Result denied = Tessctl({"signin", "acme"});
  EXPECT_EQ(denied.status, 1);
  EXPECT_NE(denied.err.find("Failed to execute: error signing in SSO user: "), std::string::npos)
      << denied.err;
  EXPECT_NE(denied.err.find("not allowed"), std::string::npos) << denied.err;
}

TEST_F(SignInTest, AccountFlagWithoutPositionalIsKept) {
  StartPeers({{"ListAccounts", Accounts({"a", "b"})}});
  Result r = Tessctl({"-a", "keep-me", "signin"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Signed in as: user@example.com\nAccount ID: keep-me\n");
  EXPECT_TRUE(gw_->CallsTo("ListAccounts").empty());
  EXPECT_TRUE(gw_->CallsTo("CreateUser").empty());
  EXPECT_EQ(ReadIni(Conf() / "settings.ini")["account_id"], "keep-me");
}

TEST_F(SignInTest, NoAccountClearsTheSignIn) {
  StartPeers({{"ListAccounts", Accounts({})}});
  Result r = Tessctl({"signin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Signed in as: user@example.com\n");
  EXPECT_NE(
      r.err.find("Failed to execute: no account is found for \"user@example.com\", please create a new one "
                 "at https://app.tessaline.ai/signup or ask your account administrator to add you as a user"),
      std::string::npos)
      << r.err;
  auto auth = ReadIni(Conf() / "auth.ini");
  EXPECT_EQ(auth["issuer_url"], "");
  EXPECT_EQ(auth["client_id"], "");
  EXPECT_EQ(auth["id_token"], "");
  EXPECT_EQ(auth["refresh_token"], "");
  EXPECT_EQ(auth["cognito_domain"], provider_->issuer());
}

TEST_F(SignInTest, SeveralAccountsWithoutATerminalFailAtOnce) {
  StartPeers({{"ListAccounts", Accounts({"a", "b"})}});
  Result r = Tessctl({"signin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(
      r.err.find("Failed to execute: error finding default account ID: error selecting account: standard "
                 "input is not a terminal, so no choice can be asked for"),
      std::string::npos)
      << r.err;
}

TEST_F(SignInTest, NotSignedIn) {
  StartPeers({});
  Result who = Tessctl({"whoami"});
  EXPECT_EQ(who.status, 1);
  EXPECT_NE(
      who.err.find("Failed to execute: error getting email: error getting token: not signed in, run `tessctl "
                   "signin` first"),
      std::string::npos)
      << who.err;
  Result extra = Tessctl({"signin", "a", "b"});
  EXPECT_EQ(extra.status, 1);
  EXPECT_NE(extra.err.find("accepts at most 1 arg(s), received 2"), std::string::npos) << extra.err;
  EXPECT_TRUE(gw_->CallsTo("GetOAuthArguments").empty());
  Result tok = Tessctl({"token"});
  EXPECT_EQ(tok.status, 1);
  EXPECT_NE(tok.err.find("Failed to execute: not signed in, run `tessctl signin` first"), std::string::npos)
      << tok.err;
  EXPECT_EQ(tok.out, "");
}

// ---- The account prompt in a terminal (tmux) ----

class Tmux {
 public:
  explicit Tmux(fs::path dir) : dir_(std::move(dir)), socket_((dir_ / "tmux.sock").string()) {}
  ~Tmux() { Cmd({"kill-server"}); }

  static bool Available() { return ::access("/usr/bin/tmux", X_OK) == 0; }

  // Starts the command line in a new session.
  void Start(const std::string& command) {
    Cmd({"new-session", "-d", "-x", "160", "-y", "40", "-s", "t", command});
  }
  std::string Screen() { return Capture({"capture-pane", "-p", "-t", "t"}); }
  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "t"};
    args.insert(args.end(), keys.begin(), keys.end());
    Cmd(args);
  }
  // Polls the screen until it shows text; false after a minute.
  bool WaitFor(const std::string& text) {
    auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < until) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  int Cmd(const std::vector<std::string>& args) {
    pid_t pid = ::fork();
    if (pid == 0) {
      FILE* n = std::fopen("/dev/null", "w");
      if (n) {
        ::dup2(fileno(n), 1);
        ::dup2(fileno(n), 2);
      }
      std::vector<std::string> all = {"/usr/bin/tmux", "-S", socket_, "-f", "/dev/null"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> a;
      for (auto& s : all) a.push_back(s.data());
      a.push_back(nullptr);
      ::execv(a[0], a.data());
      _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }
  std::string Capture(const std::vector<std::string>& args) {
    fs::path out = dir_ / "screen.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
      FILE* o = std::fopen(out.c_str(), "w");
      if (o) ::dup2(fileno(o), 1);
      std::vector<std::string> all = {"/usr/bin/tmux", "-S", socket_, "-f", "/dev/null"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> a;
      for (auto& s : all) a.push_back(s.data());
      a.push_back(nullptr);
      ::execv(a[0], a.data());
      _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return ReadFile(out);
  }
  fs::path dir_;
  std::string socket_;
};

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST_F(SignInTest, AccountPromptInATerminal) {
  if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    std::string name;
    std::string profile;
    std::vector<std::string> keys;
    int status;
    std::string out;  // expected within standard output
    std::string account;
  } cases[] = {
      {"the profile's account first, then one down",
       "acct-b",
       {"Down", "Enter"},
       0,
       "Account ID: acct-c\n",
       "acct-c"},
      {"<None> first without a profile",
       "",
       {"Enter"},
       0,
       "No default account selected. Use `-a <ACCOUNT_ID>` to specify an account for commands.\n",
       ""},
      {"arrows both ways", "", {"Down", "Down", "Up", "Enter"}, 0, "Account ID: acct-a\n", "acct-a"},
      {"interrupted", "", {"C-c"}, 1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartPeers({{"ListAccounts", Accounts({"acct-a", "acct-b", "acct-c"})}});
    fs::path conf = Conf();
    if (!c.profile.empty()) {
      conf = Conf() / "profiles" / c.profile;
      fs::create_directories(conf);
      fs::copy_file(Conf() / "settings.ini", conf / "settings.ini");
    }
    std::string env;
    for (const auto& [k, v] : BaseEnv()) env += k + "=" + ShellQuote(v) + " ";
    std::string cmd = "env -i " + env + ShellQuote(TESSCTL_STANDARD_BIN) + " signin" +
                      (c.profile.empty() ? "" : " --profile " + c.profile);
    fs::path out = dir_.path() / "prompt.out", err = dir_.path() / "prompt.err",
             rc = dir_.path() / "prompt.rc";
    fs::remove(rc);
    Tmux tmux(dir_.path());
    tmux.Start("bash -c " + ShellQuote("set -o pipefail; " + cmd + " 2>" + ShellQuote(err.string()) +
                                       " | tee " + ShellQuote(out.string()) + "; echo $? > " +
                                       ShellQuote(rc.string()) + "; sleep 600"));
    ASSERT_TRUE(tmux.WaitFor("Select a default account")) << tmux.Screen() << ReadFile(err);
    std::string screen = tmux.Screen();
    if (!c.profile.empty()) {
      EXPECT_NE(screen.find("Select a default account to use with profile \"" + c.profile + "\"."),
                std::string::npos)
          << screen;
      EXPECT_NE(screen.find("▸ " + c.profile), std::string::npos) << screen;
    } else {
      EXPECT_NE(screen.find("▸ <None>"), std::string::npos) << screen;
    }
    EXPECT_NE(screen.find("pass `-a <ACCOUNT_ID>` when running tessctl commands"), std::string::npos)
        << screen;
    tmux.Keys(c.keys);
    auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (ReadFile(rc).empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(ReadFile(rc).empty()) << tmux.Screen();
    EXPECT_EQ(std::stoi(ReadFile(rc)), c.status) << ReadFile(err);
    std::string stdout_text = ReadFile(out);
    EXPECT_NE(stdout_text.find(c.out), std::string::npos) << stdout_text;
    if (c.status == 0) {
      EXPECT_EQ(ReadIni(conf / "settings.ini")["account_id"], c.account);
      if (c.profile.empty()) {
        Result who = Tessctl({"whoami"});
        EXPECT_EQ(who.out, fmt::format("Signed in as: user@example.com\nAccount ID: {}\nServer Address: {}\n",
                                       c.account, gw_->address()));
      }
    } else {
      EXPECT_NE(ReadFile(err).find("error finding default account ID: error selecting account: ^C"),
                std::string::npos)
          << ReadFile(err);
    }
    gw_.reset();
    provider_.reset();
  }
}

// ---- kubectl with tessctl as its credential plugin ----

TEST_F(SignInTest, KubectlUsesTheExecCredential) {
  if (::access("/usr/bin/kubectl", X_OK) != 0) GTEST_SKIP() << "kubectl is not installed";
  StartPeers({});
  // Signed in as a sign-in would leave it: issuer, client and a refresh token.
  WriteFile(Conf() / "auth.ini", fmt::format("issuer_url = {}\nclient_id = tessctl\nrefresh_token = {}\n",
                                             provider_->issuer(), provider_->refresh_token()));

  // A cluster API over TLS (the Kubernetes client sends exec credentials only over
  // TLS) that accepts only a bearer token that is a JWT of our user.
  if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "openssl is not installed";
  fs::path cert = dir_.path() / "cert.pem", key = dir_.path() / "key.pem";
  std::string openssl = fmt::format(
      "/usr/bin/openssl req -x509 -newkey rsa:2048 -nodes -keyout {} -out {} -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 2>/dev/null",
      key.string(), cert.string());
  ASSERT_EQ(std::system(openssl.c_str()), 0);
  httplib::SSLServer api(cert.c_str(), key.c_str());
  std::mutex mu;
  std::vector<std::string> seen;
  api.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    std::string auth = req.get_header_value("Authorization");
    {
      std::lock_guard lock(mu);
      seen.push_back(auth);
    }
    json claims = auth.starts_with("Bearer ") ? Claims(auth.substr(7)) : json();
    if (claims.is_object() && claims.value("email", "") == "user@example.com") {
      res.set_content(R"({"result":"token accepted"})", "application/json");
    } else {
      res.status = 401;
      res.set_content(R"({"kind":"Status","status":"Failure","code":401})", "application/json");
    }
  });
  int port = api.bind_to_any_port("127.0.0.1");
  std::thread serve([&] { api.listen_after_bind(); });
  while (!api.is_running()) std::this_thread::yield();

  json env = json::array();
  for (const auto& [k, v] : BaseEnv()) env.push_back({{"name", k}, {"value", v}});
  json kubeconfig = {
      {"apiVersion", "v1"},
      {"kind", "Config"},
      {"clusters",
       {{{"name", "c"},
         {"cluster",
          {{"server", fmt::format("https://127.0.0.1:{}", port)},
           {"certificate-authority", cert.string()}}}}}},
      {"users",
       {{{"name", "u"},
         {"user",
          {{"exec",
            {{"apiVersion", "client.authentication.k8s.io/v1beta1"},
             {"command", TESSCTL_STANDARD_BIN},
             {"args", {"token", "--format", "kubectl"}},
             {"env", env},
             {"interactiveMode", "Never"}}}}}}}},
      {"contexts", {{{"name", "x"}, {"context", {{"cluster", "c"}, {"user", "u"}}}}}},
      {"current-context", "x"},
  };
  fs::path kc = dir_.path() / "kubeconfig.json";
  WriteFile(kc, kubeconfig.dump());
  pid_t pid = ::fork();
  fs::path out = dir_.path() / "kubectl.out";
  if (pid == 0) {
    FILE* o = std::fopen(out.c_str(), "w");
    if (o) {
      ::dup2(fileno(o), 1);
      ::dup2(fileno(o), 2);
    }
    std::string kcflag = "--kubeconfig=" + kc.string();
    std::string home = "HOME=" + (dir_.path() / "kubehome").string();
    std::vector<char*> envp = {home.data(), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    std::vector<const char*> a = {"/usr/bin/kubectl", kcflag.c_str(), "get", "--raw", "/api/test", nullptr};
    ::execve(a[0], const_cast<char**>(a.data()), envp.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  api.stop();
  serve.join();
  std::string text = ReadFile(out);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_NE(text.find("token accepted"), std::string::npos) << text;
  std::lock_guard lock(mu);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "Bearer " + ReadIni(Conf() / "auth.ini")["id_token"]);
}

}  // namespace
