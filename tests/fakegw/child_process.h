#pragma once
// A server that a test starts as a child process and stops by its process ID.
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "control_plane/pkg/tlerror/tlerror.h"

extern char** environ;

namespace fakegw {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& o) noexcept { *this = std::move(o); }
  ChildProcess& operator=(ChildProcess&& o) noexcept {
    std::swap(pid_, o.pid_);
    std::swap(output_, o.output_);
    return *this;
  }
  ~ChildProcess() { Stop(); }

  using Env = std::vector<std::pair<std::string, std::string>>;

  // Runs argv[0] with standard output and error going to `output`, in this process's
  // environment with `env` set over it.
  static tlerror::Result<ChildProcess> Start(const std::vector<std::string>& argv, const std::filesystem::path& output,
                                             const Env& env = {}) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
      std::string_view var(*e);
      bool replaced = std::ranges::any_of(env, [&](const auto& kv) { return var.starts_with(kv.first + "="); });
      if (!replaced) vars.emplace_back(var);
    }
    for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return tlerror::Failf("cannot start {}: {}", argv[0], std::strerror(rc));
    ChildProcess p;
    p.pid_ = pid;
    p.output_ = output;
    return p;
  }

  pid_t pid() const { return pid_; }

  // False once the child has ended; its status is then collected.
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      status_ = status;
      return false;
    }
    return true;
  }

  std::string Output() const {
    std::ifstream in(output_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Waits until `path` exists and is not empty, or the child ends, or the time is up.
  tlerror::Result<void> WaitForFile(const std::filesystem::path& path,
                                    std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
      std::error_code ec;
      if (std::filesystem::file_size(path, ec) > 0 && !ec) return {};
      if (!Running()) return tlerror::Failf("child ended before writing {}: {}", path.string(), Output());
      if (std::chrono::steady_clock::now() > until)
        return tlerror::Failf("no {} after {}s", path.string(), limit.count());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // SIGTERM, then SIGKILL if the child does not end within a few seconds.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Running()) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  std::filesystem::path output_;
};

// A fresh private directory under the system's temporary directory, removed with
// everything in it when the owner goes.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tessctl-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes a file whole: readers see the old one or the new one.
inline tlerror::Result<void> WriteFileAtomically(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return tlerror::Failf("cannot write {}", tmp.string());
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) return tlerror::Failf("cannot rename {}: {}", tmp.string(), ec.message());
  return {};
}

}  // namespace fakegw
