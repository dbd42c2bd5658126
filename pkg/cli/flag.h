#pragma once
// Flags and flag sets. A Flag is a shared object: several commands may hold the same
// flag, and whichever of them parses it, the value lands in the one variable behind
// it and Changed is seen by all.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "control_plane/pkg/tlerror/tlerror.h"
#include "pkg/cli/value.h"

namespace cli {

class Command;

// Completion directives, as bits (the shell side of completion reads the number).
using ShellCompDirective = int;
inline constexpr ShellCompDirective kShellCompDirectiveDefault = 0;
inline constexpr ShellCompDirective kShellCompDirectiveError = 1;
inline constexpr ShellCompDirective kShellCompDirectiveNoSpace = 2;
inline constexpr ShellCompDirective kShellCompDirectiveNoFileComp = 4;
inline constexpr ShellCompDirective kShellCompDirectiveFilterFileExt = 8;
inline constexpr ShellCompDirective kShellCompDirectiveFilterDirs = 16;
inline constexpr ShellCompDirective kShellCompDirectiveKeepOrder = 32;

struct Completions {
  std::vector<std::string> candidates;
  ShellCompDirective directive = kShellCompDirectiveDefault;
};

// Candidates for a positional argument or a flag value: the command being
// completed, the positional arguments already typed, the word being typed.
using CompletionFunc =
    std::function<Completions(Command& cmd, const std::vector<std::string>& args, std::string_view to_complete)>;

struct Flag {
  std::string name;       // without the leading "--"
  std::string shorthand;  // one character or empty
  std::string usage;      // help text; a `word` in back quotes names the value in help
  std::shared_ptr<Value> value;
  std::string def_value;       // the value's String() when the flag was defined
  bool changed = false;        // set by the command line (or Set)
  std::string no_opt_def_val;  // value of a bare --flag ("true" for switches)
  std::string deprecated;      // non-empty: deprecated with this note, and hidden
  std::string shorthand_deprecated;
  bool hidden = false;
  std::map<std::string, std::vector<std::string>> annotations;
  CompletionFunc completion;  // completion of the flag's value, if any
};

class FlagSet {
 public:
  explicit FlagSet(std::string name = "");
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  const std::string& name() const { return name_; }

  // Definitions. Each creates a flag in this set; the plain forms own the variable
  // and return a pointer to it, the Var forms write to the caller's variable.
  // shorthand is one letter or empty.
  std::string* String(std::string name, std::string shorthand, std::string def, std::string usage);
  void StringVar(std::string* target, std::string name, std::string shorthand, std::string def, std::string usage);
  bool* Bool(std::string name, std::string shorthand, bool def, std::string usage);
  void BoolVar(bool* target, std::string name, std::string shorthand, bool def, std::string usage);
  int32_t* Int32(std::string name, std::string shorthand, int32_t def, std::string usage);
  void Int32Var(int32_t* target, std::string name, std::string shorthand, int32_t def, std::string usage);
  // Type "int" in help, 32 bits wide here.
  int32_t* Int(std::string name, std::string shorthand, int32_t def, std::string usage);
  void IntVar(int32_t* target, std::string name, std::string shorthand, int32_t def, std::string usage);
  int64_t* Int64(std::string name, std::string shorthand, int64_t def, std::string usage);
  void Int64Var(int64_t* target, std::string name, std::string shorthand, int64_t def, std::string usage);
  uint32_t* Uint32(std::string name, std::string shorthand, uint32_t def, std::string usage);
  void Uint32Var(uint32_t* target, std::string name, std::string shorthand, uint32_t def, std::string usage);
  uint64_t* Uint64(std::string name, std::string shorthand, uint64_t def, std::string usage);
  void Uint64Var(uint64_t* target, std::string name, std::string shorthand, uint64_t def, std::string usage);
  double* Float64(std::string name, std::string shorthand, double def, std::string usage);
  void Float64Var(double* target, std::string name, std::string shorthand, double def, std::string usage);
  float* Float32(std::string name, std::string shorthand, float def, std::string usage);
  void Float32Var(float* target, std::string name, std::string shorthand, float def, std::string usage);
  std::chrono::nanoseconds* Duration(std::string name, std::string shorthand, std::chrono::nanoseconds def,
                                     std::string usage);
  void DurationVar(std::chrono::nanoseconds* target, std::string name, std::string shorthand,
                   std::chrono::nanoseconds def, std::string usage);
  std::vector<std::string>* StringSlice(std::string name, std::string shorthand, std::vector<std::string> def,
                                        std::string usage);
  void StringSliceVar(std::vector<std::string>* target, std::string name, std::string shorthand,
                      std::vector<std::string> def, std::string usage);
  std::vector<std::string>* StringArray(std::string name, std::string shorthand, std::vector<std::string> def,
                                        std::string usage);
  void StringArrayVar(std::vector<std::string>* target, std::string name, std::string shorthand,
                      std::vector<std::string> def, std::string usage);
  std::map<std::string, std::string>* StringToString(std::string name, std::string shorthand,
                                                     std::map<std::string, std::string> def, std::string usage);
  void StringToStringVar(std::map<std::string, std::string>* target, std::string name, std::string shorthand,
                         std::map<std::string, std::string> def, std::string usage);
  // A custom value. The value must outlive the set (the Var form borrows it).
  Flag* Var(Value& value, std::string name, std::string shorthand, std::string usage);
  Flag* Var(std::shared_ptr<Value> value, std::string name, std::string shorthand, std::string usage);

  // Adds an existing flag object (shared, not copied). Adding a second flag of the
  // same name or shorthand is a programming error and ends the process.
  Flag* AddFlag(std::shared_ptr<Flag> flag);
  // Adds every flag of other that this set does not have by name.
  void AddFlagSet(const FlagSet& other);

  Flag* Lookup(std::string_view name) const;
  std::shared_ptr<Flag> LookupShared(std::string_view name) const;
  Flag* ShorthandLookup(std::string_view shorthand) const;
  // Whether the flag was set on the command line; false for an unknown name.
  bool Changed(std::string_view name) const;

  // Every flag, sorted by name unless sort_flags is off (then in order of addition).
  void VisitAll(const std::function<void(Flag&)>& fn) const;
  // The flags that were set, in the same order.
  void Visit(const std::function<void(Flag&)>& fn) const;
  std::vector<std::shared_ptr<Flag>> Flags() const;  // same order as VisitAll
  bool HasFlags() const { return !flags_.empty(); }
  // Whether any flag is not hidden.
  bool HasAvailableFlags() const;

  // The help listing: one line per visible flag, "  -o, --output string   usage".
  std::string FlagUsages() const;

  // Parses a command line. Flags may be mixed with positional arguments (unless
  // interspersed is off); "--" ends the flags.
  tlerror::Result<void> Parse(const std::vector<std::string>& args);
  bool Parsed() const { return parsed_; }
  // Positional arguments of the last Parse.
  const std::vector<std::string>& Args() const { return args_; }
  // Number of positional arguments before "--", or -1 without "--".
  int ArgsLenAtDash() const { return args_len_at_dash_; }
  // Deprecation notices gathered while parsing ("Flag --x has been deprecated, ...").
  const std::string& Notices() const { return notices_; }
  void ClearNotices() { notices_.clear(); }

  // Sets a flag as the command line would (marks it changed).
  tlerror::Result<void> Set(std::string_view name, std::string_view value);

  tlerror::Result<void> MarkHidden(std::string_view name);
  tlerror::Result<void> MarkDeprecated(std::string_view name, std::string note);
  tlerror::Result<void> MarkShorthandDeprecated(std::string_view name, std::string note);
  tlerror::Result<void> SetAnnotation(std::string_view name, const std::string& key,
                                      std::vector<std::string> values);

  // Typed reads, for code that has only the name.
  tlerror::Result<std::string> GetString(std::string_view name) const;
  tlerror::Result<bool> GetBool(std::string_view name) const;
  tlerror::Result<int32_t> GetInt32(std::string_view name) const;
  tlerror::Result<int64_t> GetInt64(std::string_view name) const;
  tlerror::Result<double> GetFloat64(std::string_view name) const;
  tlerror::Result<std::chrono::nanoseconds> GetDuration(std::string_view name) const;
  tlerror::Result<std::vector<std::string>> GetStringSlice(std::string_view name) const;
  tlerror::Result<std::map<std::string, std::string>> GetStringToString(std::string_view name) const;

  bool sort_flags = true;
  bool interspersed = true;

 private:
  Flag* Define(std::shared_ptr<Value> value, std::string name, std::string shorthand, std::string usage);
  Flag* FindFlag(std::string_view name, std::string_view type) const;
  tlerror::Result<void> SetFlag(Flag& flag, std::string_view value);
  tlerror::Result<std::vector<std::string>> ParseLongArg(const std::string& s, std::vector<std::string> args);
  tlerror::Result<std::vector<std::string>> ParseShortArg(const std::string& s, std::vector<std::string> args);

  std::string name_;
  std::vector<std::shared_ptr<Flag>> flags_;  // order of addition
  std::map<std::string, std::shared_ptr<Flag>, std::less<>> by_name_;
  std::map<std::string, std::shared_ptr<Flag>, std::less<>> by_shorthand_;
  std::vector<std::string> args_;
  int args_len_at_dash_ = -1;
  bool parsed_ = false;
  std::string notices_;
  std::vector<std::shared_ptr<void>> owned_;  // variables owned by the plain forms
};

// Ends the process with a programming-error message (status 2), as a failed
// invariant of the command tree is not something a user can mend.
[[noreturn]] void Panic(const std::string& message);

}  // namespace cli
