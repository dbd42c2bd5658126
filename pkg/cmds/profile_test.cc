/*
 * Runs ActivateProfile on real files in a temporary directory. The fixture makes a base directory
 * with a profile called work that holds a sub-directory; the tests add files, activate a profile
 * and read contents and modes back from the base.
 */
#include "pkg/cmds/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace cmds {
namespace {

namespace fs = std::filesystem;

class ActivateProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the template has to be a writable string and holds
    // the real path afterwards.
    std::string tmpl = (fs::temp_directory_path() / "profile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    base_ = fs::path(tmpl) / ".tessaline";
    fs::create_directories(base_ / "profiles/work/sub");
  }
  // The base is one level below the temporary directory, so its parent is what has to go.
  void TearDown() override { fs::remove_all(base_.parent_path()); }
  // A file that cannot be opened reads as an empty string.
  static std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path base_;
};

TEST_F(ActivateProfileTest, CopiesFilesWithTheirModesAndSkipsDirectories) {
  fs::path work = base_ / "profiles/work";
  // Each temporary stream closes at the end of its statement, so the contents are on disk before
  // the modes are set and the copy starts.
  std::ofstream(work / "auth.ini") << "api_key = k\n";
  std::ofstream(work / "settings.ini") << "account_id = work\n";
  std::ofstream(work / "sub/inner") << "not copied";
  ::chmod((work / "auth.ini").c_str(), 0600);
  ::chmod((work / "settings.ini").c_str(), 0640);
  // Longer than the text that replaces it, so a copy that did not truncate the target would leave
  // a visible tail.
  std::ofstream(base_ / "settings.ini") << "account_id = an older and longer value\n";
  std::ofstream(base_ / "other") << "stays";

  ASSERT_TRUE(ActivateProfile(base_.string(), "work"));
  EXPECT_EQ(Read(base_ / "auth.ini"), "api_key = k\n");
  EXPECT_EQ(Read(base_ / "settings.ini"), "account_id = work\n");
  EXPECT_EQ(Read(base_ / "other"), "stays");
  EXPECT_FALSE(fs::exists(base_ / "sub"));
  EXPECT_FALSE(fs::exists(base_ / "inner"));
  struct stat st;
  ASSERT_EQ(::stat((base_ / "settings.ini").c_str(), &st), 0);
  // The target existed before the copy, so the profile's mode has to be applied to an existing
  // file, not just at creation.
  EXPECT_EQ(st.st_mode & 0777, 0640);
}

TEST_F(ActivateProfileTest, MissingAndUnsafeProfiles) {
  // The name is well formed, so this gets past the name check and fails on opening the directory.
  auto missing = ActivateProfile(base_.string(), "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "reading profile directory: open " + (base_ / "profiles/nope").string() +
                                        ": no such file or directory");

  std::ofstream(base_ / "auth.ini") << "api_key = precious\n";
  // ".." names the base directory itself: copying it onto itself would empty its files.
  auto up = ActivateProfile(base_.string(), "..");
  ASSERT_FALSE(up);
  EXPECT_EQ(Read(base_ / "auth.ini"), "api_key = precious\n");
  EXPECT_FALSE(ActivateProfile(base_.string(), "../.."));
  // An empty name would make the source profiles/ itself.
  EXPECT_FALSE(ActivateProfile(base_.string(), ""));
}

}  // namespace
}  // namespace cmds
