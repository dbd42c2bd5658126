/*
 * Runs the generate-reference command end to end on the demo command tree and inspects the pages
 * it writes. The fixture builds a new tree and temporary directory for each test, and Run captures
 * the command's output in string streams that the test then reads. A fixed date makes the pages
 * reproducible, so they can be compared with golden files. The last test leaves the fixture aside
 * and looks for the command in the real root.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "pkg/cli/command.h"
#include "pkg/cmds/reference.h"
#include "pkg/cmds/root.h"
#include "pkg/reference/test_tree.h"

namespace reference {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class GenerateReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "generate-reference-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    tmp_ = tmpl;
    root_ = testing::DemoTree();
    root_->silence_errors = true;
    root_->silence_usage = true;
    // The command is given the very tree it is added to, so it documents a tree that contains
    // itself. The clock is a parameter, and pinning it to one day keeps dated footers equal to the
    // golden pages.
    root_->AddCommand(cmds::GenerateReferenceCommand(*root_, [] {
      return std::chrono::year_month_day{std::chrono::year{2024}, std::chrono::month{3}, std::chrono::day{5}};
    }));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(tmp_, ec);
  }

  tlerror::Result<void> Run(const std::vector<std::string>& args) {
    // Some tests run more than one command, so the output of the previous run is dropped first.
    out_.str("");
    err_.str("");
    return root_->ExecuteE(args, cli::IO{out_, err_, in_});
  }
  std::set<std::string> Files(const fs::path& dir) const {
    // Directory order is unspecified; the sorted set makes the names comparable with a literal
    // list.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
  }

  fs::path tmp_;
  std::unique_ptr<cli::Command> root_;
  std::ostringstream out_, err_;
  std::istringstream in_;
};

// The golden pages are read from the source tree, whose location the build supplies as a macro.
const fs::path kGolden = fs::path(TESSCTL_SOURCE_DIR) / "pkg/reference/testdata";

TEST_F(GenerateReferenceTest, WritesThePublishedPages) {
  const fs::path dir = tmp_ / "docs" / "references";  // parents created too
  ASSERT_TRUE(Run({"generate-reference", "--output-dir", dir.string()}));

  // The exact set also proves what gets no page: the hidden purge, the deprecated legacy, the
  // attic group with only a hidden command, the bare topic, and generate-reference itself.
  EXPECT_EQ(Files(dir), (std::set<std::string>{"demo.md", "demo_version.md", "demo_widget.md", "demo_widget_get.md",
                                               "demo_widget_list.md"}));
  EXPECT_EQ(ReadFile(dir / "demo.md"), ReadFile(kGolden / "demo.md"));
  EXPECT_EQ(ReadFile(dir / "demo_widget_get.md"), ReadFile(kGolden / "demo_widget_get.md"));
  EXPECT_EQ(out_.str(), "");

  // Again on the same day: the same pages.
  std::map<std::string, std::string> first;
  // The first pages are kept in memory because the second run replaces them on disk.
  for (const auto& name : Files(dir)) first[name] = ReadFile(dir / name);
  ASSERT_TRUE(Run({"generate-reference", "--output-dir", dir.string()}));
  for (const auto& [name, text] : first) EXPECT_EQ(ReadFile(dir / name), text) << name;
}

TEST_F(GenerateReferenceTest, OtherPagesInTheDirectoryAreRewrittenToo) {
  fs::create_directories(tmp_ / "out");
  // This page belongs to no command, yet post-processing picks up every .md name in the directory.
  // All three rewrites apply to it, and as text follows "### Options" directly, the result gains
  // an empty line there.
  std::ofstream(tmp_ / "out" / "notes.md") << "## Notes\n### Options\nsee Options inherited from parent commands\n";
  ASSERT_TRUE(Run({"generate-reference", "--output-dir", (tmp_ / "out").string()}));
  EXPECT_EQ(ReadFile(tmp_ / "out" / "notes.md"), "# Notes\n### Flags\n\nsee Global flags\n");
}

TEST_F(GenerateReferenceTest, OutputDirIsRequired) {
  auto r = Run({"generate-reference"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "required flag(s) \"output-dir\" not set");
  EXPECT_TRUE(Files(tmp_).empty());
}

TEST_F(GenerateReferenceTest, Failures) {
  std::ofstream(tmp_ / "file") << "x";
  // A file cannot replace a directory, so writing this page fails although the output directory
  // itself is fine.
  fs::create_directories(tmp_ / "taken" / "demo_widget.md");  // a directory where a page goes

  auto r = Run({"generate-reference", "--output-dir", (tmp_ / "file" / "out").string()});
  ASSERT_FALSE(r);
  // The path in the message is the file that blocks the way, not the "out" directory asked for.
  EXPECT_EQ(r.error().text(),
            "error creating output directory: mkdir " + (tmp_ / "file").string() + ": not a directory");

  r = Run({"generate-reference", "--output-dir", (tmp_ / "taken").string()});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("error generating markdown: ")) << r.error().text();
  EXPECT_NE(r.error().text().find((tmp_ / "taken" / "demo_widget.md").string()), std::string::npos) << r.error().text();
  // Nothing half-written is left behind: only the pages written before the failure.
  for (const auto& name : Files(tmp_ / "taken")) EXPECT_TRUE(name.ends_with(".md")) << name;
}

TEST_F(GenerateReferenceTest, HiddenFromHelp) {
  // Hidden means absent from the root's help only; the command still runs and prints its own help,
  // as the next lines check.
  EXPECT_EQ(root_->HelpString().find("generate-reference"), std::string::npos);
  ASSERT_TRUE(Run({"generate-reference", "--help"}));
  EXPECT_NE(out_.str().find("Generates a markdown file for each tessctl command."), std::string::npos);
  EXPECT_NE(out_.str().find("tessctl generate-reference --output-dir ./docs/references/tessctl"), std::string::npos);
}

TEST(GenerateReferenceRegistrationTest, TheRootCarriesItHidden) {
  std::ostringstream out;
  // Declared before root, so it is destroyed after it.
  auto exec = cmds::NewCmdExec(out);
  auto root = cmds::NewRootCmd(*exec);
  cli::Command* found = nullptr;
  for (cli::Command* c : root->Commands()) {
    if (c->Name() == "generate-reference") found = c;
  }
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(found->hidden);
  // The flag must be the command's own, not one inherited from the root.
  ASSERT_NE(found->LocalFlags().Lookup("output-dir"), nullptr);
}

}  // namespace
}  // namespace reference
