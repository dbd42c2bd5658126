// Real shells in tmux: load the generated script, type a command line, press TAB and
// read the screen. The program on PATH as tessctl is the probe (tessctl with stand-ins
// for the job commands), against the local gateway.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/completion/run.h"
#include "tests/fakegw/fakegw_fixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string Which(const std::string& prog) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "";
  std::size_t b = 0;
  while (b <= p.size()) {
    std::size_t e = p.find(':', b);
    std::string dir = p.substr(b, e == std::string::npos ? std::string::npos : e - b);
    if (!dir.empty() && access((fs::path(dir) / prog).c_str(), X_OK) == 0)
      return (fs::path(dir) / prog).string();
    if (e == std::string::npos) break;
    b = e + 1;
  }
  return "";
}

struct Shell {
  const char* name;
  // Run inside the shell before the checks; ends by printing READY.
  const char* setup;
  std::vector<std::string> command;  // the shell without any start-up file of the user
  const char* prereq;                // a file the shell needs, or empty
};

// One tmux server of our own (its own socket), ended by the socket when done.
class Tmux {
 public:
  Tmux(fs::path dir, std::string tmux) : dir_(std::move(dir)), tmux_(std::move(tmux)) {}
  ~Tmux() {
    if (started_) Cmd({"kill-server"});
  }

  completion_test::RunResult Cmd(std::vector<std::string> args) {
    std::vector<std::string> argv{tmux_, "-S", (dir_ / "tmux.sock").string(), "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    return completion_test::Run(argv, {}, dir_, std::chrono::seconds(20));
  }

  bool Start(const std::string& session, const std::string& shell_line) {
    auto r = Cmd({"new-session", "-d", "-s", session, "-x", "160", "-y", "40", shell_line});
    if (r.status != 0) return false;
    // Each check kills its session; a server that exits with the last one would race
    // the next check's start. Ours stays until the destructor ends it.
    if (!started_ && Cmd({"set-option", "-g", "exit-empty", "off"}).status != 0) return false;
    started_ = true;
    return true;
  }

  std::string Screen(const std::string& session) { return Cmd({"capture-pane", "-p", "-t", session}).out; }

  void Keys(const std::string& session, std::vector<std::string> keys) {
    std::vector<std::string> args{"send-keys", "-t", session};
    args.insert(args.end(), keys.begin(), keys.end());
    Cmd(args);
  }
  void Type(const std::string& session, const std::string& text) {
    Cmd({"send-keys", "-t", session, "-l", text});
  }

  // Waits until the screen holds every text, or gives the last screen.
  bool WaitFor(const std::string& session, const std::vector<std::string>& texts, std::string& screen,
               std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
      screen = Screen(session);
      bool all = true;
      for (const auto& t : texts) all = all && screen.find(t) != std::string::npos;
      if (all) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

 private:
  fs::path dir_;
  std::string tmux_;
  bool started_ = false;
};

struct Check {
  const char* what;
  std::string typed;
  std::vector<std::string> keys;  // what is pressed after typing
  std::vector<std::string> want;  // texts the screen must then show
};

class CompletionShellTest : public ::testing::TestWithParam<Shell> {};

TEST_P(CompletionShellTest, CompletesARealCommandLine) {
  const Shell& shell = GetParam();
  const std::string tmux = Which("tmux");
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  const std::string sh = Which(shell.command[0]);
  if (sh.empty()) GTEST_SKIP() << shell.name << " is not installed";
  if (*shell.prereq && !fs::exists(shell.prereq)) GTEST_SKIP() << shell.prereq << " is missing";

  json seed = json::array();
  for (const char* id : {"alpha-set", "beta-set", "beta-two"}) {
    seed.push_back({{"type", "gateway.Dataset"},
                    {"resource", {{"name", fmt::format("accounts/test-account/datasets/{}", id)}}}});
  }
  for (const char* id : {"job-one", "job-two"}) {
    seed.push_back({{"type", "gateway.DpoJob"},
                    {"resource", {{"name", fmt::format("accounts/test-account/dpoJobs/{}", id)}}}});
  }
  auto gw = fakegw::Fixture::Start({.seed = seed});
  ASSERT_TRUE(gw) << gw.error().text();
  std::ofstream((*gw)->home() / ".tessaline" / "auth.ini") << "api_key = test-key\n";

  // tessctl on PATH is the probe.
  const fs::path bin = (*gw)->dir() / "bin";
  fs::create_directories(bin);
  fs::create_symlink(COMPLETION_PROBE_BIN, bin / "tessctl");

  std::string env = fmt::format("exec env -i HOME={} PATH={}:/usr/bin:/bin TERM=xterm LANG=C.UTF-8",
                                (*gw)->home().string(), bin.string());
  if (const char* store = std::getenv("TESSCTL_RELEASE_STORE_URL"))
    env += fmt::format(" TESSCTL_RELEASE_STORE_URL={}", store);
  for (const auto& part : shell.command) env += " " + part;

  // A Z typed after TAB shows the blank that the completion added (the screen
  // capture drops trailing blanks).
  const std::vector<Check> checks = {
      {"a command word", "tessctl rlor-tr", {"Tab", "Z"}, {"tessctl rlor-trainer-job Z"}},
      {"an alias leads into its group", "tessctl rlor cr", {"Tab", "Z"}, {"tessctl rlor create Z"}},
      {"a flag name",
       "tessctl rlor-trainer-job create --evaluation-d",
       {"Tab", "Z"},
       {"create --evaluation-dataset Z"}},
      {"a resource ID from the gateway",
       "tessctl rlor-trainer-job create --dataset al",
       {"Tab", "Z"},
       {"--dataset alpha-set Z"}},
      {"a value after =",
       "tessctl rlor-trainer-job create --dataset=al",
       {"Tab", "Z"},
       {"--dataset=alpha-set Z"}},
      {"several IDs are listed", "tessctl dpo-job get job-", {"Tab", "Tab"}, {"job-one", "job-two"}},
      {"narrowed by the typed word",
       "tessctl rlor-trainer-job create --dataset beta-t",
       {"Tab", "Z"},
       {"--dataset beta-two Z"}},
  };
  Tmux t((*gw)->dir(), tmux);
  int n = 0;
  for (const Check& c : checks) {
    const std::string session = fmt::format("{}-{}", shell.name, n++);
    ASSERT_TRUE(t.Start(session, env)) << shell.name;
    std::string screen;
    t.Type(session, shell.setup);
    t.Keys(session, {"Enter"});
    ASSERT_TRUE(t.WaitFor(session, {"READY"}, screen)) << shell.name << " did not start:\n" << screen;
    t.Keys(session, {"C-l"});
    t.Type(session, c.typed);
    for (const auto& k : c.keys) t.Keys(session, {k});
    EXPECT_TRUE(t.WaitFor(session, c.want, screen, std::chrono::seconds(20)))
        << shell.name << ": " << c.what << "\n--- screen ---\n"
        << screen;
    t.Cmd({"kill-session", "-t", session});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shells, CompletionShellTest,
    ::testing::Values(
        Shell{
            "bash",
            "PS1='$ '; source /usr/share/bash-completion/bash_completion; source <(tessctl completion bash); "
            "echo RE''ADY",
            {"bash", "--norc", "--noprofile"},
            "/usr/share/bash-completion/bash_completion"},
        Shell{"zsh",
              "PS1='%% '; autoload -U compinit; compinit -u; source <(tessctl completion zsh); echo RE''ADY",
              {"zsh", "-f"},
              ""},
        Shell{"fish",
              "function fish_greeting; end; tessctl completion fish | source; echo RE''ADY",
              {"fish", "--no-config"},
              ""}),
    [](const ::testing::TestParamInfo<Shell>& info) { return std::string(info.param.name); });

}  // namespace
