#include "pkg/update/updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/update/release_store.h"

namespace update {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Fault = update_test::ReleaseStore::Fault;
using namespace std::chrono_literals;

const Clock::time_point kNow = Clock::from_time_t(1767268800);  // 2026-01-01T12:00:00Z

// Yields an empty string when the file cannot be opened, so a missing file shows up as a content
// mismatch in the comparisons below.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& p, std::string_view data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

// Names only, one level deep. The set sorts them, so two listings compare equal whatever order the
// directory is read in.
std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The full text of the notice, spelled out here so that any change of wording or whitespace in the
// updater fails a test.
std::string Notice(std::string_view current, std::string_view latest) {
  return fmt::format(
      "There are updates available.\n\tCurrent version: {}\n\tLatest version: {}\n\n\t"
      "To upgrade to the latest version, run\n  \t$ sudo tessctl upgrade\n\n\t",
      current, latest);
}

// googletest builds a fresh fixture for every TEST_F, so log, store and files never carry over
// between tests. Cases looped within one test do share them and must reset what they touch.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps HTTP clients that honour this variable from sending loopback requests to a proxy
    // configured in the environment.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    std::string tmpl = (fs::temp_directory_path() / "updater_test.XXXXXX").string();
    // mkdtemp writes the chosen suffix into the buffer it is given, hence the mutable string; the
    // returned pointer is copied into root_ before tmpl goes away.
    root_ = mkdtemp(tmpl.data());
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "home/.tessaline/tessctl");
    exe_ = root_ / "bin" / "tessctl";
    WriteFile(exe_, "old executable");
    // A mode with no access for others, so that UpdateReplacesTheExecutable can tell a preserved
    // mode from a common default such as 0755.
    fs::permissions(exe_, static_cast<fs::perms>(0750));
  }
  void TearDown() override { fs::remove_all(root_); }

  // Settings for one run: fixed clock, log captured in log_, paths inside root_. The log callback
  // holds `this`, so the result must not outlive the fixture. Tests change single fields
  // afterwards.
  Settings Make(std::string_view current, std::string base) {
    Settings s;
    s.current_version = std::string(current);
    s.base_url = std::move(base);
    // The trailing slash belongs to the value; DefaultSettings is expected to give the same form.
    s.dir = (root_ / "home/.tessaline/tessctl").string() + "/";
    s.executable = exe_.string();
    s.now = [] { return kNow; };
    s.log = [this](std::string_view line) { log_.emplace_back(line); };
    return s;
  }
  fs::path StateFile() const { return root_ / "home/.tessaline/tessctl/cktime"; }

  fs::path root_;
  fs::path exe_;
  std::vector<std::string> log_;
  update_test::ReleaseStore store_;
  // Asked of the updater itself, so releases are published under the very name it will request on
  // whatever machine runs the test.
  const std::string platform_ = PlatformName();
};

// A newer major or minor release is announced even when the check is not due; a newer patch
// release only when it is due. For 1.7.14 with a state file one second ahead, 1.8.0 gives a notice
// and 1.7.15 does not.
TEST_F(UpdaterTest, NoticeRules) {
  enum class State { kNone, kPast, kFuture, kGarbage, kNoDir };
  struct Case {
    std::string name, current, latest;
    State state;
    bool notice;
  };
  const Case cases[] = {
      {"same version", "1.7.14", "1.7.14", State::kNone, false},
      {"minor, check not due", "1.7.14", "1.8.0", State::kFuture, true},
      {"major, check not due", "1.7.14", "2.0.0", State::kFuture, true},
      {"minor written short", "1.7.14", "1.8", State::kFuture, true},
      {"patch, no state file", "1.7.14", "1.7.15", State::kNone, true},
      {"patch, check due", "1.7.14", "1.7.15", State::kPast, true},
      {"patch, check not due", "1.7.14", "1.7.15", State::kFuture, false},
      {"patch, unreadable state", "1.7.14", "1.7.15", State::kGarbage, false},
      {"patch, no home directory", "1.7.14", "1.7.15", State::kNoDir, true},
      {"older release", "1.8.0", "1.7.14", State::kNone, false},
      {"leading letter reads as 0.0.0", "1.7.14", "v2.0.0", State::kNone, false},
      {"development build", "dev", "1.8.0", State::kNone, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    // Removing a file that is not there is no error, so the first case passes here too.
    fs::remove(StateFile());
    Settings s = Make(c.current, store_.BaseUrl());
    switch (c.state) {
      case State::kNone:
        break;
      case State::kPast:
        // One second before kNow, and one second after it in the next case: the closest
        // whole-second stamps on either side.
        WriteFile(StateFile(), "2026-01-01T11:59:59Z");
        break;
      case State::kFuture:
        WriteFile(StateFile(), "2026-01-01T12:00:01Z");
        break;
      case State::kGarbage:
        WriteFile(StateFile(), "next tuesday");
        break;
      case State::kNoDir:
        s.dir = "";
        break;
    }
    // Publishing again under the same tool and platform replaces the version in the manifest, so
    // each case sees only its own release.
    store_.Publish("tessctl", platform_, c.latest, "x");
    EXPECT_EQ(RunStartupCheck(s), c.notice);
    if (c.notice) {
      EXPECT_THAT(log_, ElementsAre(Notice(c.current, c.latest)));
    } else {
      EXPECT_THAT(log_, IsEmpty());
    }
  }
  // The startup check reads manifests only; no case may download an executable. Each also accepts
  // a case that sent no request at all.
  EXPECT_THAT(store_.Requests(), ::testing::Each("/tessctl/" + platform_ + ".json"));
}

// A check that fails still returns true, the same result as a found update, but logs one warning
// in place of the notice.
TEST_F(UpdaterTest, CheckFailuresWarnAndLeaveUpgradeToTry) {
  update_test::SilentStore silent;
  store_.Publish("tessctl", platform_, "1.8.0", "x");
  std::string manifest = store_.BaseUrl() + "tessctl/" + platform_ + ".json";
  struct Case {
    std::string name;
    Fault fault;
    std::string base;
    std::string warning;  // without the "WARNING: Updater had an error: " prefix
  };
  // The byte in the Base64 message is a zero-based offset: in "not*base64!" the asterisk is at 3.
  // The 16-byte digest decodes well and is refused for its length, as SHA-256 gives 32 bytes. The
  // last case is refused for its address, while the store's own plain http on loopback is
  // accepted.
  const Case cases[] = {
      {"not found", Fault::kManifestNotFound, store_.BaseUrl(),
       "bad http status from " + manifest + ": 404 Not Found"},
      {"hash not base64", Fault::kMalformedHash, store_.BaseUrl(), "illegal base64 data at input byte 3"},
      {"hash of 16 bytes", Fault::kShortHash, store_.BaseUrl(), "bad cmd hash in info"},
      {"plain http off loopback", Fault::kNone, "http://releases.example/",
       "release store http://releases.example/ is not an https address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    store_.SetFault(c.fault);
    EXPECT_TRUE(RunStartupCheck(Make("1.7.14", c.base)));
    EXPECT_THAT(log_, ElementsAre("WARNING: Updater had an error: " + c.warning + "\n"));
  }

  // A store that never answers costs the time limit and no more.
  log_.clear();
  Settings s = Make("1.7.14", silent.BaseUrl());
  s.check_timeout = 200ms;
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(RunStartupCheck(s));
  // Far above the 200 ms limit, so a slow machine does not fail the test, yet still low enough to
  // catch a wait without end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_THAT(log_[0],
              StartsWith("WARNING: Updater had an error: error fetching " + silent.BaseUrl() + "tessctl/"));
  EXPECT_THAT(log_[0], HasSubstr("timed out"));

  // The executable is looked at before the store is asked.
  log_.clear();
  store_.SetFault(Fault::kNone);
  s = Make("1.7.14", store_.BaseUrl());
  s.executable = (root_ / "bin/gone").string();
  // Earlier cases have already made requests, so the count is compared with itself and not with
  // zero.
  auto before = store_.Requests().size();
  EXPECT_TRUE(RunStartupCheck(s));
  EXPECT_THAT(log_, ElementsAre("WARNING: Updater had an error: open " + s.executable +
                                ": no such file or directory\n"));
  EXPECT_EQ(store_.Requests().size(), before);
}

// Only the tool name in the request differs for the administrator edition; the state directory and
// the notice are those of the plain one.
TEST_F(UpdaterTest, AdministratorEditionAsksForItsOwnTool) {
  const char* saved = std::getenv("HOME");
  // Copied at once, because a later setenv or unsetenv may invalidate the pointer getenv returned.
  std::string home = saved ? saved : "";
  setenv("HOME", (root_ / "home").c_str(), 1);
  setenv("TESSCTL_RELEASE_STORE_URL", store_.BaseUrl().c_str(), 1);
  store_.Publish("tessctl-admin", platform_, "1.8.0", "x");
  Settings s =
      DefaultSettings("1.7.14", /*admin=*/true, [this](std::string_view l) { log_.emplace_back(l); });
  // The variables are needed only while DefaultSettings runs. The check further down still reaches
  // the store, so the address was already held in `s`.
  unsetenv("TESSCTL_RELEASE_STORE_URL");
  if (home.empty())
    unsetenv("HOME");
  else
    setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(s.tool_name, "tessctl-admin");
  EXPECT_EQ(s.dir, (root_ / "home/.tessaline/tessctl").string() + "/");
  // Points the check at the fixture's file in place of the default executable. The clock stays the
  // real one, which does not matter for a minor release.
  s.executable = exe_.string();
  EXPECT_TRUE(RunStartupCheck(s));
  EXPECT_THAT(store_.Requests(), ElementsAre("/tessctl-admin/" + platform_ + ".json"));
  EXPECT_THAT(log_, ElementsAre(Notice("1.7.14", "1.8.0")));  // the same words in both editions
}

TEST_F(UpdaterTest, MissingHomeWarnsAndKeepsNoState) {
  const char* saved = std::getenv("HOME");
  std::string home = saved ? saved : "";
  unsetenv("HOME");
  // HOME is put back straight after this call, before any expectation, so the environment is
  // restored whatever the results are.
  std::string dir = getUpdaterDir([this](std::string_view l) { log_.emplace_back(l); });
  if (!home.empty()) setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(dir, "");
  EXPECT_THAT(log_, ElementsAre("WARNING: Failed to get home directory: $HOME is not defined"));

  Settings s = Make("1.7.14", store_.BaseUrl());
  // An empty directory means there is nowhere to keep state: a check is then always wanted, and
  // storing the next time reports failure.
  s.dir = "";
  EXPECT_TRUE(UpdateWanted(s));
  EXPECT_FALSE(SetUpdateTime(s));
  // Looks in the working directory: an unexpanded "~" must not have been created as a literal
  // directory name.
  EXPECT_FALSE(fs::exists("~"));
}

TEST_F(UpdaterTest, StateFileTimestamps) {
  struct Case {
    std::string content;
    bool due;
  };
  // A stamp is due when it is not later than 12:00:00 UTC. 13:30+01:00 is 12:30 UTC and so not
  // due; 07:00-05:00 is exactly 12:00 and due. The stamp with a space lies an hour in the past, so
  // it would be due if it were accepted. An empty file is not due, unlike a missing one.
  const Case cases[] = {
      {"2026-01-01T12:00:00Z", true},                                             // due from that moment on
      {"2026-01-01T12:00:01Z", false},      {"2026-01-01T13:00:00+01:00", true},  // 12:00 UTC
      {"2026-01-01T13:30:00+01:00", false}, {"2026-01-01T07:00:00-05:00", true},  // exactly now
      {"2026-01-01T07:00:01-05:00", false}, {"2026-01-01T11:59:59.999999999Z", true},
      {"2026-01-01T12:00:00.5Z", false},    {"2026-01-01T12:00:01Z\n", false},  // an editor's line break
      {"2026-01-01 11:00:00Z", false},  // not RFC 3339: 1000 hours off
      {"2026-02-30T00:00:00Z", false},      {"", false},
  };
  for (const auto& c : cases) {
    WriteFile(StateFile(), c.content);
    Settings s = Make("1.7.14", store_.BaseUrl());
    EXPECT_EQ(UpdateWanted(s), c.due) << c.content;
  }
  // Unreadable counts as 1000 hours away, not as due.
  fs::remove(StateFile());
  // A directory in the file's place makes reading fail even for root, whom permission bits would
  // not stop.
  fs::create_directory(StateFile());
  EXPECT_FALSE(UpdateWanted(Make("1.7.14", store_.BaseUrl())));
  fs::remove(StateFile());
  EXPECT_TRUE(UpdateWanted(Make("1.7.14", store_.BaseUrl())));

  Settings forced = Make("1.7.14", store_.BaseUrl());
  // Far in the future, so only force_check can make the check due. A development build is not
  // updated even then.
  WriteFile(StateFile(), "2099-01-01T00:00:00Z");
  forced.force_check = true;
  EXPECT_TRUE(UpdateWanted(forced));
  forced.current_version = "dev";
  EXPECT_FALSE(UpdateWanted(forced));
}

TEST_F(UpdaterTest, SetUpdateTimeDefersTheNextCheckBy168Hours) {
  fs::remove_all(root_ / "home/.tessaline");  // the state directory is made when missing
  Settings s = Make("1.7.14", store_.BaseUrl());
  ASSERT_TRUE(SetUpdateTime(s));
  // 168 hours are seven days: noon on 1 January becomes noon on 8 January, written in UTC.
  EXPECT_EQ(ReadFile(StateFile()), "2026-01-08T12:00:00Z");
  EXPECT_EQ(fs::status(StateFile()).permissions() & fs::perms::all, static_cast<fs::perms>(0644));
  EXPECT_EQ(fs::status(root_ / "home/.tessaline").permissions() & fs::perms::all, fs::perms::owner_all);
  // Only the state file itself may remain, with no temporary file next to it.
  EXPECT_THAT(Listing(root_ / "home/.tessaline/tessctl"), ElementsAre("cktime"));

  EXPECT_FALSE(UpdateWanted(s));
  // One second short of the stored time is still too early; the stored time itself is due.
  s.now = [] { return kNow + 168h - 1s; };
  EXPECT_FALSE(UpdateWanted(s));
  s.now = [] { return kNow + 168h; };
  EXPECT_TRUE(UpdateWanted(s));

  // A patch release after an upgrade stays quiet until the next check is due.
  store_.Publish("tessctl", platform_, "1.7.16", "x");
  Settings after = Make("1.7.15", store_.BaseUrl());
  after.now = [] { return kNow + 167h; };
  EXPECT_FALSE(RunStartupCheck(after));
  // Runs against the same state file as the 167-hour check, so it also shows that the earlier
  // check did not move the date on.
  after.now = [] { return kNow + 168h; };
  EXPECT_TRUE(RunStartupCheck(after));
}

TEST_F(UpdaterTest, UpdateReplacesTheExecutable) {
  store_.Publish("tessctl", platform_, "1.8.0", "new executable");
  // Taken before the update and compared afterwards, so any backup or temporary file left in the
  // directory is noticed.
  auto before = Listing(root_ / "bin");
  ASSERT_TRUE(Update(Make("1.7.14", store_.BaseUrl())));
  EXPECT_EQ(ReadFile(exe_), "new executable");
  EXPECT_EQ(fs::status(exe_).permissions() & fs::perms::all, static_cast<fs::perms>(0750));
  EXPECT_EQ(Listing(root_ / "bin"), before);  // nothing left beside it
  EXPECT_THAT(log_, IsEmpty());
  EXPECT_EQ(store_.Requests().back(), "/tessctl/1.8.0/" + platform_ + ".gz");
}

// Renaming over the link's own path would turn it into a regular file and leave the target old.
// The link must stay a link, with the new bytes in the file it points to.
TEST_F(UpdaterTest, UpdateThroughASymlinkReplacesTheTarget) {
  store_.Publish("tessctl", platform_, "1.8.0", "new executable");
  fs::create_directories(root_ / "links");
  fs::create_symlink(exe_, root_ / "links/tessctl");
  Settings s = Make("1.7.14", store_.BaseUrl());
  s.executable = (root_ / "links/tessctl").string();
  ASSERT_TRUE(Update(s));
  EXPECT_TRUE(fs::is_symlink(root_ / "links/tessctl"));
  EXPECT_EQ(ReadFile(exe_), "new executable");
  EXPECT_THAT(Listing(root_ / "links"), ElementsAre("tessctl"));
}

TEST_F(UpdaterTest, FailedUpdatesLeaveTheExecutableUntouched) {
  struct Case {
    std::string name;
    Fault fault;
    std::string error;
    std::vector<std::string> log;
  };
  std::string object = store_.BaseUrl() + "tessctl/1.8.0/" + platform_ + ".gz";
  // The returned error and the log are checked apart, as their wording differs. A malformed hash
  // logs nothing: it is found while reading the manifest, before any download is tried.
  const Case cases[] = {
      {"wrong hash",
       Fault::kWrongHash,
       "new file hash mismatch after patch",
       {"update: hash mismatch from full binary"}},
      {"executable not found",
       Fault::kBinaryNotFound,
       "bad http status from " + object + ": 404 Not Found",
       {"update: fetching full binary, bad http status from " + object + ": 404 Not Found"}},
      {"not gzip",
       Fault::kCorruptGzip,
       "error fetching " + object + ": gzip: incorrect header check",
       {"update: fetching full binary, error fetching " + object + ": gzip: incorrect header check"}},
      {"hash not base64", Fault::kMalformedHash, "illegal base64 data at input byte 3", {}},
  };
  // Once is enough: faults change what the store answers, not what it holds.
  store_.Publish("tessctl", platform_, "1.8.0", "new executable");
  auto before = Listing(root_ / "bin");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    store_.SetFault(c.fault);
    auto r = Update(Make("1.7.14", store_.BaseUrl()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
    EXPECT_EQ(log_, c.log);
    EXPECT_EQ(ReadFile(exe_), "old executable");
    EXPECT_EQ(Listing(root_ / "bin"), before);
  }
}

TEST_F(UpdaterTest, UpdateToTheSameVersionChangesNothing) {
  // Other bytes under the same version number, so a needless install would be visible in the file.
  store_.Publish("tessctl", platform_, "1.7.14", "new executable");
  ASSERT_TRUE(Update(Make("1.7.14", store_.BaseUrl())));
  EXPECT_EQ(ReadFile(exe_), "old executable");
  // The manifest alone is fetched; equal versions end the update before the download.
  EXPECT_THAT(store_.Requests(), ElementsAre("/tessctl/" + platform_ + ".json"));
}

TEST_F(UpdaterTest, FailedInstallRollsBack) {
  store_.Publish("tessctl", platform_, "1.8.0", "new executable");
  auto before = Listing(root_ / "bin");
  std::string old = (root_ / "bin/.tessctl.old").string();

  // The new file cannot be renamed into place: the old one goes back.
  int calls = 0;
  Settings s = Make("1.7.14", store_.BaseUrl());
  // Stands in for rename and counts calls: the first moves the old executable aside, the second
  // moves the new one into place, the third restores the old. Failing only the second lets the
  // restore succeed. errno is set because the error text is built from it.
  s.rename = [&](const char* from, const char* to) {
    if (++calls == 2) {
      errno = EACCES;
      return -1;
    }
    return std::rename(from, to);
  };
  auto r = Update(s);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().text(), StartsWith("rename " + root_.string() + "/bin/.tessctl.new-"));
  EXPECT_THAT(r.error().text(), HasSubstr(" " + exe_.string() + ": permission denied"));
  EXPECT_EQ(ReadFile(exe_), "old executable");
  EXPECT_EQ(Listing(root_ / "bin"), before);

  // And when the way back fails too, both failures are told.
  calls = 0;
  s.rename = [&](const char* from, const char* to) {
    // Fails the install and the restore alike, so the old executable stays under its set-aside
    // name.
    if (++calls >= 2) {
      errno = EIO;
      return -1;
    }
    return std::rename(from, to);
  };
  r = Update(s);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().text(), StartsWith("update and recovery errors: \"rename "));
  EXPECT_THAT(r.error().text(),
              HasSubstr("\" \"rename " + old + " " + exe_.string() + ": input/output error\""));
  EXPECT_EQ(ReadFile(old), "old executable");  // still there for a person to put back
}

// A space becomes "+" and a slash "%2F", so a version such as "1.8.0/x" stays one path segment.
// The base address is used as given. Only strings are built here; nothing is fetched.
TEST_F(UpdaterTest, UrlsEscapeTheirParts) {
  Settings s = Make("1.7.14", "https://releases.example/base/");
  s.tool_name = "tess ctl";
  EXPECT_EQ(ManifestUrl(s), "https://releases.example/base/tess+ctl/" + platform_ + ".json");
  EXPECT_EQ(BinaryUrl(s, "1.8.0/x"), "https://releases.example/base/tess+ctl/1.8.0%2Fx/" + platform_ + ".gz");
#if defined(__linux__) && defined(__x86_64__)
  // The exact name is checked on this platform only; the other tests take whatever PlatformName
  // returns.
  EXPECT_EQ(PlatformName(), "linux-amd64");
#endif
}

}  // namespace
}  // namespace update
