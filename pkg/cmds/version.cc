/*
 * Prints the version and build facts, upgrades the binary, and registers both commands along with
 * the start-up update check. The check leaves its result in one process-wide state, and building
 * the upgrade command copies that result into its closure. The check therefore has to run before
 * the command tree is built. The administrator edition gets no upgrade command.
 */
#include "pkg/cmds/version.h"

#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

#include "build_config.h"
#include "pkg/cmds/root.h"
#include "pkg/consts/consts.h"
#include "pkg/term/logger.h"
#include "pkg/term/terminal.h"

namespace cmds {
namespace {

// The level comes from the macros set for the build, not from the CPU the program runs on. Tests
// go from the highest level down: AVX2, BMI2 and FMA with only some of the four AVX-512 macros
// give "v3". Other architectures give an empty string, which makes BuildInfo leave the line out.
const char* ArchLevel() {
#if defined(__x86_64__)
#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512DQ__) && defined(__AVX512VL__)
  return "v4";
#elif defined(__AVX2__) && defined(__BMI2__) && defined(__FMA__)
  return "v3";
#elif defined(__SSE4_2__) && defined(__POPCNT__)
  return "v2";
#else
  return "v1";
#endif
#else
  return "";
#endif
}

void Log(std::string_view line) { term::StdLogger().Print(line); }

}  // namespace

std::string BuildInfo() {
  std::string platform = update::PlatformName();
  // The split is at the first dash, so "linux-amd64" would give "linux" and "amd64". Without a
  // dash, npos + 1 wraps to 0 and both entries hold the whole name.
  auto dash = platform.find('-');
  std::vector<std::pair<std::string, std::string>> settings = {
      {"os", platform.substr(0, dash)},
      {"arch", platform.substr(dash + 1)},
  };
  if (*ArchLevel() != '\0') settings.emplace_back("arch.level", ArchLevel());
  settings.emplace_back("compiler", TESSCTL_BUILD_COMPILER);
  settings.emplace_back("build.type", TESSCTL_BUILD_TYPE);
  settings.emplace_back("build.date", TESSCTL_BUILD_DATE);
  settings.emplace_back("release.store", TESSCTL_BUILD_RELEASE_STORE_URL);
  settings.emplace_back("vcs.revision", TESSCTL_BUILD_GIT_COMMIT);
  std::string out = "Build info:\n";
  for (const auto& [k, v] : settings) out += fmt::format("{}: {}\n", k, v);
  return out;
}

std::unique_ptr<cli::Command> NewVersionCmd(std::string version) {
  auto cmd = cli::NewCommand("version", "Prints the version of tessctl");
  cmd->example = "tessctl version";
  cmd->args = cli::NoArgs;
  bool* long_form = cmd->Flags().Bool("long", "l", false, "Print build details.");
  cmd->run = [version = std::move(version), long_form](
                 cli::Command& c, const std::vector<std::string>&) -> tlerror::Result<void> {
    std::ostream& out = c.OutOrStdout();
    if (consts::IsAdmin()) {
      // The notice goes to the same stream ahead of the version, so a reader of the output can't
      // count on the version being the first line in this edition.
      term::StdTerminal().ColorLine(out, term::Color::kRed,
                                    "You are running the \"admin\" version of tessctl.");
    }
    out << version << "\n";
    if (*long_form || version == "dev") out << BuildInfo();
    out.flush();
    return {};
  };
  return cmd;
}

std::unique_ptr<cli::Command> NewUpgradeCmd(std::string version, bool updateAvailable,
                                            update::Settings settings) {
  auto cmd = cli::NewCommand("upgrade", "Upgrades the tessctl binary to the latest version.");
  cmd->example = "sudo tessctl upgrade";
  cmd->args = cli::NoArgs;
  cmd->run = [version = std::move(version), updateAvailable, settings = std::move(settings)](
                 cli::Command&, const std::vector<std::string>&) -> tlerror::Result<void> {
    // Tested before updateAvailable, so a dev build gets this warning even when the check found a
    // release. Both early returns count as success.
    if (version == "dev") {
      Log("Warning: You are running a dev version of tessctl which cannot be upgraded. Please install the "
          "desired "
          "version manually.");
      return {};
    }
    if (!updateAvailable) {
      Log("No updates available.");
      return {};
    }
    if (auto r = update::Update(settings); !r) {
      term::Fatalf("Failed to update (try re-running with sudo): {}", r.error().text());
    }
    // Passed over when it fails: the upgrade itself is done.
    (void)update::SetUpdateTime(settings);
    Log("Upgrade finished!");
    return {};
  };
  return cmd;
}

namespace {

// What the start-up check found, for `upgrade`.
update::StartupState& Startup() {
  // Built on first use, so it is ready whatever order the initialisers run in, and never freed, so
  // no destructor runs at exit.
  static auto* state = new update::StartupState;
  return *state;
}

const bool kRegistered = [] {
  RegisterUpdateCheck(
      [](cmdExec&) { Startup() = update::StartupCheck(consts::Version(), consts::IsAdmin(), Log); });
  RegisterRootCommands(1, [](cmdExec&, cli::Command& root) {
    root.AddCommand(NewVersionCmd(std::string(consts::Version())));
  });
  // The edition and Startup() are read when this callback runs, not at registration. Run before
  // the update check, it would copy a default-constructed state.
  RegisterRootCommands(55, [](cmdExec&, cli::Command& root) {
    if (consts::IsAdmin()) return;
    root.AddCommand(
        NewUpgradeCmd(std::string(consts::Version()), Startup().updateAvailable, Startup().settings));
  });
  return true;
}();

}  // namespace

}  // namespace cmds
