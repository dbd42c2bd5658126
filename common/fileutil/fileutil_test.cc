/*
 * Exercises the file helpers against the real file system, in a temporary directory that is
 * created for each test and removed afterwards. The tests check file contents, permission bits and
 * the wording of errors, so a changed message in the implementation shows up here. The
 * atomic-write tests that reach the temporary file also check that none is left in the directory.
 */
#include "common/fileutil/fileutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fileutil {
namespace {

namespace fs = std::filesystem;

class FileutilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "fileutil-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string itself, so the path is stored only after the call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Masks with 07777 so that results compare directly with literals such as 0600, without the file
  // type bits.
  static mode_t Mode(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  // Names in the directory that the writer would have left behind.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      // The prefix must match the one WriteFileAtomic gives its temporary files; otherwise the
      // leftover checks would pass without looking at anything.
      if (e.path().filename().string().starts_with(".tmp.")) out.push_back(e.path().filename().string());
    }
    return out;
  }

  fs::path dir_;
};

TEST_F(FileutilTest, WriteFileAtomicReplacesTheWholeFileOwnerOnly) {
  std::string target = Path("auth.ini");
  { std::ofstream(target) << "a much longer old content that must not survive\n"; }
  ::chmod(target.c_str(), 0644);
  ASSERT_TRUE(WriteFileAtomic(target, "new\n"));
  EXPECT_EQ(Read(target), "new\n");
  // The new file is the temporary one renamed: its mode, not the old file's.
  EXPECT_EQ(Mode(target), 0600);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(FileutilTest, WriteFileAtomicFailingRenameLeavesTargetAndNoTemporaryFile) {
  // A non-empty directory cannot be replaced by a file.
  std::string target = Path("settings.ini");
  fs::create_directory(target);
  std::ofstream(target + "/keep") << "kept";
  auto r = WriteFileAtomic(target, "x = y\n");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("error renaming " + dir_.string() + "/.tmp.")) << r.error().text();
  // The random temporary name appears twice in the message, so the test matches only the fixed
  // parts around it.
  EXPECT_NE(r.error().text().find(" to " + target + ": rename "), std::string::npos) << r.error().text();
  EXPECT_EQ(Read(target + "/keep"), "kept");
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(FileutilTest, WriteFileAtomicInMissingDirectoryFailsToCreateTheTemporaryFile) {
  // The open fails with ENOENT rather than EEXIST, so the writer returns on its first attempt
  // instead of trying other names.
  auto r = WriteFileAtomic(Path("nope/auth.ini"), "x");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("creating temp file: open " + Path("nope/.tmp.")))
      << r.error().text();
  EXPECT_TRUE(r.error().text().ends_with(": no such file or directory")) << r.error().text();
}

TEST_F(FileutilTest, CopyFileKeepsBytesAndPermissionBitsAndTruncates) {
  std::string from = Path("from"), to = Path("to");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before CopyFile reads it.
  std::ofstream(from) << "short";
  ::chmod(from.c_str(), 0640);
  std::ofstream(to) << "a longer text that was there before";
  ASSERT_TRUE(CopyFile(from, to));
  // The old text was longer, so any bytes left behind by a missing truncation would show after
  // "short".
  EXPECT_EQ(Read(to), "short");
  EXPECT_EQ(Mode(to), 0640);

  auto missing = CopyFile(Path("absent"), to);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "open " + Path("absent") + ": no such file or directory");
}

TEST_F(FileutilTest, ReadFileIfExistsTellsMissingFromUnreadable) {
  auto missing = ReadFileIfExists(Path("absent"));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->found);

  std::ofstream(Path("f")) << "abc";
  auto found = ReadFileIfExists(Path("f"));
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->found);
  EXPECT_EQ(found->content, "abc");

  // Opening a directory read-only succeeds on Linux and the first read fails, which is why the
  // expected message starts with "read" and not "open".
  auto dir = ReadFileIfExists(dir_.string());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().text(), "read " + dir_.string() + ": is a directory");
}

TEST_F(FileutilTest, LockFileExcludesOthersUntilReleased) {
  std::string path = Path("auth.ini.lock");
  auto held = LockFile::Acquire(path);
  ASSERT_TRUE(held) << held.error().text();
  EXPECT_EQ(Mode(path), 0600);
  // A second open file description stands for another process.
  int other = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  // flock locks belong to the open file description, so a second open conflicts even within one
  // process. LOCK_NB makes the call fail at once rather than hang the test.
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  *held = LockFile();
  // Assigning an empty LockFile closed the old descriptor, so the lock is free now while the file
  // still exists.
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

}  // namespace
}  // namespace fileutil
