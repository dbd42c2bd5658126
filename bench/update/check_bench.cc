// What the start-up update check adds to a run, with the release store on loopback.
//
// In process: the check alone (open the executable, fetch and read the manifest).
// Whole process: `tessctl version` against the loopback store, side by side with the
// same command whose check stops before any network (a store address that is refused
// as not https), in alternating runs; the difference is what the exchange costs.
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pkg/update/updater.h"
#include "tests/update/release_store.h"

namespace {

using Millis = std::chrono::duration<double, std::milli>;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double RunOnce(const std::string& exe, const std::string& store) {
  std::vector<std::string> envs = {"HOME=/nonexistent-bench-home", "NO_COLOR=1", "no_proxy=127.0.0.1",
                                   "TESSCTL_RELEASE_STORE_URL=" + store};
  std::vector<char*> cenv;
  for (auto& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  std::string arg0 = exe, arg1 = "version";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, cenv.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", exe.c_str());
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&fa);
  return Millis(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("TESSCTL_BINARY_DIR");
  std::string exe =
      argc > 1 && *argv[1] ? argv[1] : fmt::format("{}/bin/tessctl", dir && *dir ? dir : TESSCTL_BINARY_DIR);
  int runs = argc > 2 ? std::atoi(argv[2]) : 40;

  setenv("no_proxy", "127.0.0.1", 1);
  update_test::ReleaseStore store;
  // The built executable's own version: the check finds nothing to announce.
  store.Publish("tessctl", update::PlatformName(), "dev", "unused");
  store.Publish("tessctl", update::PlatformName(), TESSCTL_BENCH_VERSION, "unused");

  update::Settings s;
  s.current_version = TESSCTL_BENCH_VERSION;
  s.base_url = store.BaseUrl();
  s.executable = "/proc/self/exe";
  std::vector<double> inproc;
  for (int i = 0; i < 200; ++i) {
    auto start = std::chrono::steady_clock::now();
    bool announced = update::RunStartupCheck(s);
    inproc.push_back(Millis(std::chrono::steady_clock::now() - start).count());
    if (announced) {
      std::fprintf(stderr, "the check did not find its own version\n");
      return 1;
    }
  }

  std::vector<double> with_store, without_network;
  RunOnce(exe, store.BaseUrl());  // warm the page cache
  for (int i = 0; i < runs; ++i) {
    with_store.push_back(RunOnce(exe, store.BaseUrl()));
    without_network.push_back(RunOnce(exe, "http://release-store.invalid/"));
  }
  double a = Median(with_store), b = Median(without_network);
  // The first check also pays for libcurl's and the TLS library's one-time set-up.
  std::printf("update check in process: first %.3f ms, then median %.3f ms over %zu checks\n", inproc[0],
              Median(inproc), inproc.size());
  std::printf("tessctl version, store on loopback: median %.2f ms over %d runs\n", a, runs);
  std::printf("tessctl version, check stopped before the network: median %.2f ms\n", b);
  std::printf("the exchange with the store adds %.2f ms to a run (ratio %.3f)\n", a - b, a / b);
  return 0;
}
