/*
 * Checks the markdown rewrites at three levels. Tables of input and expected text cover the pure
 * functions, single files cover the processors with their modes and error texts, and whole
 * directories cover the selection and order of pages. The file tests build their input with
 * WriteFile in a TempDir and read the result back with ReadFile, both in binary, so that line
 * feeds are compared exactly.
 */
#include "pkg/reference/postprocess.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace reference {
namespace {

namespace fs = std::filesystem;

// Owns a new directory for one test and removes it with its contents at the end of the scope. A
// failed ASSERT returns from the test body, so the destructor cleans up then as well.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "reference-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    // With an error_code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The stream is a temporary, closed at the end of the statement, so the text is on file before the
// caller goes on.
void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One row of a table: name is printed when the row fails, in is the input and want the exact
// output.
struct RewriteCase {
  const char* name;
  const char* in;
  const char* want;
};

TEST(RewriteTest, FixMarkdownHeaders) {
  // In "### Options" the first "##" is the first two of three marks, so one mark goes and "##
  // Options" remains. The second line keeps its "##" in every row, as only the first line is
  // searched.
  const RewriteCase cases[] = {
      {"page title", "## tessctl deployment get\n\nGets a deployment.\n",
       "# tessctl deployment get\n\nGets a deployment.\n"},
      {"only the first ## of the first line", "### Options\n## x\n", "## Options\n## x\n"},
      {"first occurrence need not start the line", "title ## a ## b\n", "title # a ## b\n"},
      {"no ## in the first line", "plain\n## later\n", "plain\n## later\n"},
      {"file without a line feed", "## demo", "# demo"},
      {"empty file", "", ""},
      {"a # alone stays", "# already\n", "# already\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(FixMarkdownHeaders(c.in), c.want) << c.name;
}

TEST(RewriteTest, RenameOptionsInheritedFromParentCommands) {
  // The phrase is matched anywhere in a line, not just in headings, and once per line. "\n\n\n" is
  // seen as four empty lines joined by three line feeds, so it comes out unchanged.
  const RewriteCase cases[] = {
      {"heading keeps its marker", "### Options inherited from parent commands\n\n```\n", "### Global flags\n\n```\n"},
      {"any line, also in examples",
       "x\n  see Options inherited from parent commands below\nOptions inherited from parent commands",
       "x\n  see Global flags below\nGlobal flags"},
      {"only the first on a line", "Options inherited from parent commands, Options inherited from parent commands\n",
       "Global flags, Options inherited from parent commands\n"},
      {"nothing to rename", "### Options\n\n", "### Options\n\n"},
      {"empty lines survive", "\n\n\n", "\n\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(RenameOptionsInheritedFromParentCommands(c.in), c.want) << c.name;
}

TEST(RewriteTest, RenameOptionsToFlags) {
  // The rows follow from how far the whitespace match can reach. Before "\n\n\ntext" it takes two
  // line feeds and must leave the third, which makes one empty line after the heading. Before
  // "\ntext" it takes none, so the replacement's own line feed adds an empty line. At the end of
  // the text it takes everything, and only the replacement's line feed remains.
  const RewriteCase cases[] = {
      {"generated page: the empty line stays", "### Options\n\n```\n  -h, --help\n```\n",
       "### Flags\n\n```\n  -h, --help\n```\n"},
      {"followed by text: an empty line is added", "### Options\ntext\n", "### Flags\n\ntext\n"},
      {"two empty lines become one", "### Options\n\n\ntext\n", "### Flags\n\ntext\n"},
      {"many empty and blank lines become one", "### Options\n\n \t\n\n```\n", "### Flags\n\n```\n"},
      {"trailing blanks on the heading", "### Options  \n\ntext", "### Flags\n\ntext"},
      {"at the very end without a line feed", "x\n### Options", "x\n### Flags\n"},
      {"at the very end with blank lines", "x\n### Options\n\n\n", "x\n### Flags\n"},
      {"inherited heading never matches", "### Options inherited from parent commands\n\n",
       "### Options inherited from parent commands\n\n"},
      {"longer word never matches", "### OptionsX\n", "### OptionsX\n"},
      {"must start the line", "x ### Options\n\n", "x ### Options\n\n"},
      {"level 2 heading is not rewritten", "## Options\n\n", "## Options\n\n"},
      {"every heading", "### Options\n\na\n### Options\n\nb\n", "### Flags\n\na\n### Flags\n\nb\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(RenameOptionsToFlags(c.in), c.want) << c.name;
}

TEST(ProcessorTest, RenameOptionsToFlagsWritesOnlyWhenChanged) {
  TempDir dir;
  const fs::path same = dir.path() / "same.md";
  const fs::path changed = dir.path() / "changed.md";
  WriteFile(same, "## demo\n\n### Flags\n\nx\n");
  WriteFile(changed, "## demo\n\n### Options\n\nx\n");
  // 0600 differs from the 0644 that the processor writes with, so the mode tells whether a file
  // was rewritten.
  for (const auto& p : {same, changed}) ASSERT_EQ(::chmod(p.c_str(), 0600), 0);
  struct stat before_same {
  }, before_changed{};
  ASSERT_EQ(::stat(same.c_str(), &before_same), 0);
  ASSERT_EQ(::stat(changed.c_str(), &before_changed), 0);

  ASSERT_TRUE(renameOptionsToFlagsProcessor(same));
  ASSERT_TRUE(renameOptionsToFlagsProcessor(changed));

  // A file that needs no rewrite is not touched: same inode, same mode.
  struct stat after {};
  ASSERT_EQ(::stat(same.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before_same.st_ino);
  EXPECT_EQ(after.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(same), "## demo\n\n### Flags\n\nx\n");

  ASSERT_EQ(::stat(changed.c_str(), &after), 0);
  // A new inode shows that the page was replaced by another file, not overwritten in place.
  EXPECT_NE(after.st_ino, before_changed.st_ino);
  EXPECT_EQ(after.st_mode & 0777, 0644u);
  EXPECT_EQ(ReadFile(changed), "## demo\n\n### Flags\n\nx\n");
}

TEST(ProcessorTest, InPlaceRewritesKeepTheFileMode) {
  TempDir dir;
  const fs::path file = dir.path() / "a.md";
  WriteFile(file, "## a\n\n### Options inherited from parent commands\n");
  // 0640 is neither the 0644 that RewriteInPlace starts from nor a likely default, so a mode lost
  // on the way would show.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(fixMarkdownHeadersProcessor(file));
  // Works on the result of the first processor, so the mode has to survive two replacements.
  ASSERT_TRUE(renameOptionsInheritedFromParentCommandsProcessor(file));
  EXPECT_EQ(ReadFile(file), "# a\n\n### Global flags\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ProcessorTest, MissingFileErrors) {
  TempDir dir;
  const std::string f = (dir.path() / "gone.md").string();
  const std::string cause = "open " + f + ": no such file or directory";
  // The processors share one signature, so a plain function pointer can drive all three through
  // the same checks.
  struct {
    tlerror::Result<void> (*run)(const fs::path&);
    std::string want;
  } cases[] = {
      {fixMarkdownHeadersProcessor, "error re-formatting markdown file " + f + ": " + cause},
      {renameOptionsInheritedFromParentCommandsProcessor, "error renaming markdown file " + f + ": " + cause},
      {renameOptionsToFlagsProcessor, "error reading markdown file " + f + ": " + cause},
  };
  for (const auto& c : cases) {
    auto r = c.run(f);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().text(), c.want);
  }
  // A failed read must end the processor before it writes, or the missing file would now exist.
  EXPECT_FALSE(fs::exists(f));
}

TEST(ProcessMarkdownFilesTest, RewritesEveryPageOfTheDirectoryOnly) {
  TempDir dir;
  // Holds something for each of the three steps: a level-2 title, an options heading and the
  // inherited heading.
  const std::string page = "## demo\n\n### Options\n\n```\n```\n\n### Options inherited from parent commands\n\n";
  const std::string want = "# demo\n\n### Flags\n\n```\n```\n\n### Global flags\n\n";
  WriteFile(dir.path() / "demo.md", page);
  WriteFile(dir.path() / "other.md", page);
  WriteFile(dir.path() / "notes.txt", page);
  // "md" has no dot, so it shows that the whole ".md" ending is required.
  WriteFile(dir.path() / "md", page);
  fs::create_directory(dir.path() / "sub");
  // The name matches, but the file lies one level down and the listing does not descend.
  WriteFile(dir.path() / "sub" / "deep.md", page);

  ASSERT_TRUE(processMarkdownFiles(dir.path()));
  EXPECT_EQ(ReadFile(dir.path() / "demo.md"), want);
  EXPECT_EQ(ReadFile(dir.path() / "other.md"), want);
  EXPECT_EQ(ReadFile(dir.path() / "notes.txt"), page);
  EXPECT_EQ(ReadFile(dir.path() / "md"), page);
  EXPECT_EQ(ReadFile(dir.path() / "sub" / "deep.md"), page);

  // A second run changes only what is still there to change: the title marker.
  ASSERT_TRUE(processMarkdownFiles(dir.path()));
  // The title now has a single # and both headings are renamed, so the repeated steps find nothing
  // to replace.
  EXPECT_EQ(ReadFile(dir.path() / "demo.md"), want);
}

TEST(ProcessMarkdownFilesTest, FirstFailureStopsInNameOrder) {
  // The three names put the failing entry in the middle: one page is processed before it and one
  // would come after.
  TempDir dir;
  const std::string page = "## x\n";
  WriteFile(dir.path() / "a.md", page);
  fs::create_directory(dir.path() / "b.md");  // matches the pattern but cannot be read
  WriteFile(dir.path() / "c.md", page);

  auto r = processMarkdownFiles(dir.path());
  ASSERT_FALSE(r);
  const std::string b = (dir.path() / "b.md").string();
  // Three layers are visible here: the context of the step, that of the processor, and the read
  // error itself.
  EXPECT_EQ(r.error().text(), "error fixing markdown headers for " + b + ": error re-formatting markdown file " + b +
                                  ": read " + b + ": is a directory");
  // Pages finished before the failure stay rewritten; nothing is rolled back.
  EXPECT_EQ(ReadFile(dir.path() / "a.md"), "# x\n");
  // Still the original text, since the run returned at "b.md".
  EXPECT_EQ(ReadFile(dir.path() / "c.md"), page);
}

TEST(ProcessMarkdownFilesTest, MissingDirectory) {
  TempDir dir;
  const std::string missing = (dir.path() / "missing").string();
  auto r = processMarkdownFiles(missing);
  ASSERT_FALSE(r);
  // The directory iterator reports through an error_code, which becomes an "open" error on the
  // directory, with no page named.
  EXPECT_EQ(r.error().text(), "error finding markdown files: open " + missing + ": no such file or directory");
}

}  // namespace
}  // namespace reference
