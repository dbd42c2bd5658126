// The built executable, copied into a temporary directory with HOME pointed at
// another, checking a loopback release store and replacing itself.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "pkg/update/updater.h"
#include "tests/update/release_store.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Fault = update_test::ReleaseStore::Fault;
using namespace std::chrono_literals;

// Reads in binary mode so that executables can be compared byte for byte, embedded zero bytes
// included. A file that can't be opened gives an empty string and no error, which is why SetUp
// checks the old release's bytes for emptiness.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Looks one level deep and names directories as well as files. The set is sorted, so ElementsAre
// works on it although directory order is unspecified. A directory that doesn't exist makes the
// iterator throw, which fails the test.
std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The environment variable wins over the macro of the same name, and an empty value counts as
// unset.
std::string BuiltExecutable(const char* name) {
  const char* dir = std::getenv("TESSCTL_BINARY_DIR");
  return fmt::format("{}/bin/{}", dir && *dir ? dir : TESSCTL_BINARY_DIR, name);
}

// A status of -1 means that the program could not be started or did not exit by itself, for
// example because a signal ended it.
struct Outcome {
  int status = -1;
  std::string out, err;
  std::chrono::steady_clock::duration took{};
};

// The local date-and-time prefix of the standard logger.
constexpr char kStamp[] = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

// Each test installs an executable under root_/bin, publishes a release in store_ and runs the
// copy through Exec, which hands the child env_ and nothing else. Changes to env_ take effect on
// the next Exec, since it is read anew for each run. The home and work directories start empty, so
// whatever appears there was written by the program.
class UpgradeE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "upgrade_e2e.XXXXXX").string();
    // mkdtemp writes the generated name over the X's in place, so it needs a mutable string.
    root_ = mkdtemp(tmpl.data());
    for (const char* d : {"bin", "home", "work"}) fs::create_directories(root_ / d);
    env_ = {{"HOME", (root_ / "home").string()},
            {"PATH", "/usr/bin:/bin"},
            {"NO_COLOR", "1"},
            {"no_proxy", "127.0.0.1,localhost"},
            {"TESSCTL_RELEASE_STORE_URL", store_.BaseUrl()}};
    platform_ = update::PlatformName();
    // These are static so that the two releases are read from disk once per process and then
    // copied into each fixture.
    static const std::string old_bytes = ReadFile(TESSCTL_V1_7_14);
    static const std::string new_bytes = ReadFile(TESSCTL_V1_8_0);
    old_bytes_ = old_bytes;
    new_bytes_ = new_bytes;
    ASSERT_FALSE(old_bytes_.empty());
    // With equal bytes a test could not tell a replaced executable from an untouched one.
    ASSERT_NE(old_bytes_, new_bytes_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Installs a copy of `from` as <root>/bin/<name>.
  fs::path Install(const std::string& from, const std::string& name = "tessctl") {
    fs::path to = root_ / "bin" / name;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // Setting the mode here makes it independent of the source file; the upgrade test expects the
    // same 0755 on the replacement.
    fs::permissions(to, static_cast<fs::perms>(0755));
    return to;
  }

  // Runs exe to its end with standard output and standard error captured in files below root_. The
  // file names are fixed, so runs must follow one another and never overlap.
  Outcome Exec(const fs::path& exe, std::vector<std::string> args) {
    std::vector<std::string> argv = {exe.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // The pointers go straight into the strings of argv, so they are taken only once argv has its
    // final size: a later insertion could move the strings and leave the pointers dangling. envs
    // and cenv follow the same order.
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> envs;
    for (const auto& [k, v] : env_) envs.push_back(k + "=" + v);
    std::vector<char*> cenv;
    for (auto& e : envs) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    fs::path out = root_ / "stdout", err = root_ / "stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Standard input is at end of file from the start, so a program that asks a question can't
    // wait for an answer.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&fa, (root_ / "work").c_str());
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Outcome r;
    int rc = posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawn returns the error number instead of setting errno, so rc goes to strerror.
    // ADD_FAILURE doesn't leave the function, hence the explicit return with the status still at
    // -1.
    if (rc != 0) {
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
      return r;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.took = std::chrono::steady_clock::now() - start;
    // waitpid gives an encoded status: on Linux exit code 1 arrives as 256, and WEXITSTATUS turns
    // it back into 1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  void Publish(const std::string& version, const std::string& bytes) {
    store_.Publish("tessctl", platform_, version, bytes);
  }

  std::string Notice(std::string_view current, std::string_view latest) {
    return fmt::format(
        "There are updates available.\n\tCurrent version: {}\n\tLatest version: {}\n\n\t"
        "To upgrade to the latest version, run\n  \t$ sudo tessctl upgrade\n\n\t\n",
        current, latest);
  }

  fs::path root_;
  std::map<std::string, std::string> env_;
  update_test::ReleaseStore store_;
  std::string platform_;
  std::string old_bytes_, new_bytes_;
};

TEST_F(UpgradeE2eTest, NoticeGoesToStandardErrorBeforeAnyCommand) {
  fs::path exe = Install(TESSCTL_V1_7_14);
  Publish("1.8.0", new_bytes_);

  Outcome v = Exec(exe, {"version"});
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.out, "1.7.14\n");
  EXPECT_THAT(v.err, ContainsRegex(std::string("^") + kStamp + "There are updates available\\."));
  // The stamp has 20 characters, as in "2025/03/01 12:30:00 ": 10 for the date, a space, 8 for the
  // time and a space. The rest must equal the notice exactly, so a further message would fail
  // here.
  EXPECT_EQ(v.err.substr(20), Notice("1.7.14", "1.8.0"));

  // The notice comes again on this second run, so showing it once doesn't silence it.
  Outcome help = Exec(exe, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("The Tessaline command-line tool."));
  EXPECT_THAT(help.out, Not(HasSubstr("updates available")));
  EXPECT_EQ(help.err.substr(20), Notice("1.7.14", "1.8.0"));

  // The same release as the one running: nothing at all.
  Publish("1.7.14", old_bytes_);
  Outcome same = Exec(exe, {"version"});
  EXPECT_EQ(same.out, "1.7.14\n");
  EXPECT_EQ(same.err, "");
  // Having nothing to install is a success with a message of its own, not an error.
  Outcome none = Exec(exe, {"upgrade"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.err.substr(20), "No updates available.\n");
  EXPECT_EQ(ReadFile(exe), old_bytes_);
}

TEST_F(UpgradeE2eTest, UpgradeReplacesTheExecutableAndDefersPatchNotices) {
  fs::path exe = Install(TESSCTL_V1_7_14);
  Publish("1.8.0", new_bytes_);

  Outcome up = Exec(exe, {"upgrade"});
  EXPECT_EQ(up.status, 0) << up.err;
  EXPECT_EQ(up.out, "");
  EXPECT_THAT(up.err, HasSubstr("Upgrade finished!\n"));
  EXPECT_EQ(ReadFile(exe), new_bytes_);
  EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_THAT(Listing(root_ / "bin"), ElementsAre("tessctl"));  // no temporary or old file left
  // The upgrade leaves its check time here, and the later steps of this test depend on it.
  EXPECT_THAT(Listing(root_ / "home/.tessaline/tessctl"), ElementsAre("cktime"));

  Outcome v = Exec(exe, {"version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "1.8.0\n");
  EXPECT_EQ(v.err, "");

  // A patch release right after the upgrade waits for the next check, 168 hours on.
  Publish("1.8.1", "a patch");
  // The published bytes need not be a real program, because this test never installs them.
  Outcome quiet = Exec(exe, {"version"});
  EXPECT_EQ(quiet.out, "1.8.0\n");
  EXPECT_EQ(quiet.err, "");
  // Backdating the recorded time makes a check overdue at once, so the release that was held back
  // a moment ago is now announced.
  std::ofstream(root_ / "home/.tessaline/tessctl/cktime", std::ios::trunc) << "2000-01-01T00:00:00Z";
  Outcome due = Exec(exe, {"version"});
  EXPECT_EQ(due.err.substr(20), Notice("1.8.0", "1.8.1"));
}

TEST_F(UpgradeE2eTest, UpgradeThroughASymlinkReplacesTheFileItNames) {
  fs::path exe = Install(TESSCTL_V1_7_14);
  fs::create_directories(root_ / "links");
  fs::create_symlink(exe, root_ / "links/tessctl");
  Publish("1.8.0", new_bytes_);

  Outcome up = Exec(root_ / "links/tessctl", {"upgrade"});
  EXPECT_EQ(up.status, 0) << up.err;
  // Writing to the path the program was started by would turn the link into a regular file and
  // leave bin/tessctl old. The link must survive, and the new bytes must be reachable through it.
  EXPECT_TRUE(fs::is_symlink(root_ / "links/tessctl"));
  EXPECT_THAT(Listing(root_ / "links"), ElementsAre("tessctl"));
  EXPECT_THAT(Listing(root_ / "bin"), ElementsAre("tessctl"));
  EXPECT_EQ(Exec(root_ / "links/tessctl", {"version"}).out, "1.8.0\n");
}

TEST_F(UpgradeE2eTest, FailedUpgradesLeaveTheExecutableByteIdentical) {
  struct Case {
    std::string name;
    Fault fault;
    std::vector<std::string> err_lines;  // each in stderr, in order
  };
  std::string manifest = store_.BaseUrl() + "tessctl/" + platform_ + ".json";
  // The missing-object texts stop at "from " and leave the address and status open, while the
  // missing-manifest texts spell out both.
  const Case cases[] = {
      {"wrong hash",
       Fault::kWrongHash,
       {"update: hash mismatch from full binary\n",
        "Failed to update (try re-running with sudo): new file hash mismatch after patch\n"}},
      {"executable object missing",
       Fault::kBinaryNotFound,
       {"update: fetching full binary, bad http status from ",
        "Failed to update (try re-running with sudo): bad http status from "}},
      {"store without a manifest",
       Fault::kManifestNotFound,
       {"WARNING: Updater had an error: bad http status from " + manifest + ": 404 Not Found\n",
        "Failed to update (try re-running with sudo): bad http status from " + manifest +
            ": 404 Not Found\n"}},
      {"malformed hash",
       Fault::kMalformedHash,
       {"WARNING: Updater had an error: illegal base64 data at input byte 3\n",
        "Failed to update (try re-running with sudo): illegal base64 data at input byte 3\n"}},
  };
  // One installation serves all the cases. That works because each case must leave the old bytes
  // in place, so the next one starts from the same state.
  fs::path exe = Install(TESSCTL_V1_7_14);
  Publish("1.8.0", new_bytes_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_.SetFault(c.fault);
    Outcome up = Exec(exe, {"upgrade"});
    EXPECT_EQ(up.status, 1);
    EXPECT_EQ(up.out, "");
    // This is where the search for the next line begins. After a hit it moves past the match, so a
    // line that appears only before its predecessor counts as missing. After a miss it stays put,
    // so the remaining lines are still checked.
    std::size_t at = 0;
    for (const auto& line : c.err_lines) {
      std::size_t found = up.err.find(line, at);
      EXPECT_NE(found, std::string::npos) << "missing " << line << " in\n" << up.err;
      if (found != std::string::npos) at = found + line.size();
    }
    EXPECT_EQ(ReadFile(exe), old_bytes_);
    EXPECT_THAT(Listing(root_ / "bin"), ElementsAre("tessctl"));
    // A failed upgrade must not leave a check time behind, or it would count as a completed check.
    EXPECT_FALSE(fs::exists(root_ / "home/.tessaline/tessctl/cktime"));
  }
}

TEST_F(UpgradeE2eTest, AStoreThatNeverAnswersCostsTheTimeLimitOnly) {
  update_test::SilentStore silent;
  env_["TESSCTL_RELEASE_STORE_URL"] = silent.BaseUrl();
  fs::path exe = Install(TESSCTL_V1_7_14);

  Outcome v = Exec(exe, {"version"});
  // A failed update check is a warning on standard error; the command itself still runs and
  // succeeds.
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "1.7.14\n");
  EXPECT_THAT(v.err,
              ContainsRegex(std::string("^") + kStamp + "WARNING: Updater had an error: error fetching " +
                            silent.BaseUrl() + "tessctl/" + platform_ + "\\.json: .*timed out.*\n$"));
  // The limit is about 2 seconds; without one this would wait for ever.
  EXPECT_LT(v.took, 30s);
}

TEST_F(UpgradeE2eTest, DevelopmentBuildsNeverUpgrade) {
  fs::path exe = Install(BuiltExecutable("tessctl"));
  Publish("1.8.0", new_bytes_);

  Outcome v = Exec(exe, {"version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.err, "");  // never a notice
  EXPECT_THAT(v.out, ContainsRegex("^dev\nBuild info:\nos: linux\narch: amd64\n"));
  EXPECT_THAT(v.out, HasSubstr("\nvcs.revision: "));

  // With this fault a release build exits with 1, as the failed-upgrade cases show. A development
  // build reports the same check error but then explains that it can't be upgraded, and exits with
  // 0.
  store_.SetFault(Fault::kManifestNotFound);
  Outcome up = Exec(exe, {"upgrade"});
  EXPECT_EQ(up.status, 0);
  EXPECT_THAT(up.err, HasSubstr("WARNING: Updater had an error: "));
  EXPECT_THAT(up.err,
              HasSubstr("Warning: You are running a dev version of tessctl which cannot be upgraded. Please "
                        "install the desired version manually.\n"));
  EXPECT_EQ(ReadFile(exe), ReadFile(BuiltExecutable("tessctl")));
}

TEST_F(UpgradeE2eTest, VersionFlagsAndEditions) {
  fs::path exe = Install(TESSCTL_V1_7_14);
  Publish("1.7.14", old_bytes_);
  Outcome l = Exec(exe, {"version", "--long"});
  EXPECT_EQ(l.status, 0);
  EXPECT_THAT(l.out, ContainsRegex("^1\\.7\\.14\nBuild info:\nos: linux\narch: amd64\n"));
  EXPECT_EQ(Exec(exe, {"version", "-l"}).out, l.out);
  Outcome extra = Exec(exe, {"version", "now"});
  EXPECT_EQ(extra.status, 1);
  EXPECT_THAT(extra.err, HasSubstr("Failed to execute: unknown command \"now\" for \"tessctl version\""));

  fs::path admin = Install(BuiltExecutable("tessctl-admin"), "tessctl-admin");
  store_.Publish("tessctl-admin", platform_, "dev", "x");
  Outcome a = Exec(admin, {"version"});
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.err, "");
  EXPECT_THAT(a.out,
              ContainsRegex("^You are running the \"admin\" version of tessctl\\.\ndev\nBuild info:\n"));
  // This must come before the next Exec, because back() is the latest request and another run
  // could add to the list. It shows that the admin edition asks for a manifest under its own name.
  EXPECT_EQ(store_.Requests().back(), "/tessctl-admin/" + platform_ + ".json");
  Outcome up = Exec(admin, {"upgrade"});
  EXPECT_EQ(up.status, 1);
  EXPECT_THAT(up.err, HasSubstr("Failed to execute: unknown command \"upgrade\" for \"tessctl\""));
}

TEST_F(UpgradeE2eTest, WithoutAHomeDirectoryNoStateIsWritten) {
  // Removing the key leaves HOME entirely unset in the child, which is different from an empty
  // value.
  env_.erase("HOME");
  fs::path exe = Install(TESSCTL_V1_7_14);
  // The bytes belong to the 1.8.0 build, which does no harm here: after the upgrade the test
  // compares bytes and doesn't ask for a version.
  Publish("1.7.15", new_bytes_);

  Outcome v = Exec(exe, {"version"});
  EXPECT_EQ(v.out, "1.7.14\n");
  EXPECT_THAT(v.err, HasSubstr("WARNING: Failed to get home directory: $HOME is not defined\n"));
  EXPECT_THAT(v.err, HasSubstr("There are updates available."));  // no state file: a check is due

  Outcome up = Exec(exe, {"upgrade"});
  EXPECT_EQ(up.status, 0) << up.err;
  EXPECT_EQ(ReadFile(exe), new_bytes_);
  EXPECT_TRUE(fs::is_empty(root_ / "work"));  // no "~" beside the command
}

}  // namespace
