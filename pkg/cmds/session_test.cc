/*
 * Runs preRun against a temporary home directory and checks what it leaves behind: directories and
 * their modes, file paths, settings, error texts and log output. The fixture resets the global
 * flags, captures the process-wide logger and gives a new cmdExec its own home_dir, so each test
 * starts from an empty home. A new cmdExec stands for a new process, since the once-only directory
 * setup lives in its session state. The last two tests need no home: they check the user agent and
 * a call made before any PreRun.
 */
#include "pkg/cmds/session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/account.pb.h"
#include "pkg/cmds/root.h"
#include "pkg/consts/consts.h"
#include "pkg/crud/flags.h"
#include "pkg/term/logger.h"

namespace cmds {
namespace {

namespace fs = std::filesystem;

mode_t Mode(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky, so
  // a plain 0700 directory compares equal to 0700.
  return st.st_mode & 07777;
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // directory_iterator gives entries in no fixed order.
  std::ranges::sort(out);
  return out;
}

// A fresh context with its own HOME, the global flags cleared and the standard
// logger captured.
class PreRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "prerun-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, which is why the template is a mutable
    // string.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    home_ = tmpl;
    Server = "127.0.0.1:1";  // never dialled: nothing is called
    AccountID.clear();
    ApiKey.clear();
    Profile.clear();
    ActAs.clear();
    // The logger outlives the fixture, so its old output is kept for TearDown to put back before
    // log_ is destroyed.
    previous_log_ = term::StdLogger().Output();
    term::StdLogger().SetOutput(&log_);
    exec_ = NewCmdExec(out_);
    // Replaces the default UserHomeDir, which would lead to the home of whoever runs the tests. It
    // must be set before the first Run, because the directory is resolved only then.
    exec_->Session().home_dir = [this]() -> tlerror::Result<std::string> { return home_.string(); };
  }
  void TearDown() override {
    term::StdLogger().SetOutput(previous_log_);
    Server.clear();
    Profile.clear();
    (void)crud::Output_.Set("text");
    fs::remove_all(home_);
  }
  void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next Run reads it.
    std::ofstream(p) << text;
  }
  tlerror::Result<void> Run(const std::string& use = "get") {
    cli::Command cmd(use);
    // Calls preRun and not PreRun, so that a failure comes back as a Result instead of going to
    // the logger's Fatal.
    return exec_->preRun(cmd);
  }

  fs::path home_;
  std::stringstream out_, log_;
  std::ostream* previous_log_ = nullptr;
  std::unique_ptr<cmdExec> exec_;
};

TEST_F(PreRunTest, FirstRunCreatesOnlyTheOwnerOnlyDirectory) {
  ASSERT_TRUE(Run()) << log_.str();
  fs::path conf = home_ / ".tessaline";
  EXPECT_EQ(Mode(conf), 0700);
  // An empty directory shows that a run with neither file present does not write them.
  EXPECT_TRUE(Names(conf).empty());
  EXPECT_EQ(exec_->AuthFilePath, (conf / "auth.ini").string());
  EXPECT_EQ(exec_->SettingsFilePath, (conf / "settings.ini").string());
  EXPECT_EQ(exec_->tokenSource, nullptr);
  // A channel shows that the placeholder connection was replaced.
  EXPECT_NE(exec_->Clients().channel, nullptr);
}

TEST_F(PreRunTest, ProfileDirectoryIsResolvedOnceAndCreatedOwnerOnly) {
  Profile = "work";
  ASSERT_TRUE(Run());
  fs::path dir = home_ / ".tessaline/profiles/work";
  // The parents are checked too, because MakeDirs has to apply 0700 at each level it creates.
  for (const fs::path& d : {home_ / ".tessaline", home_ / ".tessaline/profiles", dir})
    EXPECT_EQ(Mode(d), 0700) << d;
  EXPECT_EQ(exec_->AuthFilePath, (dir / "auth.ini").string());
  EXPECT_EQ(exec_->SettingsFilePath, (dir / "settings.ini").string());

  // The two files hold different accounts, so the value read tells which directory was used. The
  // second Run also shows that settings are read again.
  Write(dir / "settings.ini", "account_id = from-profile\n");
  Write(home_ / ".tessaline/settings.ini", "account_id = from-base\n");
  ASSERT_TRUE(Run());
  EXPECT_EQ(exec_->settings.AccountId, "from-profile");

  // A later PreRun of the same process keeps the directory it settled on.
  Profile = "other";
  ASSERT_TRUE(Run());
  EXPECT_EQ(exec_->SettingsFilePath, (dir / "settings.ini").string());
  EXPECT_FALSE(fs::exists(home_ / ".tessaline/profiles/other"));

  // A new process with that profile gets its directory.
  exec_ = NewCmdExec(out_);
  exec_->Session().home_dir = [this]() -> tlerror::Result<std::string> { return home_.string(); };
  ASSERT_TRUE(Run());
  EXPECT_EQ(Mode(home_ / ".tessaline/profiles/other"), 0700);
  // The new profile has no settings.ini, and nothing carries over from the old cmdExec.
  EXPECT_EQ(exec_->settings.AccountId, "");
}

TEST_F(PreRunTest, ProfileNamesThatLeaveTheProfilesDirectoryAreRefused) {
  // The empty name is not in the list because it selects the base directory.
  for (const char* bad : {".", "..", "a/b", "../../etc"}) {
    // Each name needs a new cmdExec: the first failure is stored in once_error and would be
    // returned for the names after it.
    exec_ = NewCmdExec(out_);
    exec_->Session().home_dir = [this]() -> tlerror::Result<std::string> { return home_.string(); };
    Profile = bad;
    auto r = Run();
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().text().starts_with("Failed to use profile \"" + std::string(bad) +
                                             "\": invalid profile name"))
        << r.error().text();
  }
  // Not even the base directory exists, since the name is refused before MakeDirs.
  EXPECT_FALSE(fs::exists(home_ / ".tessaline"));
}

TEST_F(PreRunTest, FileAndHomeFailuresCarryTheirMessages) {
  struct Case {
    std::string name;
    std::string auth, settings;
    std::string want;
  };
  fs::path conf = home_ / ".tessaline";
  // "id_token" has no "=" and "[x" has no "]", the two syntax errors of IniDocument::Parse. The
  // settings.ini message also names the path, which ReadSettingsFile adds.
  const std::vector<Case> cases = {
      {"auth.ini", "id_token\n", "", "Failed to read auth.ini: key-value delimiter not found: id_token"},
      {"settings.ini", "", "[x\n",
       "Failed to read settings.ini: error reading " + (conf / "settings.ini").string() +
           ": unclosed section: [x"},
  };
  for (const auto& c : cases) {
    fs::remove_all(conf);
    // An empty text means that the file is not written at all, so each case has only its own
    // broken file.
    if (!c.auth.empty()) Write(conf / "auth.ini", c.auth);
    if (!c.settings.empty()) Write(conf / "settings.ini", c.settings);
    exec_ = NewCmdExec(out_);
    exec_->Session().home_dir = [this]() -> tlerror::Result<std::string> { return home_.string(); };
    auto r = Run();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.want);
  }

  exec_ = NewCmdExec(out_);
  exec_->Session().home_dir = []() -> tlerror::Result<std::string> {
    return tlerror::Fail("$HOME is not defined");
  };
  auto r = Run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Failed to get home directory: $HOME is not defined\n");

  // A file where the directory should be.
  fs::remove_all(conf);
  // stat succeeds on the plain file, so MakeDirs reports ENOTDIR without calling mkdir.
  Write(conf, "not a directory");
  exec_ = NewCmdExec(out_);
  exec_->Session().home_dir = [this]() -> tlerror::Result<std::string> { return home_.string(); };
  r = Run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "Failed to create \"" + conf.string() + "\": mkdir " + conf.string() + ": not a directory\n");
}

TEST_F(PreRunTest, NonProductionNoticeOnlyForTextOutputOfCommandsButToken) {
  const std::string prod(ProductionGatewayAddress());
  EXPECT_FALSE(ShowNonProdNotice(prod, "get", "text"));
  EXPECT_TRUE(ShowNonProdNotice("127.0.0.1:1", "get", "text"));
  EXPECT_FALSE(ShowNonProdNotice("127.0.0.1:1", "get", "json"));
  EXPECT_FALSE(ShowNonProdNotice("127.0.0.1:1", "get", "flag"));
  EXPECT_FALSE(ShowNonProdNotice("127.0.0.1:1", "token", "text"));
  // Only the exact use string "token" is exempt.
  EXPECT_TRUE(ShowNonProdNotice("127.0.0.1:1", "token <x>", "text"));

  ASSERT_TRUE(Run("get"));
  EXPECT_NE(log_.str().find("INFO: You are currently running against non-prod Tessaline (127.0.0.1:1)\n\n"),
            std::string::npos)
      << log_.str();
  // The notice goes to the logger alone, which keeps the command's own output clean for its
  // readers.
  EXPECT_EQ(out_.str(), "");
  // Both runs that follow must stay silent, the first because of the command name and the second
  // because of the json output, so one check at the end covers them.
  log_.str("");
  ASSERT_TRUE(Run("token"));
  ASSERT_TRUE(crud::Output_.Set("json"));
  ASSERT_TRUE(Run("get"));
  EXPECT_EQ(log_.str(), "");
}

TEST(SessionTest, UserAgent) {
  EXPECT_EQ(UserAgent(false, "1.7.14"), "tessctl/1.7.14");
  EXPECT_EQ(UserAgent(true, "1.7.14"), "tessctl-admin/1.7.14");
  EXPECT_EQ(UserAgent(false, ""), "tessctl");
}

// The placeholder transport's message must arrive as it is, with nothing wrapped around it.
TEST(SessionTest, CallsBeforeAnyPreRunFail) {
  std::stringstream out;
  auto exec = NewCmdExec(out);
  gateway::ListAccountsRequest req;
  auto r = exec->Clients().client.Call<gateway::ListAccountsResponse>(req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "not connected to the control plane");
}

}  // namespace
}  // namespace cmds
