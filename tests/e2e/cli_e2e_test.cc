// Runs the built executables as a user would and checks what they print and how
// they end. Every run gets a fresh home directory in which the update check is not
// due, and the release store points at a closed loopback port.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

class Home {
 public:
  Home() {
    char tmpl[] = "/tmp/tessctl-e2e-XXXXXX";
    dir_ = mkdtemp(tmpl);
    fs::create_directories(dir_ / ".tessaline" / "tessctl");
    // A state file that holds no time: no update check for a long while.
    std::ofstream(dir_ / ".tessaline" / "tessctl" / "cktime") << "not a time\n";
  }
  ~Home() { fs::remove_all(dir_); }
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_;
};

// Runs the program with the arguments; gives up (and kills the child) after 60 s.
Result RunProgram(const std::string& program, const std::vector<std::string>& args) {
  Home home;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) std::abort();
  std::vector<std::string> env = {"HOME=" + home.path().string(), "PATH=/usr/bin:/bin",
                                  "TESSCTL_RELEASE_STORE_URL=http://127.0.0.1:1/", "TERM=dumb"};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    close(out_pipe[0]);
    close(err_pipe[0]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  Result r;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_fds = 2;
  while (open_fds > 0) {
    int n = poll(fds, 2, 60000);
    if (n <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t got = read(fds[i].fd, buf, sizeof(buf));
      if (got <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        open_fds--;
      } else {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
  // Every run first asks the release store, which is unreachable here: its warning
  // comes first on standard error and is not what these tests look at.
  static const std::regex warning(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d WARNING: Updater had an error: [^\n]*\n)");
  r.err = std::regex_replace(r.err, warning, "", std::regex_constants::format_first_only);
  return r;
}

const std::string kStandard = TESSCTL_STANDARD_BIN;
const std::string kAdmin = TESSCTL_ADMIN_BIN;

// Until the first command is registered the root is a lone command, which takes
// any word as an argument and has no help command; the tests that need a command
// tree wait for one.
bool HasCommandTree() {
  static const bool has = RunProgram(kStandard, {"--help"}).out.find("Available Commands:") != std::string::npos;
  return has;
}
#define REQUIRE_COMMAND_TREE() \
  if (!HasCommandTree()) GTEST_SKIP() << "no command is registered under the root yet"

// One logger line: the local date-and-time prefix, then the message.
void ExpectOneFailure(const Result& r, const std::string& message) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  static const std::regex line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Failed to execute: (.*)\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.err, m, line)) << r.err;
  EXPECT_EQ(m[1].str(), message);
}

TEST(Cli, UnknownFirstWordFailsWithoutUsage) {
  REQUIRE_COMMAND_TREE();
  for (const auto& bin : {kStandard, kAdmin}) {
    SCOPED_TRACE(bin);
    ExpectOneFailure(RunProgram(bin, {"frobnicate"}), "unknown command \"frobnicate\" for \"tessctl\"");
  }
}

TEST(Cli, ActAsOnlyInTheAdministratorEdition) {
  ExpectOneFailure(RunProgram(kStandard, {"--act-as", "someone@example.com"}), "unknown flag: --act-as");
  ExpectOneFailure(RunProgram(kStandard, {"-i", "someone@example.com"}), "unknown shorthand flag: 'i' in -i");
  Result admin = RunProgram(kAdmin, {"--act-as", "someone@example.com", "--help"});
  EXPECT_EQ(admin.status, 0);
  if (HasCommandTree()) EXPECT_NE(admin.out.find("  -i, --act-as string "), std::string::npos) << admin.out;
  EXPECT_EQ(admin.err, "");
}

TEST(Cli, RootHelp) {
  std::vector<std::vector<std::string>> lines = {{}, {"--help"}, {"-h"}};
  if (HasCommandTree()) lines.push_back({"help"});
  for (const auto& args : lines) {
    Result r = RunProgram(kStandard, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string head =
        "The Tessaline command-line tool.\n\nSign into Tessaline using\n\n    tessctl signin\n\n";
    EXPECT_EQ(r.out.rfind(head + (HasCommandTree() ? "Usage:\n" : ""), 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("--server"), std::string::npos);
  }
}

TEST(Cli, MalformedLines) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  std::vector<Case> cases = {
      {{"--bogus"}, "unknown flag: --bogus"},
      {{"--bogus=1", "--help"}, "unknown flag: --bogus"},
      {{"-z"}, "unknown shorthand flag: 'z' in -z"},
      {{"--profile"}, "flag needs an argument: --profile"},
      {{"-p"}, "flag needs an argument: 'p' in -p"},
      {{"---"}, "bad flag syntax: ---"},
      {{"--=x"}, "bad flag syntax: --=x"},
  };
  if (HasCommandTree()) {
    cases.push_back({{"\xff\xfe"}, "unknown command \"\\xff\\xfe\" for \"tessctl\""});
    cases.push_back({{"help", "--nope"}, "unknown flag: --nope"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ExpectOneFailure(RunProgram(kStandard, c.args), c.message);
  }
}

TEST(Cli, UnknownHelpTopic) {
  REQUIRE_COMMAND_TREE();
  Result r = RunProgram(kStandard, {"help", "frobnicate"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Unknown help topic [`frobnicate`]\nUsage:\n", 0), 0u) << r.err;
}

// Whatever the words, the program ends by itself with 0 or 1, and a failure is
// reported once.
TEST(Cli, RandomArgumentVectors) {
  const std::vector<std::string> words = {
      "",        "-",          "--",          "---",        "=",          "frobnicate", "x",          "zz",
      "help",    "-h",         "--help",      "--help=false", "-p",       "--profile",  "--profile=", "-pwork",
      "-a",      "--account-id", "-s",        "--server",   "--api-key",  "--act-as",   "-i",         "-ap",
      "-hp",     "--bogus",    "-z",          "--p",        "-p=",        "-=",         "--=",        "é",
      "名前",    "\xff",       "\x01\x02",    "a b",        "\"",         "'",          "%s%n",       "-1",
      "0",       "--no-such=1", "-h=1",       "--help=bad", "\t",         "\n",         "--a\nb",     "help help",
  };
  std::mt19937 rng(20240601);
  auto random_word = [&]() -> std::string {
    if (rng() % 5 != 0) return words[rng() % words.size()];
    std::string s;
    std::size_t len = rng() % 8;
    for (std::size_t i = 0; i < len; i++) s += static_cast<char>(1 + rng() % 255);  // no NUL in argv
    return s;
  };
  for (int i = 0; i < 150; i++) {
    std::vector<std::string> args;
    std::size_t n = rng() % 6;
    for (std::size_t j = 0; j < n; j++) args.push_back(random_word());
    const std::string& bin = (i % 3 == 0) ? kAdmin : kStandard;
    Result r = RunProgram(bin, args);
    std::string shown;
    for (const auto& a : args) shown += "[" + a + "]";
    SCOPED_TRACE(bin + " " + shown);
    ASSERT_EQ(r.signal, 0);
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status;
    std::size_t failures = 0;
    for (std::size_t pos = r.err.find("Failed to execute: "); pos != std::string::npos;
         pos = r.err.find("Failed to execute: ", pos + 1))
      failures++;
    if (r.status == 1) {
      EXPECT_EQ(failures, 1u) << r.err;
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(failures, 0u) << r.err;
    }
  }
}

}  // namespace
