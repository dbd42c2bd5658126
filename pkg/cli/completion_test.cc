/*
 * Runs completion from end to end: a small command tree executes the hidden request command, and
 * the printed candidates, directive line and standard error are compared with what is expected.
 * Recording completion functions note what they were given, which shows how a command line is
 * split into arguments, flag values and the word being typed. The later tests look at the
 * generated scripts and at the directive names. A tree keeps parsed values and call counts, so
 * each command line gets a fresh one.
 */
#include "pkg/cli/completion.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace cli {
namespace {

// What a completion function received in its latest call. `args` leaves out the word being typed,
// which is in `to_complete`.
struct Seen {
  std::vector<std::string> args;
  std::string to_complete;
  std::string account;
  // Counts every call, so a test can also tell that a function was not called at all.
  int calls = 0;
};

// A small tree shaped like the tool's: groups with aliases, a hidden command,
// leaves with a flag-value completion, a required flag, a switch, a repeatable and a
// hidden flag, and a root pre-run that completion must not run.
class Tree {
 public:
  // Each command is set up in full before it is moved into its parent, as the local pointer is
  // empty afterwards. The callbacks capture `this`, so a tree must stay where it was built.
  Tree() {
    root = NewCommand("tessctl", "The tool.");
    root->silence_errors = root->silence_usage = true;
    root->persistent_pre_run = [this](Command&, const std::vector<std::string>&) -> tlerror::Result<void> {
      pre_runs++;
      return {};
    };
    // Bound to the member that the recorders read, which makes the moment of flag parsing visible
    // to the tests.
    root->PersistentFlags().StringVar(&account, "account-id", "a", "", "The account.");
    root->PersistentFlags().StringVar(&profile, "profile", "p", "", "The profile.");

    auto ds = NewCommand("dataset", "Datasets.");
    ds->aliases = {"datasets"};
    auto create = NewCommand("create", "Creates a dataset.");
    create->run = Ok;
    // While this required flag is missing, "--" offers it alone, and an empty word offers it ahead
    // of the arguments.
    create->Flags().String("display-name", "", "", "Shown name.");
    (void)create->MarkFlagRequired("display-name");
    create->Flags().String("dataset", "d", "", "Source dataset.");
    // A switch, so the word after it is an argument and not its value.
    create->Flags().Bool("wait", "", false, "Wait.");
    create->Flags().StringSlice("labels", "", {}, "Labels.");
    create->Flags().String("secret", "", "", "Hidden.");
    (void)create->MarkFlagHidden("secret");
    (void)create->RegisterFlagCompletionFunc("dataset", Recorder(flag_seen, {"ds-1", "ds-2"}));
    create->valid_args_function = Recorder(arg_seen, {"arg-1"});
    ds->AddCommand(std::move(create));
    auto get = NewCommand("get", "Gets a dataset.");
    get->run = Ok;
    // Deliberately out of alphabetical order: the tests expect "zz-1" first, and expect it even
    // when "ab" is typed, so neither sorting nor narrowing may happen on the program's side.
    get->valid_args_function = Recorder(arg_seen, {"zz-1", "ab-1"});
    ds->AddCommand(std::move(get));
    root->AddCommand(std::move(ds));

    auto dpo = NewCommand("dpo-job", "DPO jobs.");
    dpo->aliases = {"dpo-jobs", "dpoj"};
    auto list = NewCommand("list", "Lists.");
    list->run = Ok;
    list->valid_args = {"mine", "all"};
    dpo->AddCommand(std::move(list));
    root->AddCommand(std::move(dpo));

    auto sft = NewCommand("supervised-fine-tuning-job", "SFT jobs.");
    // "sft" is no prefix of the command's own word, which starts with "su", so only the aliases
    // can answer it.
    sft->aliases = {"sftj", "sftjs"};
    auto cancel = NewCommand("cancel", "Cancels.");
    cancel->run = Ok;
    sft->AddCommand(std::move(cancel));
    root->AddCommand(std::move(sft));

    auto secret = NewCommand("secret-tool", "Hidden.");
    secret->hidden = true;
    secret->run = Ok;
    root->AddCommand(std::move(secret));
  }

  struct Out {
    std::vector<std::string> lines;  // candidates, without the directive line
    // Stays -1 when no directive line was printed, which sets that apart from a printed 0.
    int directive = -1;
    std::string err;
  };

  // Runs one request the way a shell script would; the last of `words` is the word being typed, so
  // pass "" for a cursor after a blank.
  Out Complete(std::vector<std::string> words, const char* request = kShellCompRequestCmd) {
    std::vector<std::string> args{request};
    args.insert(args.end(), words.begin(), words.end());
    std::ostringstream out, err;
    std::istringstream in;
    // Holds for bad command lines too: a completion error is told on standard error and does not
    // fail the run. EXPECT is needed because ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(root->ExecuteE(args, IO{out, err, in}));
    Out o;
    o.err = err.str();
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) o.lines.push_back(line);
    // Only the last line may be the directive, so ":4" at the end gives 4 and is taken off the
    // candidates.
    if (!o.lines.empty() && o.lines.back().starts_with(":")) {
      o.directive = std::stoi(o.lines.back().substr(1));
      o.lines.pop_back();
    }
    return o;
  }

  // Candidates without their descriptions.
  std::vector<std::string> Words(std::vector<std::string> words) {
    std::vector<std::string> out;
    for (const auto& l : Complete(std::move(words)).lines) out.push_back(l.substr(0, l.find('\t')));
    return out;
  }

  std::unique_ptr<Command> root;
  std::string account, profile;
  int pre_runs = 0;
  Seen flag_seen, arg_seen;

 private:
  static tlerror::Result<void> Ok(Command&, const std::vector<std::string>&) { return {}; }

  // `seen` is captured by reference and belongs to the same tree; the candidates are copied into
  // the function.
  CompletionFunc Recorder(Seen& seen, std::vector<std::string> candidates) {
    return [this, &seen, candidates](Command&, const std::vector<std::string>& args, std::string_view word) {
      seen.args = args;
      seen.to_complete = std::string(word);
      seen.account = account;
      seen.calls++;
      // This is where the directive 4 expected for recorded completions comes from.
      return Completions{candidates, kShellCompDirectiveNoFileComp};
    };
  }
};

using Words = std::vector<std::string>;

TEST(CompletionTest, CommandWordsAliasesAndFlagNames) {
  struct Case {
    const char* what;
    Words line;
    Words want;
    int directive;
  };
  // Directive 4 means no file names and 0 the shell's default. So once "all" has been typed for
  // `list`, nothing more is offered, but file names are allowed again.
  const Case cases[] = {
      {"every listed word at the root",
       {""},
       {"dataset", "dpo-job", "help", "supervised-fine-tuning-job"},
       4},
      {"words by prefix", {"d"}, {"dataset", "dpo-job"}, 4},
      {"aliases when no word fits", {"sft"}, {"sftj", "sftjs"}, 4},
      {"no alias when a word fits", {"dpo"}, {"dpo-job"}, 4},
      {"a hidden command is not offered", {"secret"}, {}, 4},
      {"an alias leads into its group", {"sftj", ""}, {"cancel"}, 4},
      {"global flags before the group", {"-a", "x", "dataset", "g"}, {"get"}, 4},
      {"required flags come first", {"dataset", "create", "--"}, {"--display-name"}, 4},
      {"then every flag not given, inherited first",
       {"dataset", "create", "--display-name", "n", "--"},
       {"--account-id", "--profile", "--dataset", "--help", "--labels", "--wait"},
       4},
      {"shorthands by a lone dash",
       {"dataset", "create", "--display-name", "n", "-"},
       {"--account-id", "-a", "--profile", "-p", "--dataset", "-d", "--help", "-h", "--labels", "--wait"},
       4},
      {"a given flag is not offered again; a repeatable one is",
       {"dataset", "create", "--display-name", "n", "--wait", "--labels", "a", "--"},
       {"--account-id", "--profile", "--dataset", "--help", "--labels"},
       4},
      {"by prefix", {"dataset", "create", "--display-name", "n", "--w"}, {"--wait"}, 4},
      {"--help ends completion", {"dataset", "get", "--help", ""}, {}, 4},
      {"valid args for the first argument", {"dpo-job", "list", "a"}, {"all"}, 4},
      {"valid args only once", {"dpo-job", "list", "all", ""}, {}, 0},
      {"help offers the command words", {"help", "d"}, {"dataset", "dpo-job"}, 4},
      {"help follows the words typed", {"help", "dataset", ""}, {"create", "get"}, 4},
  };
  for (const auto& c : cases) {
    Tree t;
    auto out = t.Complete(c.line);
    Words got;
    // Without a TAB, find gives npos and substr keeps the whole line.
    for (const auto& l : out.lines) got.push_back(l.substr(0, l.find('\t')));
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(out.directive, c.directive) << c.what;
    // Completion must work before any session exists, so the root's pre-run may not have been
    // called.
    EXPECT_EQ(t.pre_runs, 0) << c.what;
  }
}

TEST(CompletionTest, FlagValuesAndArgumentsReachTheirFunctions) {
  struct Case {
    const char* what;
    Words line;
    Words want;
    bool flag;          // the flag's function, else the argument function
    Words args;         // what the function was given
    std::string typed;  // and as the word being typed
  };
  // The function gets only the value part: "--dataset=ab" arrives as "ab", and both "ds-"
  // candidates come back although neither fits. After "--wait" the argument function is asked
  // instead, with the missing required flag listed first.
  const Case cases[] = {
      {"value after the flag", {"dataset", "create", "--dataset", ""}, {"ds-1", "ds-2"}, true, {}, ""},
      {"value after the shorthand", {"dataset", "create", "-d", "x"}, {"ds-1", "ds-2"}, true, {}, "x"},
      {"value after =", {"dataset", "create", "--dataset=ab"}, {"ds-1", "ds-2"}, true, {}, "ab"},
      {"a switch takes no value",
       {"dataset", "create", "--wait", ""},
       {"--display-name", "arg-1"},
       false,
       {},
       ""},
      {"arguments already typed", {"dataset", "get", "one", "ab"}, {"zz-1", "ab-1"}, false, {"one"}, "ab"},
      {"after -- a dash word is an argument",
       {"dataset", "get", "--", "--w"},
       {"zz-1", "ab-1"},
       false,
       {},
       "--w"},
      {"by the group's alias", {"datasets", "get", ""}, {"zz-1", "ab-1"}, false, {}, ""},
  };
  for (const auto& c : cases) {
    Tree t;
    auto out = t.Complete(c.line);
    Words got;
    for (const auto& l : out.lines) got.push_back(l.substr(0, l.find('\t')));
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(out.directive, 4) << c.what;
    const Seen& seen = c.flag ? t.flag_seen : t.arg_seen;
    // Exactly one call, since in the tool such a function may be costly.
    EXPECT_EQ(seen.calls, 1) << c.what;
    EXPECT_EQ(seen.args, c.args) << c.what;
    EXPECT_EQ(seen.to_complete, c.typed) << c.what;
    // The other function must stay untouched, or the word was taken for the wrong kind.
    EXPECT_EQ((c.flag ? t.arg_seen : t.flag_seen).calls, 0) << c.what;
  }
}

// The account is tried both ahead of the group and after the leaf command, in long and short form.
TEST(CompletionTest, GlobalFlagsAreParsedBeforeTheFunctionRuns) {
  Tree t;
  t.Complete({"--account-id", "acct-7", "dataset", "get", ""});
  EXPECT_EQ(t.arg_seen.account, "acct-7");
  Tree u;
  u.Complete({"dataset", "get", "-a", "acct-8", ""});
  EXPECT_EQ(u.arg_seen.account, "acct-8");
}

TEST(CompletionTest, ProtocolLinesDescriptionsAndErrors) {
  Tree t;
  auto with = t.Complete({"dpo"});
  EXPECT_EQ(with.lines, Words{"dpo-job\tDPO jobs."});
  // The note appears on success as well, and is compared in full so that nothing else slips onto
  // standard error.
  EXPECT_EQ(with.err, "Completion ended with directive: ShellCompDirectiveNoFileComp\n");

  Tree u;
  auto without = u.Complete({"dpo"}, kShellCompNoDescRequestCmd);
  EXPECT_EQ(without.lines, Words{"dpo-job"});

  // An unknown word at the root: no candidates, the default directive, a note on
  // standard error only.
  Tree v;
  auto bad = v.Complete({"frobnicate", ""});
  EXPECT_TRUE(bad.lines.empty());
  // Zero, not the initial -1, so the directive line was printed despite the error.
  EXPECT_EQ(bad.directive, 0);
  EXPECT_NE(bad.err.find("[Error] unable to find a command for arguments: [frobnicate]"), std::string::npos);

  // An undefined flag on the line is reported the same way.
  Tree w;
  auto flag = w.Complete({"dataset", "get", "--nope", "x", ""});
  EXPECT_TRUE(flag.lines.empty());
  EXPECT_NE(flag.err.find("[Error]"), std::string::npos);
}

TEST(CompletionTest, TheCompletionCommandIsHiddenAndPrintsEachScript) {
  struct Case {
    const char* shell;
    const char* marker;  // what ties the script to the program and the request command
  };
  const Case cases[] = {
      {"bash", "complete -o default -F __tessctl_complete tessctl"},
      {"zsh", "compdef _tessctl tessctl"},
      {"fish", "complete -c tessctl -f -a '(__tessctl_complete)'"},
      {"powershell", "Register-ArgumentCompleter -Native -CommandName 'tessctl'"},
  };
  for (const auto& c : cases) {
    for (bool desc : {true, false}) {
      Tree t;
      std::ostringstream out, err;
      std::istringstream in;
      std::vector<std::string> args{"completion", c.shell};
      // Chooses the request command without descriptions, which the search below tells apart.
      if (!desc) args.push_back("--no-descriptions");
      // Stops here on failure, as the checks below would only search an empty script.
      ASSERT_TRUE(t.root->ExecuteE(args, IO{out, err, in})) << c.shell;
      const std::string script = out.str();
      EXPECT_NE(script.find(c.marker), std::string::npos) << c.shell;
      // The trailing blank matters: without it, "__complete" would also be found inside
      // "__completeNoDesc".
      const std::string request = desc ? " __complete " : " __completeNoDesc ";
      EXPECT_NE(script.find(request), std::string::npos) << c.shell << " " << desc;
      // A placeholder left in the text would mean that Fill does not know its key.
      for (const char* left : {"@NAME@", "@ID@", "@REQ@"})
        EXPECT_EQ(script.find(left), std::string::npos) << c.shell;
      EXPECT_EQ(t.pre_runs, 0) << "printing a script needs no session";
    }
  }
  Tree t;
  t.root->InitDefaultHelpCmd();
  // Called directly because this tree is never executed; the empty argument list asks for no
  // request command.
  InstallCompletion(*t.root, {});
  EXPECT_EQ(t.root->HelpString().find("completion"), std::string::npos);
}

TEST(CompletionTest, ScriptsForAnotherProgramName) {
  // The administrator edition's executable has a name of its own.
  const std::string bash = GenBashCompletion("tessctl-admin", true);
  // The hyphen turns into an underscore in the function name but stays in the program word.
  EXPECT_NE(bash.find("complete -o default -F __tessctl_admin_complete tessctl-admin"), std::string::npos);
  const std::string zsh = GenZshCompletion("tessctl-admin", true);
  // The line break in the pattern shows that the name ends the line.
  EXPECT_NE(zsh.find("#compdef tessctl-admin\n"), std::string::npos);
  EXPECT_NE(zsh.find("compdef _tessctl_admin tessctl-admin"), std::string::npos);
}

TEST(CompletionTest, DirectiveNames) {
  // Zero has no bits to name, so it gets a word of its own instead of an empty string.
  EXPECT_EQ(DirectiveString(0), "ShellCompDirectiveDefault");
  // Names are joined from the lowest bit up: 2 comes before 4.
  EXPECT_EQ(DirectiveString(kShellCompDirectiveNoSpace | kShellCompDirectiveNoFileComp),
            "ShellCompDirectiveNoSpace, ShellCompDirectiveNoFileComp");
}

}  // namespace
}  // namespace cli
