#pragma once
// Commands: a tree of words, each with flags, an argument check, hooks and a body.
//
// Running a command line (Execute): the words pick the command (aliases count; a
// group that gets a word naming none of its sub-commands takes it as an argument),
// its flags are parsed (its own, then the persistent flags of the command and of
// every command above it), and then, in order: the argument check, the nearest
// persistent_pre_run up the tree, pre_run, the required and flag-group checks, run,
// post_run and the nearest persistent_post_run. An error at any step ends the run
// and skips the rest. -h/--help on any command, or a command without a body,
// prints the command's help instead, running no hook.
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control_plane/pkg/tlerror/tlerror.h"
#include "pkg/cli/args.h"
#include "pkg/cli/flag.h"
#include "pkg/cli/io.h"

namespace cli {

class Command {
 public:
  using RunFunc = std::function<tlerror::Result<void>(Command& cmd, const std::vector<std::string>& args)>;
  using HelpFunc = std::function<void(Command& cmd, const std::vector<std::string>& args)>;

  Command();
  explicit Command(std::string use, std::string short_help = "");
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // ---- Settings (plain fields, set before the command line runs) ----

  // The usage line: the command's word first ("get <deployment-id>"); the word is Name().
  std::string use;
  std::vector<std::string> aliases;
  // Words that suggest this command when mistyped.
  std::vector<std::string> suggest_for;
  std::string short_help;
  std::string long_help;
  std::string example;
  // Candidates for completion and for OnlyValidArgs.
  std::vector<std::string> valid_args;
  // Completion of positional arguments; filled by the completion module.
  CompletionFunc valid_args_function;
  // Argument check; empty means: any arguments, except that a group (a command
  // with sub-commands) at the root rejects an unknown word.
  PositionalArgs args;
  // Non-empty: the command still works but is not listed, and running it prints
  // "Command %q is deprecated, %s".
  std::string deprecated;
  bool hidden = false;
  std::map<std::string, std::string> annotations;

  RunFunc persistent_pre_run;
  RunFunc pre_run;
  RunFunc run;
  RunFunc post_run;
  RunFunc persistent_post_run;

  // Without these the framework prints "Error: ..." and the usage on failure.
  bool silence_errors = false;
  bool silence_usage = false;
  // All words after the command are arguments; no flag is parsed.
  bool disable_flag_parsing = false;
  // The generated reference page of this command carries no dated footer.
  bool disable_auto_gen_tag = false;
  bool disable_suggestions = false;
  int suggestions_minimum_distance = 2;
  bool disable_flags_in_use_line = false;

  // ---- The tree ----

  // Adds a sub-command and returns it. The command is owned by this one.
  Command& AddCommand(std::unique_ptr<Command> cmd);
  // Takes a sub-command out of the tree; null if it is not a child.
  std::unique_ptr<Command> RemoveCommand(Command* cmd);
  // The sub-commands, sorted by name.
  const std::vector<Command*>& Commands();
  Command* Parent() const { return parent_; }
  Command& Root();
  const Command& Root() const;
  bool HasParent() const { return parent_ != nullptr; }
  bool HasSubCommands() const { return !children_.empty(); }
  void VisitParents(const std::function<void(Command&)>& fn);

  // The first word of use.
  std::string Name() const;
  // The words from the root to this command, joined by blanks.
  std::string CommandPath() const;
  // The name shown in "help for %s" (annotation "cobra_annotation_command_display_name" or Name()).
  std::string DisplayName() const;
  bool HasAlias(std::string_view word) const;
  // "name, alias1, alias2"
  std::string NameAndAliases() const;
  // The word by which the command line named this command (an alias, say).
  std::string CalledAs() const;
  // The parent's path and use, with " [flags]" when the command has flags.
  std::string UseLine();
  bool Runnable() const { return static_cast<bool>(run); }
  // Listed in help: not hidden, not deprecated, not the help command, and either
  // runnable or with listed sub-commands.
  bool IsAvailableCommand() const;
  // Neither runnable nor with sub-commands that are: a help topic.
  bool IsAdditionalHelpTopicCommand() const;
  bool HasAvailableSubCommands() const;
  bool HasHelpSubCommands() const;
  bool HasExample() const { return !example.empty(); }
  // Column widths of the help listings.
  int NamePadding() const;
  int CommandPathPadding() const;
  int UsagePadding() const;

  // ---- Flags ----

  // Every flag the command parses: its local flags, its persistent flags and the
  // persistent flags of the commands above (nearest first; a name defined here wins).
  FlagSet& Flags();
  // Flags that this command and every command below it accept.
  FlagSet& PersistentFlags();
  // The flags defined on this command itself (local and persistent).
  FlagSet& LocalFlags();
  FlagSet& NonInheritedFlags() { return LocalFlags(); }
  // The persistent flags of the commands above that this command does not shadow.
  FlagSet& InheritedFlags();
  // A flag by name, own or inherited; null if none.
  cli::Flag* Flag(std::string_view name);
  bool HasAvailableFlags();
  bool HasAvailableLocalFlags();
  bool HasAvailableInheritedFlags();
  bool HasAvailablePersistentFlags();

  // Fails with "no such flag -%s" when the command has no such local or persistent flag.
  tlerror::Result<void> MarkFlagRequired(std::string_view name);
  tlerror::Result<void> MarkPersistentFlagRequired(std::string_view name);
  tlerror::Result<void> MarkFlagHidden(std::string_view name);
  // Flag groups, checked after the pre-runs. Every flag must exist on the command
  // (its own or inherited) when the group is marked.
  void MarkFlagsMutuallyExclusive(const std::vector<std::string>& names);
  void MarkFlagsRequiredTogether(const std::vector<std::string>& names);
  void MarkFlagsOneRequired(const std::vector<std::string>& names);

  // Completion of a flag's value. Fails with "RegisterFlagCompletionFunc: flag '%s'
  // does not exist" or "... already registered".
  tlerror::Result<void> RegisterFlagCompletionFunc(std::string_view name, CompletionFunc fn);
  CompletionFunc GetFlagCompletionFunc(std::string_view name);

  // The -h/--help flag and the help command; Execute adds them itself.
  void InitDefaultHelpFlag();
  void InitDefaultHelpCmd();
  Command* HelpCommand() const { return help_command_; }
  bool IsHelpCommand() const;

  // ---- Running ----

  // Runs a command line (the words after the program name) from the root,
  // whichever command it is called on. Help requests succeed.
  tlerror::Result<void> ExecuteE(const std::vector<std::string>& args, IO io);
  // The same, as an exit status: 0 on success, 1 on failure.
  int Execute(const std::vector<std::string>& args, IO io);

  struct FindResult {
    Command* cmd = nullptr;             // deepest command the words name
    std::vector<std::string> args;      // what is left for it to parse
    std::optional<tlerror::Error> err;  // an unknown word at the root, say
  };
  FindResult Find(const std::vector<std::string>& args);

  // Parses flags into Flags(); deprecation notices go to standard error.
  tlerror::Result<void> ParseFlags(const std::vector<std::string>& args);
  tlerror::Result<void> ValidateArgs(const std::vector<std::string>& args) const;
  tlerror::Result<void> ValidateRequiredFlags();
  tlerror::Result<void> ValidateFlagGroups();

  // The suggestions for a mistyped sub-command word, and their text in errors.
  std::vector<std::string> SuggestionsFor(std::string_view typed);
  std::string FindSuggestions(std::string_view arg);

  // ---- Output ----

  // The streams of the run (the standard streams outside a run).
  std::ostream& OutOrStdout();
  std::ostream& ErrOrStderr();
  std::istream& InOrStdin();
  // The help and usage texts, and printing them (help to standard output, usage to
  // standard error, as on failures).
  std::string HelpString();
  std::string UsageString();
  void Help();
  void Usage();
  void SetHelpFunc(HelpFunc fn) { help_func_ = std::move(fn); }

 private:
  void MergePersistentFlags();
  void UpdateParentsPflags();
  Command* FindNext(std::string_view next);
  std::vector<std::string> ArgsMinusFirstX(const std::vector<std::string>& args, std::string_view x);
  tlerror::Result<void> ExecuteParsed(const std::vector<std::string>& args, bool& help_requested);
  const IO* RunIO() const;
  void MarkGroup(const std::vector<std::string>& names, const std::string& annotation);

  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<Command*> sorted_;
  bool sorted_valid_ = false;
  Command* help_command_ = nullptr;
  std::string called_as_;
  std::unique_ptr<FlagSet> flags_;
  std::unique_ptr<FlagSet> pflags_;
  std::unique_ptr<FlagSet> lflags_;
  std::unique_ptr<FlagSet> iflags_;
  std::unique_ptr<FlagSet> parents_pflags_;
  HelpFunc help_func_;
  std::optional<IO> io_;  // set on the root while a command line runs
  int max_name_len_ = 0;
  int max_path_len_ = 0;
  int max_use_len_ = 0;
};

// Makes a command with its word and short help.
std::unique_ptr<Command> NewCommand(std::string use, std::string short_help = "");

// Installed by the completion module: adds its commands to the root before a
// command line is looked at (the hidden completion command and the request handler).
using CompletionInstaller = std::function<void(Command& root, const std::vector<std::string>& args)>;
void SetCompletionInstaller(CompletionInstaller installer);

// Annotation keys that the framework reads on flags.
inline constexpr const char* kRequiredFlagAnnotation = "cobra_annotation_bash_completion_one_required_flag";
inline constexpr const char* kMutuallyExclusiveAnnotation = "cobra_annotation_mutually_exclusive";
inline constexpr const char* kRequiredTogetherAnnotation = "cobra_annotation_required_if_others_set";
inline constexpr const char* kOneRequiredAnnotation = "cobra_annotation_one_required";
inline constexpr const char* kDisplayNameAnnotation = "cobra_annotation_command_display_name";

}  // namespace cli
