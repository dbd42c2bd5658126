/*
 * Runs command lines against a small command tree and compares what comes back: hook calls,
 * positional arguments, error texts, help texts and the two output streams. A Tree is built,
 * adjusted where a case needs it, and then driven through its Run method, which hands the words to
 * ExecuteE with string streams in place of the standard ones. Calls, streams and flag values build
 * up in the Tree over several runs, so a case that needs a clean state builds a new one. Flag
 * views, completion registration and the argument validators are checked directly, without a run.
 * The last test feeds random words and only asks that a failure carries a text.
 */
#include "pkg/cli/command.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace cli {
namespace {

using RunFunc = Command::RunFunc;

// A small tree: app (persistent --profile/-p, hidden --server) with a widget group
// (get, list), a runnable version, a hidden command and a deprecated one. Every
// hook records itself.
struct Tree {
  // Entries have the form "hook:command", such as "root-pre:get". The command is the one being
  // run, not the one on which the hook was set.
  std::vector<std::string> calls;
  // Flags write straight into these strings, so they are declared before root: members are
  // destroyed in reverse order, and the flags go first.
  std::string profile, output, color;
  std::vector<std::string> got_args;
  // Owns every command. The raw pointers below point into this tree and stay valid as long as
  // their command is not removed from it.
  std::unique_ptr<Command> root;
  Command* widget = nullptr;
  Command* get = nullptr;
  Command* list = nullptr;
  std::ostringstream out, err;
  std::istringstream in;

  // Makes a hook that appends to calls and, for the name "run" alone, keeps the arguments it got.
  // It captures this, so a Tree must stay at the address where it was built. With fail set it
  // records the call first and then returns "<name> failed", which lets a test see that the hook
  // was reached.
  RunFunc Rec(std::string name, bool fail = false) {
    return [this, name, fail](Command& c, const std::vector<std::string>& args) -> tlerror::Result<void> {
      calls.push_back(name + ":" + c.Name());
      if (name == "run") got_args = args;
      if (fail) return tlerror::Fail(name + " failed");
      return {};
    };
  }

  Tree() {
    root = NewCommand("app", "The app.");
    // Set on the root alone, yet it quiets failures of the commands below too;
    // FailingBodySkipsThePostRuns relies on that.
    root->silence_errors = root->silence_usage = true;
    root->persistent_pre_run = Rec("root-pre");
    root->persistent_post_run = Rec("root-post");
    root->PersistentFlags().StringVar(&profile, "profile", "p", "", "profile to use.");
    root->PersistentFlags().String("server", "s", "", "server");
    (void)root->PersistentFlags().MarkHidden("server");

    auto w = NewCommand("widget", "Manage widgets.");
    w->aliases = {"widgets"};
    auto g = NewCommand("get <id>", "Get a widget.");
    g->args = ExactArgs(1);
    g->example = "app widget get w1";
    g->pre_run = Rec("pre");
    g->run = Rec("run");
    g->post_run = Rec("post");
    g->Flags().StringVar(&output, "output", "o", "text", "Output format.");
    auto l = NewCommand("list", "List widgets.");
    l->aliases = {"ls"};
    l->args = NoArgs;
    l->run = Rec("run");
    // The unique_ptr is empty after the move, so the pointer comes from the reference that
    // AddCommand returns. The command object itself does not move when widget is later handed to
    // the root.
    get = &w->AddCommand(std::move(g));
    list = &w->AddCommand(std::move(l));
    widget = &root->AddCommand(std::move(w));

    auto v = NewCommand("version", "Print the version.");
    v->run = Rec("run");
    root->AddCommand(std::move(v));
    auto s = NewCommand("secret-cmd", "Hidden.");
    s->hidden = true;
    s->run = Rec("run");
    root->AddCommand(std::move(s));
    auto old = NewCommand("old", "Old.");
    old->deprecated = "use version instead";
    old->run = Rec("run");
    root->AddCommand(std::move(old));
  }

  // Nothing is reset here: a second Run on the same Tree appends to calls and to the streams.
  tlerror::Result<void> Run(std::vector<std::string> args) {
    return root->ExecuteE(args, IO{out, err, in});
  }
};

// The argument check leaves no entry in calls; what shows is that the root's persistent hooks wrap
// the command's own hooks and receive the leaf command.
TEST(Execute, HookOrder) {
  Tree t;
  ASSERT_TRUE(t.Run({"widget", "get", "w1"}));
  EXPECT_EQ(t.calls, (std::vector<std::string>{"root-pre:get", "pre:get", "run:get", "post:get", "root-post:get"}));
  EXPECT_EQ(t.got_args, std::vector<std::string>{"w1"});
}

// The first half leaves calls empty, so the count is checked before any hook. In the second half
// both pre-run hooks have run by the time the required flags are checked. "shade" is marked before
// "color", yet the message lists color first, so the names are expected in sorted order.
TEST(Execute, ArgumentCheckComesBeforeThePreRunAndFlagChecksAfter) {
  Tree t;
  auto r = t.Run({"widget", "get"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "accepts 1 arg(s), received 0");
  EXPECT_TRUE(t.calls.empty());

  Tree t2;
  t2.get->Flags().String("color", "", "", "");
  t2.get->Flags().String("shade", "", "", "");
  ASSERT_TRUE(t2.get->MarkFlagRequired("shade"));
  ASSERT_TRUE(t2.get->MarkFlagRequired("color"));
  r = t2.Run({"widget", "get", "w1"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "required flag(s) \"color\", \"shade\" not set");
  EXPECT_EQ(t2.calls, (std::vector<std::string>{"root-pre:get", "pre:get"}));
}

// Neither post hook may appear after a failing body, and the error must come back unchanged to the
// caller while both streams stay empty.
TEST(Execute, FailingBodySkipsThePostRuns) {
  Tree t;
  t.get->run = t.Rec("run", /*fail=*/true);
  auto r = t.Run({"widget", "get", "w1"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "run failed");
  EXPECT_EQ(t.calls, (std::vector<std::string>{"root-pre:get", "pre:get", "run:get"}));
  EXPECT_EQ(t.out.str(), "");
  EXPECT_EQ(t.err.str(), "");  // errors silenced at the root
}

// The group's persistent hooks replace those of the root; they do not run in addition. The line
// uses the alias "ls", but the hooks record "list", because Name() does not depend on how the
// command was called.
TEST(Execute, NearestPersistentHooksWin) {
  Tree t;
  t.widget->persistent_post_run = t.Rec("group-post");
  t.widget->persistent_pre_run = t.Rec("group-pre");
  ASSERT_TRUE(t.Run({"widget", "ls"}));
  EXPECT_EQ(t.calls, (std::vector<std::string>{"group-pre:list", "run:list", "group-post:list"}));
}

// Finding the command has to know that -p and --profile take a value: otherwise "work" would be
// read as a command word. The four lines put the flag before the command, between its words, after
// the argument with "=", and before an alias.
TEST(Execute, PersistentFlagsAnywhereOnTheLine) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"-p", "work", "widget", "get", "w1"},
                                                                {"widget", "--profile", "work", "get", "w1"},
                                                                {"widget", "get", "w1", "--profile=work"},
                                                                {"--profile", "work", "widgets", "get", "-o", "json", "w1"}}) {
    Tree t;
    ASSERT_TRUE(t.Run(args)) << args[0];
    EXPECT_EQ(t.profile, "work");
    EXPECT_EQ(t.got_args, std::vector<std::string>{"w1"});
    // The flag is defined on the root but is seen as changed through the flag set of get, the
    // command that parsed it.
    EXPECT_TRUE(t.get->Flags().Changed("profile"));
  }
}

// Both flags share the long name and the shorthand, so -o on get must reach only its own.
// group_output starts empty and is expected to read "group" afterwards, which shows that StringVar
// stores the default into the variable when the flag is defined.
TEST(Execute, OwnFlagShadowsAnInheritedOne) {
  Tree t;
  std::string group_output;
  t.widget->PersistentFlags().StringVar(&group_output, "output", "o", "group", "Group output.");
  ASSERT_TRUE(t.Run({"widget", "get", "w1", "-o", "json"}));
  EXPECT_EQ(t.output, "json");
  EXPECT_EQ(group_output, "group");
  // list has no own --output and takes the group's.
  Tree t2;
  t2.widget->PersistentFlags().StringVar(&group_output, "output", "o", "group", "Group output.");
  ASSERT_TRUE(t2.Run({"widget", "list", "-o", "json"}));
  EXPECT_EQ(group_output, "json");
}

// AddFlagSet shares the flag objects and does not copy them: after a run of list, the flag also
// counts as changed on get, and both lookups give the same pointer.
TEST(Execute, OneFlagSharedByManyCommands) {
  Tree t;
  FlagSet shared("shared");
  bool* dry_run = shared.Bool("dry-run", "", false, "Print only.");
  t.list->Flags().AddFlagSet(shared);
  t.get->Flags().AddFlagSet(shared);
  ASSERT_TRUE(t.Run({"widget", "list", "--dry-run"}));
  EXPECT_TRUE(*dry_run);
  EXPECT_TRUE(t.get->Flags().Changed("dry-run"));
  EXPECT_EQ(t.get->Flag("dry-run"), t.list->Flag("dry-run"));
}

// Each of these lines must fail before the first hook and print nothing to standard output.
TEST(Execute, Errors) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  // "versio" is close enough to "version" for a suggestion and "frobnicate" is close to nothing.
  // NoArgs words its error like an unknown command, with the full path "app widget list". "widget
  // --bogus" fails although a group would otherwise print help, because flags are parsed first.
  const std::vector<Case> cases = {
      {{"frobnicate"}, "unknown command \"frobnicate\" for \"app\""},
      {{"versio"}, "unknown command \"versio\" for \"app\"\n\nDid you mean this?\n\tversion\n"},
      {{"widget", "list", "extra"}, "unknown command \"extra\" for \"app widget list\""},
      {{"widget", "get", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"widget", "get", "a", "--bogus"}, "unknown flag: --bogus"},
      {{"widget", "get", "a", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"widget", "get", "a", "--output"}, "flag needs an argument: --output"},
      {{"widget", "--bogus"}, "unknown flag: --bogus"},
      {{"version", "--profile"}, "flag needs an argument: --profile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Tree t;
    auto r = t.Run(c.args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.want);
    EXPECT_TRUE(t.calls.empty());
    EXPECT_EQ(t.out.str(), "");
  }
}

// For an unknown word the report is the error and a one-line hint, not the whole usage text. The
// error is still returned to the caller as well.
TEST(Execute, FrameworkReportsErrorsUnlessSilenced) {
  Tree t;
  t.root->silence_errors = t.root->silence_usage = false;
  ASSERT_FALSE(t.Run({"frobnicate"}));
  EXPECT_EQ(t.err.str(), "Error: unknown command \"frobnicate\" for \"app\"\nRun 'app --help' for usage.\n");
}

// One flag out of an exclusive group passes. In the second tree the line gives --b before --a, but
// the message lists [a b], so it does not follow the order on the line. The recorded calls show
// that groups, like required flags, are checked after the pre-run hooks and before the body.
TEST(Execute, FlagGroups) {
  Tree t;
  t.get->Flags().Bool("a", "", false, "");
  t.get->Flags().Bool("b", "", false, "");
  t.get->Flags().Bool("c", "", false, "");
  t.get->MarkFlagsMutuallyExclusive({"b", "a", "c"});
  ASSERT_TRUE(t.Run({"widget", "get", "x", "--a"}));
  Tree t2;
  t2.get->Flags().Bool("a", "", false, "");
  t2.get->Flags().Bool("b", "", false, "");
  t2.get->MarkFlagsMutuallyExclusive({"a", "b"});
  auto r = t2.Run({"widget", "get", "x", "--b", "--a"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "if any flags in the group [a b] are set none of the others can be; [a b] were all set");
  EXPECT_EQ(t2.calls, (std::vector<std::string>{"root-pre:get", "pre:get"}));
  Tree t3;
  t3.get->Flags().Bool("a", "", false, "");
  t3.get->Flags().Bool("b", "", false, "");
  t3.get->MarkFlagsRequiredTogether({"a", "b"});
  r = t3.Run({"widget", "get", "x", "--a"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "if any flags in the group [a b] are set they must all be set; missing [b]");
  Tree t4;
  t4.get->Flags().Bool("a", "", false, "");
  t4.get->Flags().Bool("b", "", false, "");
  t4.get->MarkFlagsOneRequired({"a", "b"});
  r = t4.Run({"widget", "get", "x"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "at least one of the flags in the group [a b] is required");
}

// "-vojson" is read letter by letter: v is a switch and takes nothing, o takes a value and gets
// the rest, "json". After "--" the word "-w1" is an argument although it looks like a flag.
TEST(Execute, TerminatorAndShorthandGroups) {
  Tree t;
  bool v = false;
  t.get->Flags().BoolVar(&v, "verbose", "v", false, "");
  ASSERT_TRUE(t.Run({"widget", "get", "-vojson", "--", "-w1"}));
  EXPECT_TRUE(v);
  EXPECT_EQ(t.output, "json");
  EXPECT_EQ(t.got_args, std::vector<std::string>{"-w1"});
}

// Both lines run on one Tree, so calls holds six entries. The deprecation notice reaches standard
// error even though errors and usage are silenced.
TEST(Execute, HiddenAndDeprecatedCommandsStillRun) {
  Tree t;
  ASSERT_TRUE(t.Run({"secret-cmd"}));
  ASSERT_TRUE(t.Run({"old"}));
  EXPECT_EQ(t.calls, (std::vector<std::string>{"root-pre:secret-cmd", "run:secret-cmd", "root-post:secret-cmd",
                                               "root-pre:old", "run:old", "root-post:old"}));
  EXPECT_EQ(t.err.str(), "Command \"old\" is deprecated, use version instead\n");
}

// Leaves out secret-cmd, old and --server, which are hidden or deprecated. --profile stands under
// "Flags" here because the root defines it; further down the tree it moves to "Global Flags".
const char kRootHelp[] =
    "The app.\n"
    "\n"
    "Usage:\n"
    "  app [command]\n"
    "\n"
    "Available Commands:\n"
    "  help        Help about any command\n"
    "  version     Print the version.\n"
    "  widget      Manage widgets.\n"
    "\n"
    "Flags:\n"
    "  -h, --help             help for app\n"
    "  -p, --profile string   profile to use.\n"
    "\n"
    "Use \"app [command] --help\" for more information about a command.\n";

// The usage line has no "[flags]" variant since the group has no body of its own. Column widths
// are worked out per section, so the help flag sits closer to its text here than in the root's
// listing.
const char kGroupHelp[] =
    "Manage widgets.\n"
    "\n"
    "Usage:\n"
    "  app widget [command]\n"
    "\n"
    "Aliases:\n"
    "  widget, widgets\n"
    "\n"
    "Available Commands:\n"
    "  get         Get a widget.\n"
    "  list        List widgets.\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for widget\n"
    "\n"
    "Global Flags:\n"
    "  -p, --profile string   profile to use.\n"
    "\n"
    "Use \"app widget [command] --help\" for more information about a command.\n";

// A default is printed only where there is one to show: --output has "text", --profile has an
// empty string. The example text is printed as it was set, without indentation.
const char kLeafHelp[] =
    "Get a widget.\n"
    "\n"
    "Usage:\n"
    "  app widget get <id> [flags]\n"
    "\n"
    "Examples:\n"
    "app widget get w1\n"
    "\n"
    "Flags:\n"
    "  -h, --help            help for get\n"
    "  -o, --output string   Output format. (default \"text\")\n"
    "\n"
    "Global Flags:\n"
    "  -p, --profile string   profile to use.\n";

// Help counts as success, goes to standard output alone and runs no hook.
TEST(Help, Texts) {
  struct Case {
    std::vector<std::string> args;
    const char* want;
  };
  // An unknown word below a group gives the group's help, while the same word at the root is an
  // error in the Errors test. "get -h a b" has one argument too many for ExactArgs(1) but still
  // prints help, so help is handled before the argument check.
  const std::vector<Case> cases = {
      {{}, kRootHelp},
      {{"--help"}, kRootHelp},
      {{"-h", "widget"}, kRootHelp},  // the word after -h is taken as its value
      {{"help"}, kRootHelp},
      {{"widget"}, kGroupHelp},
      {{"widget", "frobnicate"}, kGroupHelp},
      {{"widgets", "-h"}, kGroupHelp},
      {{"help", "widget"}, kGroupHelp},
      {{"widget", "get", "--help"}, kLeafHelp},
      {{"widget", "get", "-h", "a", "b"}, kLeafHelp},
      {{"help", "widget", "get"}, kLeafHelp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    Tree t;
    auto r = t.Run(c.args);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(t.out.str(), c.want);
    EXPECT_EQ(t.err.str(), "");
    EXPECT_TRUE(t.calls.empty());  // no hook runs for help
  }
}

// An unknown topic is not a failure: the run succeeds, standard output stays empty, and the notice
// followed by the root's usage goes to standard error. The first line is compared in full and the
// usage is only searched for.
TEST(Help, UnknownTopic) {
  Tree t;
  ASSERT_TRUE(t.Run({"help", "frobnicate"}));
  EXPECT_EQ(t.out.str(), "");
  std::string err = t.err.str();
  EXPECT_EQ(err.substr(0, err.find('\n') + 1), "Unknown help topic [`frobnicate`]\n");
  EXPECT_NE(err.find("Usage:\n  app [command]\n"), std::string::npos);
}

// The function is set on the root but is called with the command whose help was asked for, so it
// prints "get".
TEST(Help, HelpFuncIsInherited) {
  Tree t;
  t.root->SetHelpFunc([](Command& c, const std::vector<std::string>&) { c.OutOrStdout() << "custom " << c.Name(); });
  ASSERT_TRUE(t.Run({"widget", "get", "-h"}));
  EXPECT_EQ(t.out.str(), "custom get");
}

// The views differ in where a flag was defined: a persistent flag of the root is inherited for get
// but local for the root itself.
TEST(Tree, NamesAndFlagViews) {
  Tree t;
  EXPECT_EQ(t.get->Name(), "get");
  EXPECT_EQ(t.get->CommandPath(), "app widget get");
  EXPECT_EQ(t.get->UseLine(), "app widget get <id> [flags]");
  EXPECT_EQ(t.widget->NameAndAliases(), "widget, widgets");
  ASSERT_NE(t.get->Flag("profile"), nullptr);
  EXPECT_EQ(t.get->Flag("nope"), nullptr);
  EXPECT_NE(t.get->LocalFlags().Lookup("output"), nullptr);
  EXPECT_EQ(t.get->LocalFlags().Lookup("profile"), nullptr);
  EXPECT_NE(t.get->InheritedFlags().Lookup("profile"), nullptr);
  EXPECT_NE(t.root->LocalFlags().Lookup("profile"), nullptr);
  std::vector<std::string> names;
  for (Command* c : t.root->Commands()) names.push_back(c->Name());
  // Commands() also gives hidden and deprecated commands, sorted by name whatever the order of
  // adding. There is no "help" here, because nothing has been executed on this tree.
  EXPECT_EQ(names, (std::vector<std::string>{"old", "secret-cmd", "version", "widget"}));
  EXPECT_FALSE(t.get->MarkFlagRequired("nope"));
}

// A flag takes one completion function: a second registration fails, and so does one for a flag
// that does not exist.
TEST(Tree, FlagCompletionRegistration) {
  Tree t;
  auto fn = [](Command&, const std::vector<std::string>&, std::string_view) {
    return Completions{{"a", "b"}, kShellCompDirectiveNoFileComp};
  };
  ASSERT_TRUE(t.get->RegisterFlagCompletionFunc("output", fn));
  auto again = t.get->RegisterFlagCompletionFunc("output", fn);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "RegisterFlagCompletionFunc: flag 'output' already registered");
  auto missing = t.get->RegisterFlagCompletionFunc("nope", fn);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "RegisterFlagCompletionFunc: flag 'nope' does not exist");
  ASSERT_TRUE(t.get->GetFlagCompletionFunc("output"));
  // The plain number is compared because it is what the completion request command prints after
  // the colon.
  EXPECT_EQ(t.get->GetFlagCompletionFunc("output")(*t.get, {}, "").directive, 4);
}

// An empty want stands for success. The arguments are n copies of "a", which is why the NoArgs
// message names "a". MatchAll reports the check that failed: two arguments pass MinimumNArgs(1)
// and break MaximumNArgs(1).
TEST(Args, Validators) {
  Command c("x");
  struct Case {
    PositionalArgs v;
    int n;
    std::string want;
  };
  const std::vector<Case> cases = {
      {ExactArgs(1), 2, "accepts 1 arg(s), received 2"},
      {ExactArgs(1), 1, ""},
      {MaximumNArgs(1), 2, "accepts at most 1 arg(s), received 2"},
      {MaximumNArgs(1), 0, ""},
      {MinimumNArgs(2), 1, "requires at least 2 arg(s), only received 1"},
      {RangeArgs(1, 2), 3, "accepts between 1 and 2 arg(s), received 3"},
      {RangeArgs(1, 2), 2, ""},
      {NoArgs, 1, "unknown command \"a\" for \"x\""},
      {ArbitraryArgs, 5, ""},
      {MatchAll({MinimumNArgs(1), MaximumNArgs(1)}), 2, "accepts at most 1 arg(s), received 2"},
  };
  for (const auto& cs : cases) {
    std::vector<std::string> args(static_cast<std::size_t>(cs.n), "a");
    auto r = cs.v(c, args);
    EXPECT_EQ(r ? "" : r.error().text(), cs.want);
  }
}

}  // namespace
}  // namespace cli

namespace cli {
namespace {

// Any argument vector ends in success or in an error that says something.
TEST(Execute, RandomArgumentVectors) {
  // Holds command words, aliases, flags with and without values, and malformed dashes, so that
  // random lines often get past the command lookup and into the value parsers of the flags added
  // below.
  const std::vector<std::string> words = {
      "",        "-",       "--",     "widget",  "widgets", "get",     "list",    "ls",     "version", "old",
      "help",    "secret-cmd", "x",   "-h",      "--help",  "-p",      "--profile", "-o",   "--output", "-o=",
      "-vo",     "-ov",     "--n",    "-n",      "--n=0x1F", "--d",    "1h",      "-dx",    "--s",     "a,\"b",
      "--m",     "a=1,b",   "=",      "-=",      "--=",     "---",     "é",       "\xff",   "--bogus", "-z",
  };
  // With a fixed seed the generator gives the same sequence on every run, so a failing line can be
  // reproduced.
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; i++) {
    Tree t;
    bool v = false;
    int32_t n = 0;
    t.get->Flags().BoolVar(&v, "verbose", "v", false, "");
    t.get->Flags().Int32Var(&n, "n", "", 0, "");
    t.list->Flags().Duration("d", "", std::chrono::nanoseconds(0), "");
    t.list->Flags().StringSlice("s", "", {}, "");
    t.widget->PersistentFlags().StringToString("m", "", {}, "");
    std::vector<std::string> args;
    // From 0 to 6 words; an empty line is a valid case and asks for the root's help.
    std::size_t len = rng() % 7;
    for (std::size_t j = 0; j < len; j++) {
      // About one word in six is 0 to 4 random bytes, which may include zero bytes and invalid
      // UTF-8.
      if (rng() % 6 == 0) {
        std::string s;
        for (std::size_t k = rng() % 5; k > 0; k--) s += static_cast<char>(rng() % 256);
        args.push_back(s);
      } else {
        args.push_back(words[rng() % words.size()]);
      }
    }
    auto r = t.Run(args);
    if (!r) {
      EXPECT_FALSE(r.error().text().empty());
    }
  }
}

}  // namespace
}  // namespace cli
