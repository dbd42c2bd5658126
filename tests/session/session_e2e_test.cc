// The session of real processes against real peers on loopback: the local gateway
// tells what each call carried, oidc-provider (tests/peers) issues and rotates the
// tokens, and the files left in the temporary HOME show what was stored.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakegw/fakegw_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A file that does not exist reads as an empty string, because nothing can be copied from the
// unopened stream. TokenRequests relies on this while no request has been logged yet.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces old contents and creates missing parent directories. The temporary stream is closed at
// the end of the statement, so a process started afterwards reads the whole text.
void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// The mask keeps the permission bits together with setuid, setgid and sticky, and drops the file
// type, so the result compares directly with values such as 0600.
mode_t Mode(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A status of -1 means the process did not exit by itself, for instance because a signal ended it.
// Otherwise it is the exit code.
struct Result {
  int status = -1;
  std::string out, err;
};

// A process with its own HOME; standard output and error go to files.
class Proc {
 public:
  // Forks and runs argv[0], which must be a path because execve does not search PATH. The child is
  // left running, so two can overlap; the caller must call Wait to reap it and get its output.
  static Proc Start(const std::vector<std::string>& argv, const fs::path& home, const fs::path& dir) {
    // The counter is shared by all tests in this binary, so two processes with the same output
    // directory never write to the same file.
    static int counter = 0;
    Proc p;
    p.out_ = dir / fmt::format("proc-{}.out", counter);
    p.err_ = dir / fmt::format("proc-{}.err", counter++);
    // This is the child's whole environment: nothing is inherited from the test run, so variables
    // set on the developer's machine cannot change a result. HOME sends the files of the session
    // to the temporary directory.
    std::vector<std::string> env = {"HOME=" + home.string(), "PATH=/usr/bin:/bin", "TERM=dumb",
                                    // The update check of tessctl must not leave the machine.
                                    "TESSCTL_RELEASE_STORE_URL=http://127.0.0.1:1/"};
    p.pid_ = ::fork();
    if (p.pid_ == 0) {
      FILE* o = std::fopen(p.out_.c_str(), "w");
      FILE* e = std::fopen(p.err_.c_str(), "w");
      // _exit skips the exit handlers and stdio buffers copied from the test process, which would
      // otherwise run or be flushed a second time. Status 126 means the output files could not be
      // opened.
      if (!o || !e) _exit(126);
      ::dup2(fileno(o), 1);
      ::dup2(fileno(e), 2);
      // With /dev/null as standard input, a read gets end of file at once instead of waiting on a
      // terminal.
      FILE* in = std::fopen("/dev/null", "r");
      if (in) ::dup2(fileno(in), 0);
      // execve takes null-terminated arrays of pointers. These point into argv and env, which stay
      // alive until the new program replaces this one.
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      std::vector<char*> envp;
      for (auto& v : env) envp.push_back(v.data());
      envp.push_back(nullptr);
      ::execve(args[0], args.data(), envp.data());
      // Reached only when execve fails, so a missing binary shows up as status 127.
      _exit(127);
    }
    return p;
  }

  // Waits for the end (two minutes at most, then the process is killed).
  Result Wait() {
    Result r;
    auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    // waitpid has no time limit of its own, so the loop polls: 0 means the child is still running.
    // Reaping happens here, so call Wait once per process.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        // The blocking waitpid after SIGKILL has already reaped the child. Its status now reports
        // a signal, which becomes -1 below.
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after the child has ended, when everything it wrote is in the files.
    r.out = ReadFile(out_);
    r.err = ReadFile(err_);
    return r;
  }

 private:
  pid_t pid_ = -1;
  fs::path out_, err_;
};

// oidc-provider on loopback with a public client "tessctl"; see tests/peers/oidc.
class OpenIdProvider {
 public:
  // Starts the node script and polls its output until it prints the line with the issuer and the
  // first refresh token. A failure comes back as an error for the caller to assert on.
  static tlerror::Result<std::unique_ptr<OpenIdProvider>> Start(const fs::path& dir) {
    fs::path peers = fs::path(TESSCTL_SOURCE_DIR) / "tests" / "peers";
    // Checked first so that a missing npm package gives an instruction instead of a node stack
    // trace.
    if (!fs::exists(peers / "node_modules" / "oidc-provider")) {
      return tlerror::Fail("oidc-provider is not installed: run scripts/setup.sh (npm ci in tests/peers)");
    }
    std::unique_ptr<OpenIdProvider> p(new OpenIdProvider);
    // The script is told to log to this file, and TokenRequests reads it back.
    p->log_ = dir / "oidc.jsonl";
    auto child = fakegw::ChildProcess::Start(
        {"/usr/bin/env", "node", (peers / "oidc" / "provider.js").string(), "--log", p->log_.string()},
        dir / "oidc.out");
    if (!child) return std::unexpected(child.error());
    p->child_ = std::move(*child);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
      // Each round scans the whole output again, and lines with another beginning are skipped.
      std::istringstream lines(p->child_.Output());
      for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("{\"issuer\"")) continue;
        json j = json::parse(line);
        p->issuer_ = j["issuer"];
        p->refresh_token_ = j["refresh_token"];
        return p;
      }
      // Checked after the scan, so a provider that ends early is reported with its own output
      // instead of using up the 60 seconds.
      if (!p->child_.Running()) return tlerror::Failf("oidc-provider ended: {}", p->child_.Output());
      if (std::chrono::steady_clock::now() > until) return tlerror::Fail("oidc-provider did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  const std::string& issuer() const { return issuer_; }
  // The refresh token of the grant made at start-up.
  const std::string& refresh_token() const { return refresh_token_; }
  // Token requests so far: {"grant_type", "auth": "basic"|"form", "status"}.
  std::vector<json> TokenRequests() const {
    // The log holds one JSON object per line and is read afresh on each call, so later requests
    // show up in later calls.
    std::vector<json> out;
    std::istringstream in(ReadFile(log_));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) out.push_back(json::parse(line));
    }
    return out;
  }
  int Count(const std::string& auth, int status) const {
    int n = 0;
    // Each comparison adds 0 or 1. After one refused Basic attempt and one accepted form,
    // Count("basic", 400) and Count("form", 200) are both 1.
    for (const auto& r : TokenRequests()) n += r["auth"] == auth && r["status"] == status;
    return n;
  }

 private:
  fakegw::ChildProcess child_;
  fs::path log_;
  std::string issuer_, refresh_token_;
};

// Gives "-" for an absent key, so that tables can state absence as a value. Anything that is not a
// string, such as a list, comes back as its JSON text and so cannot equal the plain value a test
// expects.
std::string Meta(const json& call, const std::string& key) {
  const json& md = call["metadata"];
  if (!md.contains(key)) return "-";
  return md[key].is_string() ? md[key].get<std::string>() : md[key].dump();
}

// Tests call StartGateway first, because Home, Conf and both ways of starting a process need gw_.
// HOME lies in the fixture, so each test has its own session files.
class SessionE2E : public ::testing::Test {
 protected:
  // The account of settings.ini exists unless the test seeds its own.
  void StartGateway(fakegw::FixtureOptions options = {}) {
    if (options.seed.empty()) {
      options.seed = {{{"type", "gateway.Account"}, {"resource", {{"name", "accounts/test-account"}}}}};
    }
    auto gw = fakegw::Fixture::Start(std::move(options));
    ASSERT_TRUE(gw) << gw.error().text();
    gw_ = std::move(*gw);
  }
  fs::path Home() const { return gw_->home(); }
  fs::path Conf() const { return Home() / ".tessaline"; }

  // Runs the probe to its end. Tests that need two processes alive together use StartProbe and
  // call Wait themselves.
  Result Probe(std::vector<std::string> args) { return StartProbe(std::move(args)).Wait(); }
  Proc StartProbe(std::vector<std::string> args) {
    args.insert(args.begin(), SESSION_PROBE_BIN);
    return Proc::Start(args, Home(), gw_->dir());
  }
  Result Tessctl(const std::string& bin, std::vector<std::string> args) {
    // A state file without a time: the update check is not due.
    WriteFile(Conf() / "tessctl" / "cktime", "not a time\n");
    // The binary becomes argv[0], which is also the path that execve opens.
    args.insert(args.begin(), bin);
    return Proc::Start(args, Home(), gw_->dir()).Wait();
  }

  std::unique_ptr<fakegw::Fixture> gw_;
};

// The single scripted answer serves every call, so the client gives up by itself after three
// attempts. --no-retry-wait prints the two 30-second waits instead of sleeping through a minute.
TEST_F(SessionE2E, ThreeUnavailableAnswersAreThreeAttemptsThirtySecondsApart) {
  StartGateway({.script = {{"GetAccount", {{"code", "UNAVAILABLE"}, {"message", "down for maintenance"}}}}});
  WriteFile(Conf() / "auth.ini", "api_key = stored-key\n");
  Result r = Probe({"--no-retry-wait", "GetAccount"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out,
            "account test-account\nwait 30s\nwait 30s\n"
            "GetAccount: rpc error: code = Unavailable desc = down for maintenance\n");
  auto calls = gw_->CallsTo("GetAccount");
  ASSERT_EQ(calls.size(), 3u);
  std::vector<std::string> attempts, keys;
  for (const auto& c : calls) {
    attempts.push_back(Meta(c, "x-retry-attempt"));
    keys.push_back(Meta(c, "x-api-key"));
    EXPECT_EQ(c["request"]["name"], "accounts/test-account");
    EXPECT_TRUE(Meta(c, "user-agent").starts_with("tessctl/")) << Meta(c, "user-agent");
  }
  // The first attempt has no retry header; the repeats are numbered from 1.
  EXPECT_EQ(attempts, (std::vector<std::string>{"-", "1", "2"}));
  // The credential must be attached to every attempt, not only to the first.
  EXPECT_EQ(keys, (std::vector<std::string>{"stored-key", "stored-key", "stored-key"}));

  // A retry that gets an answer ends the call.
  ASSERT_TRUE(
      gw_->SetScript({{"GetAccount", json::array({{{"code", "UNAVAILABLE"}}, {{"code", "NOT_FOUND"}}})}}));
  // Clears the three calls of the first run, so the count of 2 below belongs to the second run
  // alone: one UNAVAILABLE that is retried, then a NOT_FOUND that is final.
  gw_->ClearLog();
  r = Probe({"--no-retry-wait", "GetAccount"});
  EXPECT_TRUE(r.out.starts_with("account test-account\nwait 30s\nGetAccount: rpc error: code = NotFound"))
      << r.out;
  EXPECT_EQ(gw_->CallsTo("GetAccount").size(), 2u);
}

// Runs one probe per row and compares the metadata the gateway received. A row checks only the
// keys it lists; "-" demands that the key was not sent.
TEST_F(SessionE2E, EachCallCarriesTheChosenCredential) {
  StartGateway();
  struct Case {
    std::string name;
    std::string auth_ini;
    std::vector<std::string> flags;
    std::string method;
    std::map<std::string, std::string> want;  // "-" for absent
  };
  const std::vector<Case> cases = {
      {"stored key",
       "api_key = stored-key\n",
       {},
       "GetAccount",
       {{"x-api-key", "stored-key"}, {"authorization", "-"}, {"tessaline-act-as", "-"}}},
      {"flag over stored key",
       "api_key = stored-key\n",
       {"--api-key", "flag-key"},
       "GetAccount",
       {{"x-api-key", "flag-key"}, {"authorization", "-"}}},
      {"act-as beside the key",
       "",
       {"--admin", "--api-key", "flag-key", "--act-as", "boss@example.com"},
       "GetAccount",
       {{"x-api-key", "flag-key"}, {"tessaline-act-as", "boss@example.com"}}},
      {"sign-in arguments carry nothing",
       "api_key = stored-key\n",
       {"--admin", "--api-key", "flag-key", "--act-as", "boss@example.com"},
       "GetOAuthArguments",
       {{"x-api-key", "-"}, {"authorization", "-"}, {"tessaline-act-as", "-"}}},
  };
  for (const auto& c : cases) {
    // Rewritten for each row, so no stored key is carried over from the row before.
    WriteFile(Conf() / "auth.ini", c.auth_ini);
    // Without this, the check for exactly one call would also count rows that use the same method.
    gw_->ClearLog();
    std::vector<std::string> args = c.flags;
    args.push_back(c.method);
    Result r = Probe(args);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.out << r.err;
    auto calls = gw_->CallsTo(c.method);
    ASSERT_EQ(calls.size(), 1u) << c.name;
    for (const auto& [key, value] : c.want) EXPECT_EQ(Meta(calls[0], key), value) << c.name << " " << key;
    // Keys never show up in what the process prints.
    EXPECT_EQ(r.out.find("-key"), std::string::npos) << c.name << ": " << r.out;
    // Both keys in the table end in "-key", so one search finds either of them. A message naming
    // the --api-key flag would fail here too.
    EXPECT_EQ(r.err.find("-key"), std::string::npos) << c.name << ": " << r.err;
  }
}

// Both binaries run against the same HOME and gateway, so the difference lies in the binary. The
// standard one refuses the flag by name, while the administrator one accepts an address through
// -i.
TEST_F(SessionE2E, ActAsExistsOnlyInTheAdministratorEdition) {
  StartGateway();
  Result standard = Tessctl(TESSCTL_STANDARD_BIN, {"version", "--act-as", "boss@example.com"});
  EXPECT_EQ(standard.status, 1);
  EXPECT_NE(standard.err.find("Failed to execute: "), std::string::npos) << standard.err;
  EXPECT_NE(standard.err.find("act-as"), std::string::npos) << standard.err;
  Result admin = Tessctl(TESSCTL_ADMIN_BIN, {"version", "-i", "boss@example.com"});
  EXPECT_EQ(admin.status, 0) << admin.err;
}

TEST_F(SessionE2E, ApiKeyUserWithoutAccountGetsTheirOnlyAccountForThisRun) {
  StartGateway(
      {.seed = {{{"type", "gateway.Account"}, {"resource", {{"name", "accounts/acme"}}}}}, .account_id = ""});
  // Compared with the file after the run: the account found through the gateway is used for this
  // process and must not be written to the settings.
  std::string settings_before = ReadFile(Conf() / "settings.ini");
  Result r = Probe({"--api-key", "k", "GetAccount"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with("account acme\n")) << r.out;
  auto calls = gw_->CallsTo("GetAccount");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["request"]["name"], "accounts/acme");
  EXPECT_EQ(ReadFile(Conf() / "settings.ini"), settings_before);

  // Without a key nobody asks, and a failing list is passed over.
  gw_->ClearLog();
  // With no method given, the probe only does its pre-run and prints the account, so an empty
  // account shows that none was looked up.
  r = Probe({});
  EXPECT_EQ(r.out, "account \n");
  EXPECT_TRUE(gw_->CallsTo("ListAccounts").empty());
  ASSERT_TRUE(gw_->SetScript({{"ListAccounts", {{"code", "PERMISSION_DENIED"}}}}));
  r = Probe({"--api-key", "k"});
  // The refused ListAccounts does not stop the pre-run: the process still succeeds and goes on
  // without an account.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "account \n");
}

// Standard output must stay free of the notice so that scripts can use it. The notice names the
// address in use, here that of the loopback gateway.
TEST_F(SessionE2E, NonProductionNoticeGoesToStandardErrorExceptForToken) {
  StartGateway();
  Result r = Tessctl(TESSCTL_STANDARD_BIN, {"version"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string notice =
      "INFO: You are currently running against non-prod Tessaline (" + gw_->address() + ")\n";
  EXPECT_NE(r.err.find(notice), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("INFO:"), std::string::npos) << r.out;

  // --use sets the command word the pre-run sees, which is enough to check that the notice is left
  // out for "token".
  Result token = Probe({"--use", "token"});
  EXPECT_EQ(token.err.find("INFO:"), std::string::npos) << token.err;
}

TEST_F(SessionE2E, ProfilesLiveInOwnerOnlyDirectoriesAndBadNamesAreRefused) {
  StartGateway();
  fs::path work = Conf() / "profiles" / "work";
  // The profile does not exist yet, and the pre-run creates it. Server and key come as flags
  // because a new profile has no files to read them from.
  Result r = Probe({"--profile", "work", "--server", gw_->address(), "--api-key", "k"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Mode(Conf() / "profiles"), 0700);
  EXPECT_EQ(Mode(work), 0700);
  // The directory stays empty, so the key and server given as flags were not saved into it.
  EXPECT_TRUE(fs::is_empty(work));

  // Names that would leave the profiles directory. From .tessaline/profiles, "../../elsewhere"
  // leads to "elsewhere" directly under HOME, which is the path checked after the loop.
  for (const std::string bad : {"..", "../../elsewhere", "."}) {
    r = Probe({"--profile", bad});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_NE(r.err.find("Failed to use profile \"" + bad + "\": invalid profile name"), std::string::npos)
        << r.err;
  }
  EXPECT_FALSE(fs::exists(Home() / "elsewhere"));

  // The second line has no "=", so reading must stop with an error that quotes the line and the
  // file. This overwrites the settings of the fixture, so it comes last in the test.
  WriteFile(Conf() / "settings.ini", "gateway_address = x\nwhat is this\n");
  r = Tessctl(TESSCTL_STANDARD_BIN, {"version"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to read settings.ini: error reading " + (Conf() / "settings.ini").string() +
                       ": key-value delimiter not found: what is this"),
            std::string::npos)
      << r.err;
}

TEST_F(SessionE2E, ActivateProfileCopiesTheProfileFiles) {
  StartGateway();
  fs::path work = Conf() / "profiles" / "work";
  WriteFile(work / "auth.ini", "api_key = work-key\n");
  WriteFile(work / "settings.ini", "gateway_address = " + gw_->address() + "\naccount_id = work-account\n");
  // A file inside a subdirectory, to show that only the files directly in the profile are copied.
  WriteFile(work / "nested" / "file", "skipped");
  ::chmod((work / "auth.ini").c_str(), 0600);
  Result r = Tessctl(TESSCTL_STANDARD_BIN, {"activate-profile", "work"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(Conf() / "auth.ini"), "api_key = work-key\n");
  // The copy must be as private as the source, which was set to 0600 above, since it holds a key.
  EXPECT_EQ(Mode(Conf() / "auth.ini"), 0600);
  EXPECT_NE(ReadFile(Conf() / "settings.ini").find("work-account"), std::string::npos);
  EXPECT_FALSE(fs::exists(Conf() / "nested"));

  // An unknown profile is an error that names the missing directory, and nothing is printed as
  // success.
  r = Tessctl(TESSCTL_STANDARD_BIN, {"activate-profile", "nope"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to execute: reading profile directory: open " +
                       (Conf() / "profiles/nope").string() + ": no such file or directory"),
            std::string::npos)
      << r.err;
}

// Adds a provider of its own to each test, so rotated tokens and request counts never carry over
// from one test to another.
class TokenRenewalE2E : public SessionE2E {
 protected:
  void SetUp() override {
    // The gateway comes first because the provider puts its log and output into the gateway's
    // directory.
    StartGateway();
    auto p = OpenIdProvider::Start(gw_->dir());
    ASSERT_TRUE(p) << p.error().text();
    provider_ = std::move(*p);
  }
  // Writes a sign-in whose id_token is no JWT, so a real token in a later call proves that a
  // renewal took place.
  void SignIn(const std::string& refresh_token) {
    WriteFile(Conf() / "auth.ini",
              "issuer_url = " + provider_->issuer() +
                  "\nclient_id = tessctl\nid_token = stale\nrefresh_token = " + refresh_token + "\n");
  }
  // Returns what follows " = " on the first line for the key, or an empty string if there is none.
  // The space after the key keeps it from matching a longer name: "refresh_token = r1" gives "r1".
  std::string Stored(const std::string& key) {
    std::istringstream in(ReadFile(Conf() / "auth.ini"));
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with(key + " ")) return line.substr(line.find(" = ") + 3);
    }
    return "";
  }

  std::unique_ptr<OpenIdProvider> provider_;
};

TEST_F(TokenRenewalE2E, OneRenewalPerProcessAndTheTokensAreSaved) {
  SignIn(provider_->refresh_token());
  Result r = Probe({"GetAccount", "GetAccount"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "account test-account\nGetAccount: ok\nGetAccount: ok\n");

  std::string id_token = Stored("id_token");
  std::string refresh = Stored("refresh_token");
  // A JWT has three parts separated by two dots, so "stale" has been replaced.
  EXPECT_EQ(std::count(id_token.begin(), id_token.end(), '.'), 2) << id_token;
  EXPECT_NE(refresh, provider_->refresh_token());  // rotated
  EXPECT_FALSE(refresh.empty());
  // Saving the renewed tokens must leave auth.ini readable by its owner only.
  EXPECT_EQ(Mode(Conf() / "auth.ini"), 0600);
  // No file with a temporary name may remain beside auth.ini after the save.
  for (const auto& e : fs::directory_iterator(Conf())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".tmp.")) << e.path();
  }

  auto calls = gw_->CallsTo("GetAccount");
  ASSERT_EQ(calls.size(), 2u);
  // Comparing with the stored token ties the two together: what was sent is what was saved, for
  // both calls.
  EXPECT_EQ(Meta(calls[0], "authorization"), "bearer " + id_token);
  EXPECT_EQ(Meta(calls[1], "authorization"), "bearer " + id_token);
  // The public client's Basic attempt is refused, the form works, and one renewal
  // serves both calls.
  EXPECT_EQ(provider_->Count("basic", 400), 1);
  EXPECT_EQ(provider_->Count("form", 200), 1);
  // One refused and one accepted request make two. A second renewal would raise the total.
  EXPECT_EQ(provider_->TokenRequests().size(), 2u);

  // No token in anything the process printed.
  for (const std::string& secret : {id_token, refresh, provider_->refresh_token()}) {
    EXPECT_EQ(r.out.find(secret), std::string::npos);
    EXPECT_EQ(r.err.find(secret), std::string::npos);
  }
}

TEST_F(TokenRenewalE2E, TwoProcessesRenewingAtOnceKeepTheSignIn) {
  // Both processes read the same refresh token, then renew together. The provider
  // rotates refresh tokens and revokes the sign-in when a used one comes back.
  SignIn(provider_->refresh_token());
  fs::path dir = gw_->dir();
  Proc a = StartProbe({"--ready", (dir / "ready-a").string(), "--go", (dir / "go").string(), "GetAccount"});
  Proc b = StartProbe({"--ready", (dir / "ready-b").string(), "--go", (dir / "go").string(), "GetAccount"});
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The probe creates its ready file after the pre-run, so once both exist, both processes are
  // past it and neither has made a call.
  while (!(fs::exists(dir / "ready-a") && fs::exists(dir / "ready-b")) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Releases both at once. It is written even when the wait above timed out, because a probe would
  // otherwise wait for it without end.
  WriteFile(dir / "go", "go\n");
  Result ra = a.Wait(), rb = b.Wait();
  EXPECT_EQ(ra.status, 0) << ra.out << ra.err;
  EXPECT_EQ(rb.status, 0) << rb.out << rb.err;

  // The refresh token left in auth.ini still works.
  Result later = Probe({"GetAccount"});
  EXPECT_EQ(later.status, 0) << later.out << later.err;
  // One renewal for each of the three processes. If the start-up token is r0, the first turns r0
  // into r1, the second must pick up r1 and get r2, and the later one uses r2.
  EXPECT_EQ(provider_->Count("form", 200), 3);
  // A used refresh token sent again would be refused with 400 in the form style, so zero shows
  // that no process did so.
  EXPECT_EQ(provider_->Count("form", 400), 0);
}

TEST_F(TokenRenewalE2E, FailuresOfTheSignIn) {
  // A refresh token the provider does not know.
  SignIn("revoked");
  Result r = Probe({"GetAccount"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "account test-account\nGetAccount: error getting ID token: error getting token: "
            "oauth2: \"invalid_grant\" \"grant request is invalid\"\n");
  // The renewal fails before anything is sent, so the gateway sees no call without a credential.
  EXPECT_TRUE(gw_->CallsTo("GetAccount").empty());

  // A provider that cannot be found: a warning, then the stored key, or no credential.
  WriteFile(
      Conf() / "auth.ini",
      "issuer_url = http://127.0.0.1:1/pool\nclient_id = tessctl\nrefresh_token = r\napi_key = stored-key\n");
  r = Probe({"GetAccount"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("WARNING: Failed to initialize OIDC provider: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(". Try running `tessctl signin` again.\n"), std::string::npos) << r.err;
  // The log needs no clearing here: the run before never reached the gateway, so the one call is
  // from this run.
  auto calls = gw_->CallsTo("GetAccount");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(Meta(calls[0], "x-api-key"), "stored-key");

  // The same unreachable issuer without a stored key. Nothing is left to fall back on, so the call
  // itself fails and asks for a sign-in.
  WriteFile(Conf() / "auth.ini",
            "issuer_url = http://127.0.0.1:1/pool\nclient_id = tessctl\nrefresh_token = r\n");
  r = Probe({"GetAccount"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("GetAccount: error getting ID token: not signed in, run `tessctl signin` first\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
