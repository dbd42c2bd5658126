/*
 * Exercises directory creation and whole-file reads and writes against the real file system. Every
 * test works in a fresh directory of its own, so counting its entries is enough to reveal a
 * temporary file left behind. Where an error is expected, the text is checked for the path at
 * fault.
 */
#include "pkg/reference/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace reference {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "reference-files-XXXXXX").string();
    // mkdtemp fills in the X's inside tmpl itself, so dir_ takes the string only after the call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(FilesTest, MakeDirectoriesCreatesParentsAndAcceptsExisting) {
  const fs::path deep = dir_ / "a" / "b" / "c";
  ASSERT_TRUE(MakeDirectories(deep.string() + "/", 0755));
  ASSERT_TRUE(fs::is_directory(deep));
  // The umask can only be read by setting another, so it is put back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "a").c_str(), &st), 0);
  // With a mask of 077 the expected mode is 0700, with 022 it is 0755.
  EXPECT_EQ(st.st_mode & 0777, 0755u & ~mask);
  EXPECT_TRUE(MakeDirectories(deep, 0755));
}

TEST_F(FilesTest, MakeDirectoriesBelowAFileFails) {
  std::ofstream(dir_ / "file") << "x";
  auto r = MakeDirectories(dir_ / "file" / "out", 0755);
  ASSERT_FALSE(r);
  // The error names the ancestor that is a file, not the requested "out" below it.
  EXPECT_EQ(r.error().text(), "mkdir " + (dir_ / "file").string() + ": not a directory");
  r = MakeDirectories(dir_ / "file", 0755);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "mkdir " + (dir_ / "file").string() + ": not a directory");
}

TEST_F(FilesTest, WriteWholeFileReplacesAndLeavesNoTemporaryFile) {
  const fs::path page = dir_ / "p.md";
  // Longer than the new text, so a write without truncation would leave a visible tail.
  std::ofstream(page) << "old content that is longer";
  ASSERT_TRUE(WriteWholeFile(page, "new", 0644));
  mode_t mode = 0;
  auto text = ReadWholeFile(page, &mode);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "new");
  EXPECT_EQ(mode, 0644u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, WriteWholeFileFailureKeepsTheDirectoryClean) {
  // A directory in the page's place cannot be replaced by a file.
  fs::create_directory(dir_ / "p.md");
  auto r = WriteWholeFile(dir_ / "p.md", "x", 0644);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find((dir_ / "p.md").string()), std::string::npos) << r.error().text();
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_directory(dir_ / "p.md"));
}

}  // namespace
}  // namespace reference
