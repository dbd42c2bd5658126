/*
 * Runs whole command lines on a root built as at start-up and compares the exit status and the
 * exact text on both streams. The fixture adds a small group of its own, so the tests have a known
 * leaf whatever else is registered. Logger, edition and global flag values are shared by the whole
 * process, so the fixture sets or resets the first two, while each new root resets the flags. The
 * last test needs no fixture and checks the shared flags on a hand-made tree.
 */
#include "pkg/cmds/root.h"

#include <gtest/gtest.h>

#include <sstream>

#include "pkg/consts/consts.h"
#include "pkg/term/logger.h"

namespace cmds {
namespace {

// A fixed time makes the prefix of each log line predictable, so whole lines can be compared.
const auto kNow = std::chrono::system_clock::from_time_t(1700000000);

class RootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    term::StdLogger().SetClockForTesting([] { return kNow; });
    prefix_ = term::Logger::Prefix(kNow);
  }
  // The clock and the edition would otherwise carry over into the next test.
  void TearDown() override {
    term::StdLogger().SetClockForTesting(nullptr);
    consts::SetAdminForTesting(std::nullopt);
  }

  // A root as start-up builds it, with a group of our own (so the root has a
  // sub-command whatever else is registered) whose leaf writes tab-aligned output
  // and may fail.
  int Run(std::vector<std::string> args, bool fail = false) {
    exec_ = NewCmdExec(out_);
    root_ = NewRootCmd(*exec_);
    auto group = cli::NewCommand("testgroup", "A test group.");
    auto leaf = cli::NewCommand("show", "Show things.");
    leaf->run = [this, fail](cli::Command&, const std::vector<std::string>&) -> tlerror::Result<void> {
      // The text is held in the writer until the root's post-run hook, which is how a failing leaf
      // can end up printing nothing.
      exec_->writer.Write("NAME\tSTATE\n");
      exec_->writer.Write("a\tREADY\n");
      if (fail) return tlerror::Fail("error showing things: boom");
      return {};
    };
    group->AddCommand(std::move(leaf));
    root_->AddCommand(std::move(group));
    // ExecuteRoot reports through the standard logger and not through the error stream it is
    // given, so the logger is pointed there first.
    term::StdLogger().SetOutput(&err_);
    int status = ExecuteRoot(*root_, args, cli::IO{out_, err_, in_});
    // err_ dies with the fixture while the logger lives on, so it must not keep the pointer.
    term::StdLogger().SetOutput(&std::cerr);
    return status;
  }

  std::ostringstream out_, err_;
  std::istringstream in_;
  std::string prefix_;
  // Declared after the streams it writes to and before the tree whose hooks refer to it. Members
  // are destroyed in reverse order, so the tree goes first and the streams last.
  std::unique_ptr<cmdExec> exec_;
  std::unique_ptr<cli::Command> root_;
};

TEST_F(RootTest, RunCliReportsThroughTheLoggerOnItsErrorStream) {
  bool checked = false;
  // Stands in for the registered check and records that start-up called it, even though the
  // command line itself is bad.
  auto registered = SwapUpdateCheckForTesting([&](cmdExec&) { checked = true; });
  EXPECT_EQ(RunCli({"--bogus"}, cli::IO{out_, err_, in_}), 1);
  SwapUpdateCheckForTesting(registered);
  EXPECT_TRUE(checked);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), prefix_ + "Failed to execute: unknown flag: --bogus\n");
  // RunCli has put back the stream that was set before it, so the test's own stream is no longer
  // in use.
  EXPECT_EQ(term::StdLogger().Output(), &std::cerr);
}

// At the root an unknown word is an error with status 1; inside a group it shows the help with
// status 0, as a later test checks.
TEST_F(RootTest, UnknownFirstWordIsOneFailureLine) {
  EXPECT_EQ(Run({"frobnicate"}), 1);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), prefix_ + "Failed to execute: unknown command \"frobnicate\" for \"tessctl\"\n");
}

TEST_F(RootTest, MalformedLines) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"--bogus"}, "unknown flag: --bogus"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"--profile"}, "flag needs an argument: --profile"},
      {{"-p"}, "flag needs an argument: 'p' in -p"},
      {{"---"}, "bad flag syntax: ---"},
      {{"--act-as", "someone@example.com"}, "unknown flag: --act-as"},
      {{"-i", "someone@example.com"}, "unknown shorthand flag: 'i' in -i"},
      {{"help", "--bogus"}, "unknown flag: --bogus"},
  };
  // The rows with --act-as and -i expect unknown flags, which holds only outside the administrator
  // edition.
  consts::SetAdminForTesting(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // Run appends to the same two streams, so they are emptied before each row.
    out_.str("");
    err_.str("");
    EXPECT_EQ(Run(c.args), 1);
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), prefix_ + "Failed to execute: " + c.want + "\n");
  }
}

TEST_F(RootTest, HelpAndGlobalFlagsByEdition) {
  consts::SetAdminForTesting(false);
  ASSERT_EQ(Run({"--help"}), 0);
  std::string help = out_.str();
  // Only the part before the usage is compared in full. The rest depends on which commands are
  // registered, so it is searched for single lines.
  EXPECT_EQ(help.substr(0, help.find("Usage:")),
            "The Tessaline command-line tool.\n\nSign into Tessaline using\n\n    tessctl signin\n\n");
  EXPECT_NE(help.find("\n  tessctl [command]\n"), std::string::npos);
  EXPECT_NE(help.find("  -a, --account-id string"), std::string::npos);
  EXPECT_NE(help.find("      --api-key string"), std::string::npos);
  EXPECT_NE(help.find("  -p, --profile string"), std::string::npos);
  EXPECT_NE(help.find("An API key used to authenticate with Tessaline."), std::string::npos);
  // The two flags are missing for different reasons: --server exists but is hidden, while --act-as
  // is not defined in this edition.
  EXPECT_EQ(help.find("--server"), std::string::npos);
  EXPECT_EQ(help.find("--act-as"), std::string::npos);
  EXPECT_EQ(err_.str(), "");

  out_.str("");
  consts::SetAdminForTesting(true);
  ASSERT_EQ(Run({"-i", "someone@example.com"}), 0);  // no command word: the root's help
  EXPECT_EQ(ActAs, "someone@example.com");
  EXPECT_NE(out_.str().find("  -i, --act-as string "), std::string::npos);
  EXPECT_NE(out_.str().find(" The email address of the user to impersonate.\n"), std::string::npos);
}

TEST_F(RootTest, HiddenServerFlagStillWorks) {
  // Hiding a flag affects the help and not the parsing. The line mixes the accepted forms: a long
  // flag with its value as the next word, a short one, and a long one joined by an equals sign.
  ASSERT_EQ(Run({"--server", "127.0.0.1:1", "-a", "acct", "--api-key=k", "-p", "work"}), 0);
  EXPECT_EQ(Server, "127.0.0.1:1");
  EXPECT_EQ(AccountID, "acct");
  EXPECT_EQ(ApiKey, "k");
  EXPECT_EQ(Profile, "work");
  // A new run starts from the defaults again.
  ASSERT_EQ(Run({}), 0);
  // Building a new root binds the same variables again, which sets them back to their defaults.
  EXPECT_EQ(Server, "");
  EXPECT_EQ(Profile, "");
}

TEST_F(RootTest, GroupWithUnknownWordShowsItsHelp) {
  ASSERT_EQ(Run({"testgroup", "frobnicate"}), 0);
  EXPECT_EQ(out_.str(),
            "A test group.\n\nUsage:\n  tessctl testgroup [command]\n\nAvailable Commands:\n"
            "  show        Show things.\n\nFlags:\n  -h, --help   help for testgroup\n\nGlobal Flags:\n"
            "  -a, --account-id string   The Tessaline account ID to act in. If not specified, reads from "
            "~/.tessaline/settings.ini.\n"
            "      --api-key string      An API key used to authenticate with Tessaline.\n"
            "  -p, --profile string      tessaline auth and settings profile to use.\n\n"
            "Use \"tessctl testgroup [command] --help\" for more information about a command.\n");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(RootTest, PostRunFlushesTheWriterOnlyAfterSuccess) {
  ASSERT_EQ(Run({"testgroup", "show"}), 0);
  // The first column is as wide as its longest cell plus two spaces: NAME takes 4 + 2 and a takes
  // 1 + 5, so both rows start their second column at position 6.
  EXPECT_EQ(out_.str(), "NAME  STATE\na     READY\n");

  out_.str("");
  ASSERT_EQ(Run({"testgroup", "show"}, /*fail=*/true), 1);
  EXPECT_EQ(out_.str(), "");  // held lines of a failed command are not printed
  EXPECT_EQ(err_.str(), prefix_ + "Failed to execute: error showing things: boom\n");
}

// Builds one group with leaves whose use strings are near misses of the verbs, to show that only
// an exact match receives a shared set.
TEST(AddCRUDFlags, LeavesNamedByTheirVerbOnly) {
  cli::FlagSet single("single"), list("list");
  std::string* output = single.String("output", "o", "text", "Output format.");
  single.Bool("dry-run", "", false, "Print the request only.");
  list.Int32("page-size", "", 0, "Page size.");

  cli::Command root("tessctl");
  auto& group = root.AddCommand(cli::NewCommand("deployment"));
  auto& get = group.AddCommand(cli::NewCommand("get"));
  auto& lst = group.AddCommand(cli::NewCommand("list"));
  auto& metrics = group.AddCommand(cli::NewCommand("get-metrics"));
  auto& placeholder = group.AddCommand(cli::NewCommand("get <training-shape-id>"));
  auto& own = group.AddCommand(cli::NewCommand("update"));
  std::string own_output;
  // The name is the same as in the shared set but the usage differs, so the usage tells which of
  // the two flags the leaf ended up with.
  own.Flags().StringVar(&own_output, "output", "", "mine", "My own output.");
  auto& upper = group.AddCommand(cli::NewCommand("Delete"));

  addCRUDFlags(root, CRUDFlagSets{&single, &list});

  EXPECT_NE(get.Flags().Lookup("output"), nullptr);
  EXPECT_NE(get.Flags().Lookup("dry-run"), nullptr);
  EXPECT_EQ(get.Flags().Lookup("page-size"), nullptr);
  EXPECT_NE(lst.Flags().Lookup("page-size"), nullptr);
  EXPECT_EQ(lst.Flags().Lookup("output"), nullptr);
  // The next three differ from a verb by a suffix, by a placeholder after it and by a capital
  // letter. The group and the root get nothing because they have sub-commands.
  EXPECT_EQ(metrics.Flags().Lookup("output"), nullptr);
  EXPECT_EQ(placeholder.Flags().Lookup("output"), nullptr);
  EXPECT_EQ(upper.Flags().Lookup("output"), nullptr);
  EXPECT_EQ(group.Flags().Lookup("output"), nullptr);
  EXPECT_EQ(root.Flags().Lookup("output"), nullptr);
  // A leaf's own flag wins; the shared ones are the same objects everywhere.
  EXPECT_EQ(own.Flags().Lookup("output")->usage, "My own output.");
  // Pointers are compared: both leaves must hold the same flag object, not two equal ones.
  EXPECT_EQ(own.Flags().Lookup("dry-run"), get.Flags().Lookup("dry-run"));

  std::ostringstream out, err;
  std::istringstream in;
  get.run = [](cli::Command&, const std::vector<std::string>&) -> tlerror::Result<void> { return {}; };
  ASSERT_TRUE(root.ExecuteE({"deployment", "get", "-o", "json"}, cli::IO{out, err, in}));
  // The value given on the get leaf is read through the pointer obtained from the shared set
  // before any leaf had the flag.
  EXPECT_EQ(*output, "json");
  // Gives the leaf something to run, so the failure below can only come from the flag.
  metrics.run = get.run;
  auto r = root.ExecuteE({"deployment", "get-metrics", "-o", "json"}, cli::IO{out, err, in});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "unknown shorthand flag: 'o' in -o");
}

}  // namespace
}  // namespace cmds
