#pragma once
// Shell completion. The scripts that the hidden `completion` command prints call the
// program back with the hidden request command:
//
//   tessctl __complete dpo-job get ""      (__completeNoDesc: the same without descriptions)
//
// whose words are the command line up to the cursor, the last one the word being
// typed (empty right after a blank). It prints one candidate per line ("word" or
// "word<TAB>description"), then ":<directive>" (the ShellCompDirective bits), and a
// note for people on standard error. The candidates come from the sub-command words
// (an alias when no word fits the typed prefix), the flag names, valid_args, and the
// completion functions of the command (valid_args_function) and of the flag whose
// value is being typed. Those functions may return candidates that do not fit the
// typed prefix; the shell side narrows them.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control_plane/pkg/tlerror/tlerror.h"
#include "pkg/cli/command.h"

namespace cli {

inline constexpr char kShellCompRequestCmd[] = "__complete";
inline constexpr char kShellCompNoDescRequestCmd[] = "__completeNoDesc";
inline constexpr char kCompletionCmd[] = "completion";

struct CompletionRequestResult {
  Command* cmd = nullptr;  // the command being completed, when one was found
  Completions completions;
  std::optional<tlerror::Error> err;  // told on standard error; candidates may still exist
};

// The candidates for a command line. `args` are the words after the program name,
// the last being the word being typed; empty means one empty word.
CompletionRequestResult GetCompletions(Command& root, std::vector<std::string> args);

// "ShellCompDirectiveNoSpace, ShellCompDirectiveNoFileComp"; "ShellCompDirectiveDefault" for 0.
std::string DirectiveString(ShellCompDirective directive);

// The scripts. `name` is the program word they complete and call back.
std::string GenBashCompletion(std::string_view name, bool descriptions);
std::string GenZshCompletion(std::string_view name, bool descriptions);
std::string GenFishCompletion(std::string_view name, bool descriptions);
std::string GenPowerShellCompletion(std::string_view name, bool descriptions);

// The word the scripts are generated for; unset, the root's name. The executable of
// another edition is called by another name than its root command.
void SetCompletionProgramName(std::function<std::string()> name);

// Adds the hidden `completion` command to a root with sub-commands, and the request
// command when the command line asks for it. Neither runs the root's pre-run or
// post-run: completing a word needs no session. Installed as the framework's
// completion installer at start-up.
void InstallCompletion(Command& root, const std::vector<std::string>& args);

}  // namespace cli
