// The built executable following an event stream through a pipe: each event must
// reach standard output while the stream is still open, not when the process ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "steward_server.h"

extern char** environ;

namespace agent_session_test {
namespace {

namespace fs = std::filesystem;

// One line of JSON ended by a newline. The fixed timestamp counts milliseconds: 1700000000000 is
// 2023-11-14 22:13:20 UTC, the time that the expected output shows because Start sets TZ=UTC.
std::string Event(const std::string& type, const std::string& content) {
  return nlohmann::json{{"timestamp", 1700000000000}, {"type", type}, {"content", content}}.dump() + "\n";
}

class EventsE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/agent-session-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    // The release store that every run asks at start-up: one with nothing to announce.
    store_.set_mount_point("/", TESSCTL_SOURCE_DIR "/tests/update/quiet_store");
    store_port_ = store_.bind_to_any_port("127.0.0.1");
    store_thread_ = std::thread([this] { store_.listen_after_bind(); });
  }
  void TearDown() override {
    // Wait sets pid_ back to -1, so only a child that a test left running is killed. The guard
    // matters: kill with -1 would signal every process this user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    // The thread returns from listen_after_bind only once the server is stopped, so the join has
    // to come second.
    store_.stop();
    store_thread_.join();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  // Starts tessctl with standard output on a pipe; gives the pipe's read end.
  int Start(const std::vector<std::string>& args) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    std::vector<std::string> env = {
        "HOME=" + home_,
        "TZ=UTC",
        "STEWARD_URL=" + steward_.url(),
        "TESSCTL_RELEASE_STORE_URL=http://127.0.0.1:" + std::to_string(store_port_) + "/",
    };
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    std::vector<std::string> argv = {TESSCTL_STANDARD_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    // These arrays point into the strings of argv and env, which must not change or grow until
    // posix_spawn has returned. Both lists end with a null pointer.
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    // Standard error goes to a file in the temporary home, which keeps it out of the text that the
    // test compares.
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, (home_ + "/stderr").c_str(), O_WRONLY | O_CREAT,
                                     0600);
    EXPECT_EQ(posix_spawn(&pid_, cargv[0], &fa, nullptr, cargv.data(), cenv.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    // The parent has to drop its copy of the write end, or a read would never report end of file
    // after the child exits.
    close(out[1]);
    return out[0];
  }

  // Reads until the text holds `want` or the pipe closes; the bound only ends a hung test.
  static void ReadUntil(int fd, std::string& text, const std::string& want) {
    char buf[4096];
    // The search covers all the text gathered so far, so a match split over two reads is still
    // found.
    while (text.find(want) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0) break;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
  }

  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    // The child is reaped and its number may be reused, so TearDown must not signal it.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  StewardServer steward_;
  httplib::Server store_;
  std::thread store_thread_;
  int store_port_ = 0;
  std::string home_;
  pid_t pid_ = -1;
};

TEST_F(EventsE2ETest, EachEventIsOutBeforeTheNextArrives) {
  steward_.Stream(
      {Write(Event("step", "one")), Pause(), Write(Event("step", "two")), Write(Event("done", "DONE"))});
  int fd = Start({"session", "events", "s-1", "--wait", "--api-key", "key-1", "-a", "acct-1"});
  std::string text;
  ReadUntil(fd, text, "step: one\n");
  // Taken while the server still holds back the second event, so it can only contain what the
  // child wrote for the first one.
  std::string before_release = text;
  steward_.Release();
  ReadUntil(fd, text, "[done] session status: DONE\n");
  close(fd);
  EXPECT_EQ(Wait(), 0);
  EXPECT_EQ(before_release, "[2023-11-14 22:13:20] step: one\n");
  EXPECT_EQ(
      text,
      "[2023-11-14 22:13:20] step: one\n[2023-11-14 22:13:20] step: two\n[done] session status: DONE\n");
  ASSERT_FALSE(steward_.Seen().empty());
  EXPECT_EQ(steward_.Seen().back().Header("Authorization"), "Bearer key-1");
}

}  // namespace
}  // namespace agent_session_test
