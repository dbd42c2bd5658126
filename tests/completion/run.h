#pragma once
// Runs a program to its end with its own standard output and error, and a standard
// input that stays open and empty (a pipe, or a terminal of its own): a program that
// waits for an answer there is stopped at the time limit and reported as such.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace completion_test {

struct RunResult {
  int status = -1;  // exit status; -1 when stopped at the limit
  bool timed_out = false;
  std::string out, err;
  std::chrono::milliseconds elapsed{0};
};

inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

enum class Stdin { kPipe, kTerminal };

inline RunResult Run(const std::vector<std::string>& argv,
                     const std::vector<std::pair<std::string, std::string>>& env,
                     const std::filesystem::path& dir, std::chrono::seconds limit = std::chrono::seconds(60),
                     Stdin stdin_kind = Stdin::kPipe) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    bool replaced = false;
    for (const auto& [k, v] : env) replaced = replaced || kv.starts_with(k + "=");
    if (!replaced) envs.push_back(kv);
  }
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  const auto out_path = dir / "run.out", err_path = dir / "run.err";
  int in_pipe[2] = {-1, -1};
  RunResult r;
  std::string terminal;
  if (stdin_kind == Stdin::kTerminal) {
    // The parent keeps the controlling side open and never writes to it.
    in_pipe[1] = posix_openpt(O_RDWR | O_NOCTTY);
    if (in_pipe[1] < 0 || grantpt(in_pipe[1]) != 0 || unlockpt(in_pipe[1]) != 0) return r;
    terminal = ptsname(in_pipe[1]);
  } else if (pipe(in_pipe) != 0) {
    return r;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (terminal.empty()) {
    posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
  }
  posix_spawn_file_actions_addclose(&fa, in_pipe[1]);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int rc = posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  if (in_pipe[0] >= 0) close(in_pipe[0]);
  if (rc != 0) {
    close(in_pipe[1]);
    r.err = "cannot start " + argv[0];
    return r;
  }
  int status = 0;
  while (true) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (std::chrono::steady_clock::now() - start > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      r.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  close(in_pipe[1]);
  r.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (!r.timed_out && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  r.out = ReadAll(out_path);
  r.err = ReadAll(err_path);
  return r;
}

}  // namespace completion_test
