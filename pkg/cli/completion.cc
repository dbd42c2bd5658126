/*
 * Works out what a shell may offer for the word being typed, and adds the commands through which a
 * shell asks for it. At static initialization an installer is registered with the command
 * framework; for a root that has sub-commands it adds the hidden script-printing command and, when
 * the line asks for candidates, the hidden request command. The request command passes the words
 * to GetCompletions, which finds the command, decides whether a flag value, a flag name or an
 * argument is being typed, and collects the candidates with a directive for the shell. The result
 * is printed one candidate per line, with the directive last.
 */
#include "pkg/cli/completion.h"

#include <algorithm>
#include <ostream>

namespace cli {

namespace {

// An empty prefix fits every word, which is how an empty typed word lists everything. A prefix
// longer than s does not fit, since substr stops at the end of s.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string Trim(std::string_view s) {
  const char* blanks = " \t\r\n\v\f";
  std::size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return "";
  std::size_t e = s.find_last_not_of(blanks);
  return std::string(s.substr(b, e - b + 1));
}

// The static inside the function is built on first use, so it is ready even if another file's
// static initializer sets the name. It is empty until SetCompletionProgramName is called.
std::function<std::string()>& ProgramName() {
  static std::function<std::string()> name;
  return name;
}

// The tab is the separator that the request command cuts at when descriptions are not wanted.
std::string WithDescription(std::string_view word, std::string_view description) {
  if (description.empty()) return std::string(word);
  return std::string(word) + "\t" + std::string(description);
}

// A word that starts like a flag and is more than a lone "-".
bool IsFlagArg(std::string_view arg) {
  return (arg.size() >= 3 && arg.substr(0, 2) == "--") || (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-');
}

// A one-letter name is tried as a shorthand first and then as a long name. Returns null when
// neither exists.
Flag* FindFlag(Command& cmd, std::string_view name) {
  cmd.LocalFlags();  // merges the inherited flags into Flags()
  if (name.size() == 1) {
    if (Flag* f = cmd.Flags().ShorthandLookup(name)) return f;
  }
  return cmd.Flag(name);
}

// Decided by the type's name, in either capitalisation, as flags carry no separate mark for it. A
// flag without a value object counts as not repeatable.
bool MayRepeat(const Flag& f) {
  std::string type = f.value ? f.value->Type() : "";
  return type.find("Slice") != std::string::npos || type.find("Array") != std::string::npos ||
         type.find("slice") != std::string::npos || type.find("array") != std::string::npos;
}

// Offers the long and the short form separately, each if it fits what is typed: "-" brings both
// "--output" and "-o", while "--" brings only the long one. Hidden and deprecated flags are left
// out.
void AddFlagNameCompletions(const Flag& f, std::string_view to_complete, std::vector<std::string>& out) {
  if (f.hidden || !f.deprecated.empty()) return;
  std::string long_name = "--" + f.name;
  if (StartsWith(long_name, to_complete)) out.push_back(WithDescription(long_name, f.usage));
  if (!f.shorthand.empty()) {
    std::string short_name = "-" + f.shorthand;
    if (StartsWith(short_name, to_complete)) out.push_back(WithDescription(short_name, f.usage));
  }
}

// Flags that carry the required annotation and are not yet given. It reads changed, so the words
// before must have been parsed already. An empty typed word fits all of them; a word without a
// leading dash fits none.
std::vector<std::string> RequiredFlagCompletions(Command& cmd, std::string_view to_complete) {
  std::vector<std::string> out;
  auto add = [&](Flag& f) {
    if (f.annotations.count(kRequiredFlagAnnotation) && !f.changed)
      AddFlagNameCompletions(f, to_complete, out);
  };
  cmd.InheritedFlags().VisitAll(add);
  cmd.LocalFlags().VisitAll(add);
  return out;
}

// flag is null when no flag value is being typed; args and to_complete are then what the caller
// goes on with.
struct FlagCompletion {
  Flag* flag = nullptr;           // the flag whose value is being typed
  std::vector<std::string> args;  // the words before, less that flag's name
  std::string to_complete;        // the value part of "--flag=val"
  std::optional<tlerror::Error> err;
};

// Whether the word being typed is the value of a flag: "--flag=va" or "--flag va".
FlagCompletion CheckFlagCompletion(Command& cmd, const std::vector<std::string>& args,
                                   std::string to_complete) {
  // Starts out as "not a flag value", with the words untouched; the early returns below rely on
  // this.
  FlagCompletion out{nullptr, args, to_complete, std::nullopt};
  if (cmd.disable_flag_parsing) return out;
  std::string name;
  bool with_equal = false;
  if (!to_complete.empty() && to_complete[0] == '-') {
    std::size_t eq = to_complete.find('=');
    if (eq == std::string::npos) return out;  // a flag name is being typed
    if (StartsWith(to_complete, "--")) {
      // For "--output=js", eq is 8, so the name is the 6 characters from index 2, "output", and
      // "js" is left to complete.
      name = to_complete.substr(2, eq - 2);
    } else {
      name = to_complete.substr(eq - 1, 1);  // the last of "-abc=": c
    }
    out.to_complete = to_complete.substr(eq + 1);
    with_equal = true;
  } else if (!args.empty()) {
    const std::string& prev = args.back();
    // A previous word with "=" already has its value, so the typed word cannot belong to it.
    if (IsFlagArg(prev) && prev.find('=') == std::string::npos) {
      // In a shorthand group only the last letter can be waiting for a value: "-vo" gives "o".
      name = StartsWith(prev, "--") ? prev.substr(2) : prev.substr(prev.size() - 1);
      // The name is taken out because its value is not complete yet; left in, the later parse
      // would fail with a missing argument.
      out.args.pop_back();
    }
  }
  if (name.empty()) return out;
  Flag* f = FindFlag(cmd, name);
  if (!f) {
    // The words are put back as typed: the caller ignores this error if a "--" came earlier, and
    // then needs them as plain arguments.
    out.args = args;
    out.to_complete = to_complete;
    out.err = tlerror::Error(fmt::format("subcommand '{}' does not support flag '{}'", cmd.Name(), name));
    return out;
  }
  if (!with_equal && !f->no_opt_def_val.empty()) {
    // A switch takes no value: the word is an argument after all.
    out.args = args;
    return out;
  }
  out.flag = f;
  return out;
}

// True only after the flags were parsed; a command without a help flag gives false.
bool HelpFlagSet(Command& cmd) {
  Flag* f = cmd.Flags().Lookup("help");
  return f && f->changed;
}

}  // namespace

// Names the bits that are set, joined by commas, for the note on standard error. No known bit set
// reads as the default directive.
std::string DirectiveString(ShellCompDirective d) {
  std::vector<std::string> names;
  if (d & kShellCompDirectiveError) names.push_back("ShellCompDirectiveError");
  if (d & kShellCompDirectiveNoSpace) names.push_back("ShellCompDirectiveNoSpace");
  if (d & kShellCompDirectiveNoFileComp) names.push_back("ShellCompDirectiveNoFileComp");
  if (d & kShellCompDirectiveFilterFileExt) names.push_back("ShellCompDirectiveFilterFileExt");
  if (d & kShellCompDirectiveFilterDirs) names.push_back("ShellCompDirectiveFilterDirs");
  if (d & kShellCompDirectiveKeepOrder) names.push_back("ShellCompDirectiveKeepOrder");
  if (names.empty()) return "ShellCompDirectiveDefault";
  std::string out;
  for (std::size_t i = 0; i < names.size(); i++) out += (i ? ", " : "") + names[i];
  return out;
}

// The last word of args is the one being typed and may be empty; those before it are complete. The
// steps depend on each other: the command is found first, then a pending flag value is split off,
// then the remaining words are parsed so that changed and the positional arguments are known, and
// only then are candidates gathered. Failures go into err.
CompletionRequestResult GetCompletions(Command& root, std::vector<std::string> args) {
  CompletionRequestResult result;
  if (args.empty()) args.emplace_back();
  std::string to_complete = args.back();
  args.pop_back();

  Command::FindResult found = root.Find(args);
  if (!found.cmd || found.err) {
    std::string words;
    for (const auto& a : args) words += (words.empty() ? "" : " ") + a;
    result.err = tlerror::Error(fmt::format("unable to find a command for arguments: [{}]", words));
    return result;
  }
  Command& cmd = *found.cmd;
  result.cmd = &cmd;
  // The command being completed is not the one being executed, so its help flag is added here.
  // Without it, "-h" would be missing from the flag names and would be unknown to the parse below.
  if (!cmd.disable_flag_parsing) cmd.InitDefaultHelpFlag();

  FlagCompletion fc = CheckFlagCompletion(cmd, found.args, to_complete);
  std::vector<std::string> final_args = fc.args;
  to_complete = fc.to_complete;

  // A "--" already typed (or an argument when flags are not interspersed) ends the
  // flags: then the typed word is an argument even when it looks like a flag.
  bool flag_completion = true;
  if (!cmd.disable_flag_parsing) {
    // Parses twice to detect the end of the flags. If "--" was already typed, the added one counts
    // as a further argument: ["--", "--"] leaves one argument and ["--"] leaves none, so the first
    // count is larger. For ["a"] both counts are 1. A failure of the first parse is ignored, as
    // the second reports it.
    std::vector<std::string> with_dash = final_args;
    with_dash.emplace_back("--");
    (void)cmd.Flags().Parse(with_dash);
    std::size_t with_dash_count = cmd.Flags().Args().size();
    if (auto r = cmd.Flags().Parse(final_args); !r) {
      result.err = tlerror::Error(fmt::format("Error while parsing flags from args: {}", r.error().text()));
      return result;
    }
    if (with_dash_count > cmd.Flags().Args().size()) flag_completion = false;
  }
  // A word that looks like an unknown flag is an error only while flags are still being read;
  // after "--" it is an ordinary argument.
  if (fc.err && flag_completion) {
    result.err = fc.err;
    return result;
  }
  if (!flag_completion) fc.flag = nullptr;
  // With help already on the line nothing further is useful, so the answer is empty and file names
  // are turned off.
  if (HelpFlagSet(cmd)) {
    result.completions.directive = kShellCompDirectiveNoFileComp;
    return result;
  }
  // From here on only the positional arguments count; a command that parses its own flags keeps
  // all the words.
  if (!cmd.disable_flag_parsing) final_args = cmd.Flags().Args();

  std::vector<std::string>& out = result.completions.candidates;
  ShellCompDirective directive = kShellCompDirectiveDefault;

  if (!fc.flag && !to_complete.empty() && to_complete[0] == '-' &&
      to_complete.find('=') == std::string::npos && flag_completion) {
    // Flag names: the required ones not yet given, else every flag not yet given
    // (or one that may be repeated).
    out = RequiredFlagCompletions(cmd, to_complete);
    if (out.empty()) {
      auto add = [&](Flag& f) {
        if (!f.changed || MayRepeat(f)) AddFlagNameCompletions(f, to_complete, out);
      };
      cmd.InheritedFlags().VisitAll(add);
      cmd.LocalFlags().VisitAll(add);
    }
    directive = kShellCompDirectiveNoFileComp;
    if (out.size() == 1 && out[0].ends_with("=")) directive = kShellCompDirectiveNoSpace;
    // A command that parses its own flags goes on to its completion function, which can add flags
    // that the framework does not know.
    if (!cmd.disable_flag_parsing) {
      result.completions.directive = directive;
      return result;
    }
  } else if (!fc.flag) {
    // A command-local flag already given means the sub-command words are past.
    bool local_flag_given = false;
    // Persistent flags do not count as local ones, since the sub-commands accept them too: after
    // "app --profile work" the sub-commands are still offered.
    FlagSet& own_persistent = cmd.PersistentFlags();
    cmd.LocalFlags().VisitAll([&](Flag& f) {
      if (f.changed && !own_persistent.Lookup(f.name)) local_flag_given = true;
    });
    if (final_args.empty() && !local_flag_given) {
      bool any_word = false;
      std::vector<std::string> aliases;
      for (Command* sub : cmd.Commands()) {
        // The help command does not count as available in listings, so it is let in by name.
        if (!sub->IsAvailableCommand() && sub != cmd.HelpCommand()) continue;
        // Set as soon as one sub-command could stand here, even if none fits the typed text, so
        // the shell does not fall back to file names.
        directive = kShellCompDirectiveNoFileComp;
        if (StartsWith(sub->Name(), to_complete)) {
          out.push_back(WithDescription(sub->Name(), sub->short_help));
          any_word = true;
        }
        // Kept apart until all sub-commands are seen. With "list" and its alias "ls", typing "l"
        // offers only "list", while "ls" fits no full name and offers the alias.
        for (const auto& a : sub->aliases) {
          if (StartsWith(a, to_complete)) aliases.push_back(WithDescription(a, sub->short_help));
        }
      }
      // Short forms ("sftj") are offered only when no full word fits what is typed.
      if (!any_word && !to_complete.empty()) out.insert(out.end(), aliases.begin(), aliases.end());
    }
    // Offered next to the arguments: an empty typed word shows the required flags still missing.
    std::vector<std::string> required = RequiredFlagCompletions(cmd, to_complete);
    out.insert(out.end(), required.begin(), required.end());
    // A fixed list takes the place of the completion function, which is not called when there is
    // one. The list serves the first argument only; later ones get no values from it.
    if (!cmd.valid_args.empty()) {
      if (final_args.empty()) {
        std::size_t before = out.size();
        for (const auto& v : cmd.valid_args) {
          if (StartsWith(v, to_complete)) out.push_back(v);
        }
        if (out.size() > before || !out.empty()) directive = kShellCompDirectiveNoFileComp;
      }
      result.completions.directive = directive;
      return result;
    }
  }

  CompletionFunc fn = fc.flag ? fc.flag->completion : cmd.valid_args_function;
  if (fn) {
    // The function gets the typed text and its candidates are added unfiltered, so matching the
    // prefix is its own job.
    Completions more = fn(cmd, final_args, to_complete);
    out.insert(out.end(), more.candidates.begin(), more.candidates.end());
    // The function's directive replaces the one worked out so far.
    directive = more.directive;
  }
  result.completions.directive = directive;
  return result;
}

namespace {

// The registered name wins unless it is unset or returns an empty string; then the root's own name
// is used.
std::string ScriptName(Command& root) {
  if (ProgramName()) {
    std::string n = ProgramName()();
    if (!n.empty()) return n;
  }
  return root.Name();
}

// Only the nearest persistent hook runs, so setting this one keeps the root's hooks from running,
// and possibly printing, around a completion command.
tlerror::Result<void> NoHook(Command&, const std::vector<std::string>&) { return {}; }

Completions NoFiles(Command&, const std::vector<std::string>&, std::string_view) {
  return {{}, kShellCompDirectiveNoFileComp};
}

// Builds the command that the shell calls. Its alias selects output without descriptions, so one
// body serves both.
std::unique_ptr<Command> NewRequestCmd() {
  auto cmd = NewCommand(std::string(kShellCompRequestCmd) + " [command-line]",
                        "Give the completion candidates of a command line");
  cmd->aliases = {kShellCompNoDescRequestCmd};
  cmd->hidden = true;
  // The arguments are another command's line, so flags such as "--output" must arrive as plain
  // words and not be parsed here.
  cmd->disable_flag_parsing = true;
  // The word being typed is always passed, even when it is empty.
  cmd->args = MinimumNArgs(1);
  cmd->persistent_pre_run = NoHook;
  cmd->persistent_post_run = NoHook;
  cmd->run = [](Command& self, const std::vector<std::string>& args) -> tlerror::Result<void> {
    CompletionRequestResult r = GetCompletions(self.Root(), args);
    const bool descriptions = self.CalledAs() != kShellCompNoDescRequestCmd;
    std::ostream& out = self.OutOrStdout();
    std::ostream& err = self.ErrOrStderr();
    // Errors go to standard error only, and the run still succeeds, so standard output holds
    // nothing but candidates and the directive.
    if (r.err) err << "[Error] " << r.err->text() << "\n";
    for (const auto& c : r.completions.candidates) {
      std::string_view line = c;
      // One candidate must take one line, so a description is cut at its first line break. Without
      // descriptions, "get" followed by a tab and its text becomes just "get".
      line = line.substr(0, line.find('\n'));
      if (!descriptions) line = line.substr(0, line.find('\t'));
      out << Trim(line) << "\n";
    }
    // Comes last and starts with a colon, which sets it apart from the candidates: ":4" turns file
    // names off.
    out << ":" << r.completions.directive << "\n";
    out.flush();
    err << "Completion ended with directive: " << DirectiveString(r.completions.directive) << "\n";
    return {};
  };
  return cmd;
}

// Makes one shell's command around gen, which gets the program name and whether descriptions are
// wanted.
std::unique_ptr<Command> NewShellCmd(Command& root, std::string shell, std::string short_help,
                                     std::string long_help, std::string (*gen)(std::string_view, bool)) {
  auto cmd = NewCommand(shell, std::move(short_help));
  cmd->long_help = std::move(long_help);
  cmd->args = NoArgs;
  cmd->valid_args_function = NoFiles;
  // Points at the flag's value inside the command's own flag set. The body reads it at run time,
  // after parsing, and lives in the same command.
  bool* no_desc = cmd->Flags().Bool("no-descriptions", "", false, "disable completion descriptions");
  Command* r = &root;
  cmd->run = [r, gen, no_desc](Command& self, const std::vector<std::string>&) -> tlerror::Result<void> {
    // The name is asked for again at run time, so the script can carry a later name than the help
    // texts, which were fixed when the command was built.
    self.OutOrStdout() << gen(ScriptName(*r), !*no_desc);
    return {};
  };
  return cmd;
}

// Groups the shell commands. It has no body, so calling it alone prints its help. The empty hooks
// set here also serve the shell commands below, which set none.
std::unique_ptr<Command> NewCompletionCmd(Command& root) {
  const std::string name = ScriptName(root);
  auto cmd = NewCommand(kCompletionCmd, "Print a shell completion script");
  cmd->long_help = "Print the script that lets bash, zsh, fish or PowerShell complete " + name +
                   " command lines.\nSee the help of each shell's command for how to load it.";
  cmd->hidden = true;
  cmd->args = NoArgs;
  cmd->valid_args_function = NoFiles;
  cmd->persistent_pre_run = NoHook;
  cmd->persistent_post_run = NoHook;
  cmd->AddCommand(NewShellCmd(root, "bash", "Print the completion script for bash",
                              "Print the completion script for bash. It needs bash 4.4 or later; the "
                              "bash-completion package is used when it is loaded.\n\nFor this shell only:\n\n"
                              "    source <(" +
                                  name +
                                  " completion bash)\n\nFor every new shell:\n\n"
                                  "    " +
                                  name + " completion bash > ~/.local/share/bash-completion/completions/" +
                                  name + "\n",
                              GenBashCompletion));
  cmd->AddCommand(NewShellCmd(root, "zsh", "Print the completion script for zsh",
                              "Print the completion script for zsh. Completion must be enabled "
                              "(autoload -U compinit; compinit).\n\nFor this shell only:\n\n"
                              "    source <(" +
                                  name +
                                  " completion zsh)\n\nFor every new shell, write it "
                                  "as _" +
                                  name +
                                  " into a directory of $fpath:\n\n"
                                  "    " +
                                  name + " completion zsh > \"${fpath[1]}/_" + name + "\"\n",
                              GenZshCompletion));
  cmd->AddCommand(NewShellCmd(root, "fish", "Print the completion script for fish",
                              "Print the completion script for fish.\n\nFor this shell only:\n\n"
                              "    " +
                                  name +
                                  " completion fish | source\n\nFor every new shell:\n\n"
                                  "    " +
                                  name + " completion fish > ~/.config/fish/completions/" + name + ".fish\n",
                              GenFishCompletion));
  cmd->AddCommand(NewShellCmd(root, "powershell", "Print the completion script for PowerShell",
                              "Print the completion script for PowerShell.\n\nFor this shell only:\n\n"
                              "    " +
                                  name +
                                  " completion powershell | Out-String | Invoke-Expression\n\n"
                                  "For every new shell, add that line to your PowerShell profile.\n",
                              GenPowerShellCompletion));
  return cmd;
}

// Compares names only; an alias equal to word does not count.
bool HasChild(Command& root, std::string_view word) {
  for (Command* c : root.Commands()) {
    if (c->Name() == word) return true;
  }
  return false;
}

// Exists for the side effect of its initializer, which registers the installer before main starts;
// the value is not read.
const bool kInstalled = [] {
  SetCompletionInstaller(InstallCompletion);
  return true;
}();

}  // namespace

void SetCompletionProgramName(std::function<std::string()> name) { ProgramName() = std::move(name); }

// May be called again on the same root: each addition is made only if it is not there yet. A root
// without sub-commands is left alone, since adding one would turn a plain command into a group.
void InstallCompletion(Command& root, const std::vector<std::string>& args) {
  if (!root.HasSubCommands()) return;
  if (Command* help = root.HelpCommand(); help && !help->valid_args_function) {
    // "help dep<TAB>": the words of the commands, as far as those typed lead.
    help->valid_args_function = [](Command& self, const std::vector<std::string>& typed,
                                   std::string_view word) {
      Completions c{{}, kShellCompDirectiveNoFileComp};
      Command::FindResult found = self.Root().Find(typed);
      // Words left over mean that something typed names no command, so there is nothing to offer.
      // For "help widget g" the lookup ends at widget with no words left, and "get" is offered.
      if (!found.cmd || found.err || !found.args.empty()) return c;
      for (Command* sub : found.cmd->Commands()) {
        if (sub->IsAvailableCommand() && StartsWith(sub->Name(), word)) {
          c.candidates.push_back(WithDescription(sub->Name(), sub->short_help));
        }
      }
      return c;
    };
  }
  if (!HasChild(root, kCompletionCmd)) root.AddCommand(NewCompletionCmd(root));
  // The request command joins the tree only when the line starts with it, so on ordinary runs it
  // is not among the root's commands.
  if (!args.empty() && (args[0] == kShellCompRequestCmd || args[0] == kShellCompNoDescRequestCmd) &&
      !HasChild(root, kShellCompRequestCmd)) {
    root.AddCommand(NewRequestCmd());
  }
}

}  // namespace cli
