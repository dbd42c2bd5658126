#pragma once
// Starts the local gateway for a test: a child process on a free loopback port, a
// temporary HOME whose settings.ini points at it, its script and its call log.
//
//   auto gw = fakegw::Fixture::Start({.script = {{"GetDeployment", {{"code", "NOT_FOUND"}}}}});
//   ASSERT_TRUE(gw) << gw.error().text();
//   ... run tessctl with HOME=(*gw)->home() ...
//   EXPECT_EQ((*gw)->CallsTo("GetDeployment").size(), 1u);
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fakegw/child_process.h"

namespace fakegw {

// The fakegw executable: $TESSCTL_FAKEGW, else bin/fakegw of the build tree.
inline std::filesystem::path BinaryPath() {
  if (const char* p = std::getenv("TESSCTL_FAKEGW"); p && *p) return p;
  if (const char* b = std::getenv("TESSCTL_BINARY_DIR"); b && *b) return std::filesystem::path(b) / "bin" / "fakegw";
#ifdef TESSCTL_BINARY_DIR
  return std::filesystem::path(TESSCTL_BINARY_DIR) / "bin" / "fakegw";
#else
  return "fakegw";
#endif
}

struct FixtureOptions {
  nlohmann::json script = nlohmann::json::object();  // as for --script
  nlohmann::json seed = nlohmann::json::array();     // as for --seed
  std::string account_id = "test-account";           // written to settings.ini; empty: none
  std::filesystem::path binary;                      // empty: BinaryPath()
};

class Fixture {
 public:
  static tlerror::Result<std::unique_ptr<Fixture>> Start(FixtureOptions options = {}) {
    std::unique_ptr<Fixture> f(new Fixture());
    const auto& dir = f->dir_.path();
    if (dir.empty()) return tlerror::Fail("cannot create a temporary directory");
    if (auto r = f->SetScript(options.script); !r) return std::unexpected(r.error());
    std::vector<std::string> argv = {(options.binary.empty() ? BinaryPath() : options.binary).string(),
                                     "--listen",
                                     "127.0.0.1:0",
                                     "--port-file",
                                     (dir / "port").string(),
                                     "--script",
                                     f->ScriptPath().string(),
                                     "--log",
                                     f->LogPath().string()};
    if (!options.seed.empty()) {
      if (auto r = WriteFileAtomically(dir / "seed.json", options.seed.dump()); !r) return std::unexpected(r.error());
      argv.insert(argv.end(), {"--seed", (dir / "seed.json").string()});
    }
    auto child = ChildProcess::Start(argv, dir / "fakegw.out");
    if (!child) return std::unexpected(child.error());
    f->child_ = std::move(*child);
    if (auto r = f->child_.WaitForFile(dir / "port"); !r) return std::unexpected(r.error().Wrap("starting fakegw"));
    std::ifstream in(dir / "port");
    in >> f->port_;
    if (f->port_ <= 0) return tlerror::Fail("fakegw wrote no port");
    f->address_ = fmt::format("127.0.0.1:{}", f->port_);
    if (auto r = f->WriteSettings(options.account_id); !r) return std::unexpected(r.error());
    return f;
  }

  ~Fixture() { Stop(); }

  const std::string& address() const { return address_; }
  int port() const { return port_; }
  pid_t pid() const { return child_.pid(); }
  // A HOME of its own: .tessaline/settings.ini points at this gateway, without TLS.
  std::filesystem::path home() const { return dir_.path() / "home"; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path ScriptPath() const { return dir_.path() / "script.json"; }
  std::filesystem::path LogPath() const { return dir_.path() / "calls.jsonl"; }

  // The environment for running the tool against this gateway.
  ChildProcess::Env Env() const { return {{"HOME", home().string()}}; }

  // settings.ini as the tool writes it: keys padded to the longest, no section.
  tlerror::Result<void> WriteSettings(std::string_view account_id, std::string_view extra_lines = "") {
    std::filesystem::path conf = home() / ".tessaline";
    std::error_code ec;
    std::filesystem::create_directories(conf, ec);
    if (ec) return tlerror::Failf("cannot create {}: {}", conf.string(), ec.message());
    std::filesystem::permissions(conf, std::filesystem::perms::owner_all, ec);
    std::string text =
        fmt::format("gateway_address = {}\naccount_id      = {}\ninsecure        = true\naws_profile     = \n{}",
                    address_, account_id, extra_lines);
    return WriteFileAtomically(conf / "settings.ini", text);
  }

  // Replaces the whole script; the gateway reads it again at its next call.
  tlerror::Result<void> SetScript(const nlohmann::json& script) {
    return WriteFileAtomically(ScriptPath(), script.dump(2));
  }

  // Every call so far, oldest first: {"method", "metadata", "request", "code"}.
  std::vector<nlohmann::json> Calls() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(LogPath());
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) out.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    return out;
  }

  // Calls of one method, given as "/gateway.Gateway/GetDeployment" or "GetDeployment".
  std::vector<nlohmann::json> CallsTo(std::string_view method) const {
    std::vector<nlohmann::json> out;
    for (auto& c : Calls()) {
      std::string m = c.value("method", "");
      if (m == method || (method.find('/') == std::string_view::npos && m.ends_with("/" + std::string(method)))) {
        out.push_back(std::move(c));
      }
    }
    return out;
  }

  // Forgets the calls so far.
  void ClearLog() const { std::ofstream(LogPath(), std::ios::trunc); }

  // What fakegw printed (its start-up line and any complaint).
  std::string Output() const { return child_.Output(); }

  void Stop() { child_.Stop(); }

 private:
  Fixture() = default;

  TempDir dir_;
  ChildProcess child_;
  int port_ = 0;
  std::string address_;
};

}  // namespace fakegw
