/*
 * Holds a tree of commands and runs the one that a list of words selects. ExecuteE works from the
 * root: it adds the help command, calls the completion installer if one is set, lets Find walk
 * down the tree, and hands the remaining words to ExecuteParsed, which parses flags, validates and
 * calls the hooks around run. Parents own their children, and children point back through parent_,
 * which is how paths, inherited flags, hooks and output streams are found. Usage and help texts
 * are built from the same tree and flag sets.
 */
#include "pkg/cli/command.h"

#include <algorithm>
#include <iostream>
#include <set>

#include "pkg/term/quote.h"

namespace cli {

namespace {

constexpr int kMinUsagePadding = 25;
constexpr int kMinCommandPathPadding = 11;
constexpr int kMinNamePadding = 11;

CompletionInstaller& Installer() {
  static CompletionInstaller installer;
  return installer;
}

int Len(std::string_view s) { return static_cast<int>(s.size()); }

std::string Rpad(const std::string& s, int padding) {
  int n = static_cast<int>(term::RuneCount(s));
  if (n >= padding) return s;
  return s + std::string(static_cast<std::size_t>(padding - n), ' ');
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string TrimRight(std::string s) {
  while (!s.empty() && IsSpace(s.back())) s.pop_back();
  return s;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) { return ToLower(a) == ToLower(b); }

// Edit distance ignoring case, in two rows so a long word costs no more memory.
int Levenshtein(std::string_view s0, std::string_view t0) {
  std::string s = ToLower(s0), t = ToLower(t0);
  std::vector<int> prev(t.size() + 1), cur(t.size() + 1);
  for (std::size_t j = 0; j <= t.size(); j++) prev[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= s.size(); i++) {
    cur[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= t.size(); j++) {
      if (s[i - 1] == t[j - 1]) {
        cur[j] = prev[j - 1];
      } else {
        cur[j] = std::min({prev[j], cur[j - 1], prev[j - 1]}) + 1;
      }
    }
    // The finished row becomes prev for the next round, so the result is read from prev. With s
    // empty no round runs and the starting row gives the answer, t.size().
    std::swap(prev, cur);
  }
  return prev[t.size()];
}

// True when the flag may stand without a value. An unknown name gives false, so callers take the
// next word as its value.
bool HasNoOptDefVal(std::string_view name, FlagSet& fs) {
  Flag* f = fs.Lookup(name);
  return f && !f->no_opt_def_val.empty();
}

bool ShortHasNoOptDefVal(std::string_view name, FlagSet& fs) {
  if (name.empty()) return false;
  Flag* f = fs.ShorthandLookup(name.substr(0, 1));
  return f && !f->no_opt_def_val.empty();
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The words of a command line that are not flags or flag values, as far as the
// flags of `flags` tell; a flag it does not know is taken to have a value.
std::vector<std::string> StripFlags(std::vector<std::string> args, FlagSet& flags) {
  std::vector<std::string> commands;
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string s = args[i++];
    bool has_eq = s.find('=') != std::string::npos;
    // This test has to come first: "--" would otherwise be judged as a long flag with an empty
    // name.
    if (s == "--") break;
    bool long_with_value = StartsWith(s, "--") && !has_eq && !HasNoOptDefVal(std::string_view(s).substr(2), flags);
    bool short_with_value = StartsWith(s, "-") && !has_eq && s.size() == 2 &&
                            !ShortHasNoOptDefVal(std::string_view(s).substr(1), flags);
    if (long_with_value || short_with_value) {
      // With one word or none left, that word can only be the flag's value. For {--out, f, run},
      // where --out takes a value, two words remain after --out, so f is skipped and run is kept;
      // for {--out, f} the loop ends with no command.
      if (args.size() - i <= 1) break;
      i++;
      continue;
    }
    if (!s.empty() && !StartsWith(s, "-")) commands.push_back(s);
  }
  return commands;
}

// "[`a` `b`]": the argument list as the help command names an unknown topic.
std::string QuoteList(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); i++) {
    if (i > 0) out += ' ';
    out += term::QuoteBackquoted(args[i]);
  }
  return out + "]";
}

std::string JoinSorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); i++) {
    if (i > 0) out += ' ';
    out += names[i];
  }
  return out + "]";
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t b = 0;
  while (true) {
    std::size_t e = s.find(sep, b);
    out.push_back(s.substr(b, e == std::string::npos ? std::string::npos : e - b));
    if (e == std::string::npos) break;
    b = e + 1;
  }
  return out;
}

std::string Join(const std::vector<std::string>& v, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); i++) {
    if (i > 0) out += sep;
    out += v[i];
  }
  return out;
}

}  // namespace

void SetCompletionInstaller(CompletionInstaller installer) { Installer() = std::move(installer); }

std::unique_ptr<Command> NewCommand(std::string use, std::string short_help) {
  return std::make_unique<Command>(std::move(use), std::move(short_help));
}

Command::Command() = default;
Command::Command(std::string u, std::string s) : use(std::move(u)), short_help(std::move(s)) {}
Command::~Command() = default;

// ---- Tree ----

Command& Command::AddCommand(std::unique_ptr<Command> cmd) {
  if (cmd.get() == this) Panic("Command can't be a child of itself");
  // The parent link must be in place before CommandPath is called below, since that method climbs
  // through parent_.
  cmd->parent_ = this;
  max_use_len_ = std::max(max_use_len_, Len(cmd->use));
  max_path_len_ = std::max(max_path_len_, Len(cmd->CommandPath()));
  max_name_len_ = std::max(max_name_len_, Len(cmd->Name()));
  Command& ref = *cmd;
  children_.push_back(std::move(cmd));
  sorted_valid_ = false;
  return ref;
}

// Detaches a direct child and gives its ownership to the caller, or returns null if cmd is not a
// child. The width maxima cannot be lowered from the removed child alone, so they are measured
// again over those that remain. help_command_ is cleared so that it does not point at a command
// the tree no longer owns.
std::unique_ptr<Command> Command::RemoveCommand(Command* cmd) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == cmd; });
  if (it == children_.end()) return nullptr;
  std::unique_ptr<Command> out = std::move(*it);
  children_.erase(it);
  out->parent_ = nullptr;
  if (help_command_ == cmd) help_command_ = nullptr;
  sorted_valid_ = false;
  max_use_len_ = max_path_len_ = max_name_len_ = 0;
  for (const auto& c : children_) {
    max_use_len_ = std::max(max_use_len_, Len(c->use));
    max_path_len_ = std::max(max_path_len_, Len(c->CommandPath()));
    max_name_len_ = std::max(max_name_len_, Len(c->Name()));
  }
  return out;
}

// Sorts children_ itself by name and caches raw pointers in sorted_, so the first call after a
// change also alters the order in which FindNext tries the children. Equal names keep their
// relative order. The returned reference is to the cache, which the next rebuild overwrites.
const std::vector<Command*>& Command::Commands() {
  if (!sorted_valid_) {
    std::stable_sort(children_.begin(), children_.end(),
                     [](const auto& a, const auto& b) { return a->Name() < b->Name(); });
    sorted_.clear();
    for (const auto& c : children_) sorted_.push_back(c.get());
    sorted_valid_ = true;
  }
  return sorted_;
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_) c = c->parent_;
  return *c;
}

const Command& Command::Root() const {
  const Command* c = this;
  while (c->parent_) c = c->parent_;
  return *c;
}

void Command::VisitParents(const std::function<void(Command&)>& fn) {
  for (Command* p = parent_; p; p = p->parent_) fn(*p);
}

// The first word of use: "help [command]" gives "help". Without a space, find returns npos and the
// whole string is the name.
std::string Command::Name() const { return use.substr(0, use.find(' ')); }

std::string Command::DisplayName() const {
  auto it = annotations.find(kDisplayNameAnnotation);
  if (it != annotations.end()) return it->second;
  return Name();
}

// Builds the path from the root down by recursion: "app", "auth" and "login" give "app auth
// login". The display name annotation affects just the root's part; commands below it appear under
// Name().
std::string Command::CommandPath() const {
  if (parent_) return parent_->CommandPath() + " " + Name();
  return DisplayName();
}

bool Command::HasAlias(std::string_view word) const {
  return std::find(aliases.begin(), aliases.end(), word) != aliases.end();
}

std::string Command::NameAndAliases() const {
  std::vector<std::string> all{Name()};
  all.insert(all.end(), aliases.begin(), aliases.end());
  return Join(all, ", ");
}

std::string Command::CalledAs() const { return called_as_; }

std::string Command::UseLine() {
  std::string line = parent_ ? parent_->CommandPath() + " " + use : use;
  if (disable_flags_in_use_line) return line;
  if (HasAvailableFlags() && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

bool Command::IsHelpCommand() const { return parent_ && parent_->help_command_ == this; }

// Decides what usage lists and suggestions offer. It recurses through HasAvailableSubCommands, so
// a group that cannot run itself is available when at least one child is, and drops out when all
// its children are hidden or deprecated.
bool Command::IsAvailableCommand() const {
  if (!deprecated.empty() || hidden) return false;
  if (IsHelpCommand()) return false;
  return Runnable() || HasAvailableSubCommands();
}

bool Command::IsAdditionalHelpTopicCommand() const {
  if (Runnable() || !deprecated.empty() || hidden) return false;
  // A leaf that cannot run passes the empty loop and is a help topic. A group qualifies when all
  // its children do, so one runnable, hidden or deprecated child rules it out.
  for (const auto& sub : children_) {
    if (!sub->IsAdditionalHelpTopicCommand()) return false;
  }
  return true;
}

bool Command::HasAvailableSubCommands() const {
  return std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->IsAvailableCommand(); });
}

bool Command::HasHelpSubCommands() const {
  return std::any_of(children_.begin(), children_.end(),
                     [](const auto& c) { return c->IsAdditionalHelpTopicCommand(); });
}

// The width lives on the parent so that siblings line up. With a longest sibling name of 14 bytes
// the column is 14; with 6, or without a parent, it is 11.
int Command::NamePadding() const {
  if (!parent_ || kMinNamePadding > parent_->max_name_len_) return kMinNamePadding;
  return parent_->max_name_len_;
}

int Command::CommandPathPadding() const {
  if (!parent_ || kMinCommandPathPadding > parent_->max_path_len_) return kMinCommandPathPadding;
  return parent_->max_path_len_;
}

int Command::UsagePadding() const {
  if (!parent_ || kMinUsagePadding > parent_->max_use_len_) return kMinUsagePadding;
  return parent_->max_use_len_;
}

// ---- Flags ----

FlagSet& Command::Flags() {
  if (!flags_) flags_ = std::make_unique<FlagSet>(DisplayName());
  return *flags_;
}

FlagSet& Command::PersistentFlags() {
  if (!pflags_) pflags_ = std::make_unique<FlagSet>(DisplayName());
  return *pflags_;
}

// Collects the persistent flags of the ancestors, nearest first. The set is kept between calls and
// added to each time, so flags a parent gained since the last call are picked up.
void Command::UpdateParentsPflags() {
  if (!parents_pflags_) {
    parents_pflags_ = std::make_unique<FlagSet>(DisplayName());
    parents_pflags_->sort_flags = false;
  }
  VisitParents([&](Command& p) { parents_pflags_->AddFlagSet(p.PersistentFlags()); });
}

// Brings the command's persistent flags and those of its parents into Flags(). Code that must
// recognise inherited flags calls this first; without it StripFlags would not know such a flag and
// would take the word after it for its value.
void Command::MergePersistentFlags() {
  UpdateParentsPflags();
  Flags().AddFlagSet(PersistentFlags());
  Flags().AddFlagSet(*parents_pflags_);
}

FlagSet& Command::LocalFlags() {
  MergePersistentFlags();
  if (!lflags_) lflags_ = std::make_unique<FlagSet>(DisplayName());
  lflags_->sort_flags = Flags().sort_flags;
  // Compares flag objects rather than names: a flag of this command that bears the same name as a
  // parent's is a different object and so stays local.
  auto add_to_local = [&](const std::shared_ptr<cli::Flag>& f) {
    // Inherited flags are not local unless this command shadows them.
    if (!lflags_->Lookup(f->name) && f.get() != parents_pflags_->Lookup(f->name)) lflags_->AddFlag(f);
  };
  for (const auto& f : Flags().Flags()) add_to_local(f);
  for (const auto& f : PersistentFlags().Flags()) add_to_local(f);
  return *lflags_;
}

FlagSet& Command::InheritedFlags() {
  MergePersistentFlags();
  if (!iflags_) iflags_ = std::make_unique<FlagSet>(DisplayName());
  FlagSet& local = LocalFlags();
  for (const auto& f : parents_pflags_->Flags()) {
    if (!iflags_->Lookup(f->name) && !local.Lookup(f->name)) iflags_->AddFlag(f);
  }
  return *iflags_;
}

cli::Flag* Command::Flag(std::string_view name) {
  if (cli::Flag* f = Flags().Lookup(name)) return f;
  if (cli::Flag* f = PersistentFlags().Lookup(name)) return f;
  UpdateParentsPflags();
  return parents_pflags_->Lookup(name);
}

bool Command::HasAvailableFlags() { return Flags().HasAvailableFlags(); }
bool Command::HasAvailableLocalFlags() { return LocalFlags().HasAvailableFlags(); }
bool Command::HasAvailableInheritedFlags() { return InheritedFlags().HasAvailableFlags(); }
bool Command::HasAvailablePersistentFlags() { return PersistentFlags().HasAvailableFlags(); }

tlerror::Result<void> Command::MarkFlagRequired(std::string_view name) {
  if (Flags().Lookup(name)) return Flags().SetAnnotation(name, kRequiredFlagAnnotation, {"true"});
  if (PersistentFlags().Lookup(name)) return PersistentFlags().SetAnnotation(name, kRequiredFlagAnnotation, {"true"});
  return tlerror::Failf("no such flag -{}", name);
}

tlerror::Result<void> Command::MarkPersistentFlagRequired(std::string_view name) {
  return PersistentFlags().SetAnnotation(name, kRequiredFlagAnnotation, {"true"});
}

tlerror::Result<void> Command::MarkFlagHidden(std::string_view name) {
  if (Flags().Lookup(name)) return Flags().MarkHidden(name);
  return PersistentFlags().MarkHidden(name);
}

// Stores the group on each member as one space-joined string, which ValidateFlagGroups splits
// again, so flag names must not contain spaces. Marking json and yaml adds "json yaml" to both.
// Merging first lets a group include inherited flags, and appending lets a flag belong to several
// groups. An unknown name panics.
void Command::MarkGroup(const std::vector<std::string>& names, const std::string& annotation) {
  MergePersistentFlags();
  std::string group = Join(names, " ");
  for (const auto& n : names) {
    cli::Flag* f = Flags().Lookup(n);
    if (!f) {
      const char* what = annotation == kMutuallyExclusiveAnnotation ? "in a mutually exclusive flag group"
                         : annotation == kOneRequiredAnnotation     ? "in a one-required flag group"
                                                                    : "required in a flag group";
      Panic(fmt::format("Failed to find flag {} and mark it as being {}", term::Quote(n), what));
    }
    f->annotations[annotation].push_back(group);
  }
}

void Command::MarkFlagsMutuallyExclusive(const std::vector<std::string>& names) {
  MarkGroup(names, kMutuallyExclusiveAnnotation);
}
void Command::MarkFlagsRequiredTogether(const std::vector<std::string>& names) {
  MarkGroup(names, kRequiredTogetherAnnotation);
}
void Command::MarkFlagsOneRequired(const std::vector<std::string>& names) { MarkGroup(names, kOneRequiredAnnotation); }

tlerror::Result<void> Command::RegisterFlagCompletionFunc(std::string_view name, CompletionFunc fn) {
  cli::Flag* f = Flag(name);
  if (!f) return tlerror::Failf("RegisterFlagCompletionFunc: flag '{}' does not exist", name);
  if (f->completion) return tlerror::Failf("RegisterFlagCompletionFunc: flag '{}' already registered", name);
  f->completion = std::move(fn);
  return {};
}

CompletionFunc Command::GetFlagCompletionFunc(std::string_view name) {
  cli::Flag* f = Flag(name);
  return f ? f->completion : CompletionFunc();
}

// Can be called repeatedly: once a flag named help exists, own or inherited, nothing is added. The
// merge comes before the lookup so that an inherited one is seen.
void Command::InitDefaultHelpFlag() {
  MergePersistentFlags();
  if (!Flags().Lookup("help")) {
    std::string name = DisplayName();
    Flags().Bool("help", "h", false, "help for " + (name.empty() ? std::string("this command") : name));
    (void)Flags().SetAnnotation("help", "cobra_annotation_flag_set_by_cobra", {"true"});
  }
}

// An existing help command is taken out and added again. RemoveCommand clears help_command_, so
// the pointer has to be set once more at the end; IsHelpCommand depends on it. A command without
// subcommands gets no help command.
void Command::InitDefaultHelpCmd() {
  if (!HasSubCommands()) return;
  std::unique_ptr<Command> help;
  if (help_command_) {
    help = RemoveCommand(help_command_);
  } else {
    help = std::make_unique<Command>("help [command]", "Help about any command");
    help->long_help = "Help provides help for any command in the application.\nSimply type " + DisplayName() +
                      " help [path to command] for full details.";
    help->run = [](Command& c, const std::vector<std::string>& args) -> tlerror::Result<void> {
      Command& root = c.Root();
      FindResult found = root.Find(args);
      if (!found.cmd || found.err) {
        c.ErrOrStderr() << "Unknown help topic " << QuoteList(args) << "\n";
        root.Usage();
      } else {
        found.cmd->InitDefaultHelpFlag();
        found.cmd->Help();
      }
      return {};
    };
  }
  Command* raw = help.get();
  AddCommand(std::move(help));
  help_command_ = raw;
}

// ---- Finding the command ----

Command* Command::FindNext(std::string_view next) {
  for (const auto& c : children_) {
    if (c->Name() == next || c->HasAlias(next)) {
      c->called_as_ = std::string(next);
      return c.get();
    }
  }
  return nullptr;
}

// Removes the command word that Find just matched and keeps the rest in order. Flags are judged as
// in StripFlags, so a flag value equal to the word is passed over: with x "run" and --out taking a
// value, {--out, run, run, a} becomes {--out, run, a}. If the two rules drifted apart, the wrong
// word could be removed.
std::vector<std::string> Command::ArgsMinusFirstX(const std::vector<std::string>& args, std::string_view x) {
  if (args.empty()) return args;
  MergePersistentFlags();
  FlagSet& flags = Flags();
  for (std::size_t pos = 0; pos < args.size(); pos++) {
    const std::string& s = args[pos];
    bool has_eq = s.find('=') != std::string::npos;
    if (s == "--") break;
    bool long_with_value = StartsWith(s, "--") && !has_eq && !HasNoOptDefVal(std::string_view(s).substr(2), flags);
    bool short_with_value = StartsWith(s, "-") && !has_eq && s.size() == 2 &&
                            !ShortHasNoOptDefVal(std::string_view(s).substr(1), flags);
    if (long_with_value || short_with_value) {
      pos++;
      continue;
    }
    if (!StartsWith(s, "-") && s == x) {
      std::vector<std::string> ret(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(pos));
      ret.insert(ret.end(), args.begin() + static_cast<std::ptrdiff_t>(pos) + 1, args.end());
      return ret;
    }
  }
  return args;
}

// Goes down one level per round and leaves flags among the words, so the chosen command can parse
// them. {auth, --host, h, login}, with --host taking a value, first matches auth and leaves
// {--host, h, login}, then matches login and leaves {--host, h}. The walk stops when the next word
// names no child. cmd is set even beside an err.
Command::FindResult Command::Find(const std::vector<std::string>& args) {
  Command* c = this;
  std::vector<std::string> inner = args;
  while (true) {
    if (inner.empty()) break;
    c->MergePersistentFlags();
    std::vector<std::string> words = StripFlags(inner, c->Flags());
    if (words.empty()) break;
    Command* next = c->FindNext(words[0]);
    if (!next) break;
    inner = c->ArgsMinusFirstX(inner, words[0]);
    c = next;
  }
  FindResult result{c, inner, std::nullopt};
  if (!c->args && c->HasSubCommands() && !c->HasParent()) {
    // A group at the root: an unknown word is an error (below the root it is
    // taken as an argument and the group shows its help).
    c->MergePersistentFlags();
    std::vector<std::string> words = inner.empty() ? inner : StripFlags(inner, c->Flags());
    if (!words.empty()) {
      result.err = tlerror::Error(fmt::format("unknown command {} for {}{}", term::Quote(words[0]),
                                              term::Quote(c->CommandPath()), c->FindSuggestions(words[0])));
    }
  }
  return result;
}

std::vector<std::string> Command::SuggestionsFor(std::string_view typed) {
  std::vector<std::string> out;
  for (const auto& c : children_) {
    if (!c->IsAvailableCommand()) continue;
    std::string name = c->Name();
    // Either test is enough. With a limit of 2, "st" is 4 edits away from "status" yet matches as
    // a prefix, while "sttaus" is no prefix but only 2 edits away.
    bool by_distance = Levenshtein(typed, name) <= suggestions_minimum_distance;
    bool by_prefix = StartsWith(ToLower(name), ToLower(typed));
    if (by_distance || by_prefix) out.push_back(name);
    for (const auto& s : c->suggest_for) {
      if (EqualFold(typed, s)) out.push_back(name);
    }
  }
  return out;
}

// Returns text ready to append to an error, or an empty string when there is nothing to offer. A
// distance of zero or less is replaced by 2 and stored, which is why the method is not const.
std::string Command::FindSuggestions(std::string_view arg) {
  if (disable_suggestions) return "";
  if (suggestions_minimum_distance <= 0) suggestions_minimum_distance = 2;
  std::vector<std::string> s = SuggestionsFor(arg);
  if (s.empty()) return "";
  std::string out = "\n\nDid you mean this?\n";
  for (const auto& x : s) out += "\t" + x + "\n";
  return out;
}

// ---- Running ----

tlerror::Result<void> Command::ParseFlags(const std::vector<std::string>& args) {
  // With flag parsing off the words stay raw for run to interpret, and the later required-flag and
  // group checks are skipped as well.
  if (disable_flag_parsing) return {};
  MergePersistentFlags();
  FlagSet& flags = Flags();
  flags.ClearNotices();
  auto r = flags.Parse(args);
  if (r && !flags.Notices().empty()) ErrOrStderr() << flags.Notices();
  return r;
}

tlerror::Result<void> Command::ValidateArgs(const std::vector<std::string>& a) const {
  if (!args) return ArbitraryArgs(*this, a);
  return args(*this, a);
}

tlerror::Result<void> Command::ValidateRequiredFlags() {
  if (disable_flag_parsing) return {};
  std::vector<std::string> missing;
  Flags().VisitAll([&](cli::Flag& f) {
    auto it = f.annotations.find(kRequiredFlagAnnotation);
    if (it == f.annotations.end() || it->second.empty()) return;
    if (it->second[0] == "true" && !f.changed) missing.push_back(f.name);
  });
  // The separator closes and reopens the quotes, so host and port come out as "host", "port".
  if (!missing.empty()) return tlerror::Failf("required flag(s) \"{}\" not set", Join(missing, "\", \""));
  return {};
}

// Gathers the state of the groups first and judges afterwards, because a group's state is complete
// only once all flags have been visited. Status maps a group to its flags and whether each was
// set; the ordered maps make the choice of the first reported group repeatable.
tlerror::Result<void> Command::ValidateFlagGroups() {
  if (disable_flag_parsing) return {};
  FlagSet& flags = Flags();
  using Status = std::map<std::string, std::map<std::string, bool>>;
  Status together, one, exclusive;
  auto process = [&](cli::Flag& f, const char* annotation, Status& status) {
    auto it = f.annotations.find(annotation);
    if (it == f.annotations.end()) return;
    for (const auto& group : it->second) {
      if (!status.count(group)) {
        std::vector<std::string> names = Split(group, ' ');
        bool all = std::all_of(names.begin(), names.end(), [&](const auto& n) { return flags.Lookup(n); });
        // A group with a member this command does not have is ignored, as can happen when a
        // parent's persistent flag was grouped with a flag of another subcommand.
        if (!all) continue;
        for (const auto& n : names) status[group][n] = false;
      }
      status[group][f.name] = f.changed;
    }
  };
  flags.VisitAll([&](cli::Flag& f) {
    process(f, kRequiredTogetherAnnotation, together);
    process(f, kOneRequiredAnnotation, one);
    process(f, kMutuallyExclusiveAnnotation, exclusive);
  });
  for (const auto& [group, st] : together) {
    std::vector<std::string> unset;
    for (const auto& [n, set] : st) {
      if (!set) unset.push_back(n);
    }
    // All set or none set passes. With the group "pass user" and just user set, the error names
    // [pass].
    if (unset.size() == st.size() || unset.empty()) continue;
    return tlerror::Failf("if any flags in the group [{}] are set they must all be set; missing {}", group,
                          JoinSorted(unset));
  }
  for (const auto& [group, st] : one) {
    bool any = std::any_of(st.begin(), st.end(), [](const auto& kv) { return kv.second; });
    if (!any) return tlerror::Failf("at least one of the flags in the group [{}] is required", group);
  }
  for (const auto& [group, st] : exclusive) {
    std::vector<std::string> set;
    for (const auto& [n, s] : st) {
      if (s) set.push_back(n);
    }
    if (set.size() <= 1) continue;
    return tlerror::Failf("if any flags in the group [{}] are set none of the others can be; {} were all set", group,
                          JoinSorted(set));
  }
  return {};
}

// Runs one command in a fixed order: flags, help, arguments, pre hooks, flag rules, run, post
// hooks. The first error ends the sequence, so a failing run skips the post hooks. Success with
// help_requested true means that run was not called and the caller is to print help.
tlerror::Result<void> Command::ExecuteParsed(const std::vector<std::string>& a, bool& help_requested) {
  help_requested = false;
  if (!deprecated.empty()) {
    ErrOrStderr() << "Command " << term::Quote(Name()) << " is deprecated, " << deprecated << "\n";
  }
  InitDefaultHelpFlag();
  if (auto r = ParseFlags(a); !r) {
    if (r.error().text() == "pflag: help requested") {
      help_requested = true;
      return {};
    }
    return r;
  }
  if (auto h = Flags().GetBool("help"); h && *h) {
    help_requested = true;
    return {};
  }
  if (!Runnable()) {
    help_requested = true;
    return {};
  }
  std::vector<std::string> args_wo_flags = disable_flag_parsing ? a : Flags().Args();
  if (auto r = ValidateArgs(args_wo_flags); !r) return r;
  // The help command prints help, so like any help request it runs no hooks.
  const bool hooks = !IsHelpCommand();
  if (hooks) {
    // Climbs from this command and stops at the nearest hook, so a child's persistent hook
    // replaces that of its parent. The hook still receives the command being run, not the one that
    // defines it.
    for (Command* p = this; p; p = p->parent_) {
      if (p->persistent_pre_run) {
        if (auto r = p->persistent_pre_run(*this, args_wo_flags); !r) return r;
        break;
      }
    }
  }
  if (pre_run) {
    if (auto r = pre_run(*this, args_wo_flags); !r) return r;
  }
  // These checks come after the pre hooks, so those hooks run even if a required flag is missing.
  if (auto r = ValidateRequiredFlags(); !r) return r;
  if (auto r = ValidateFlagGroups(); !r) return r;
  if (auto r = run(*this, args_wo_flags); !r) return r;
  if (post_run) {
    if (auto r = post_run(*this, args_wo_flags); !r) return r;
  }
  if (hooks) {
    for (Command* p = this; p; p = p->parent_) {
      if (p->persistent_post_run) {
        if (auto r = p->persistent_post_run(*this, args_wo_flags); !r) return r;
        break;
      }
    }
  }
  return {};
}

// A call on a subcommand is passed to the root, because streams and word lookup belong to the
// whole tree. An error is printed unless silenced and then returned; a help request counts as
// success.
tlerror::Result<void> Command::ExecuteE(const std::vector<std::string>& args, IO io) {
  if (parent_) return Root().ExecuteE(args, io);
  io_.emplace(io);
  // Clears io_ on every return path, so after the run output falls back to the standard streams.
  struct Reset {
    std::optional<IO>& io;
    ~Reset() { io.reset(); }
  } reset{io_};

  // Both steps can add commands, so they have to come before Find.
  InitDefaultHelpCmd();
  if (Installer()) Installer()(*this, args);

  FindResult found = Find(args);
  Command* cmd = found.cmd ? found.cmd : this;
  if (found.err) {
    if (!cmd->silence_errors) {
      ErrOrStderr() << "Error: " << found.err->text() << "\n";
      ErrOrStderr() << "Run '" << cmd->CommandPath() << " --help' for usage.\n";
    }
    return std::unexpected(*found.err);
  }
  if (cmd->called_as_.empty()) cmd->called_as_ = cmd->Name();

  bool help_requested = false;
  auto r = cmd->ExecuteParsed(found.args, help_requested);
  if (help_requested) {
    cmd->Help();
    return {};
  }
  if (!r) {
    if (!cmd->silence_errors && !silence_errors) ErrOrStderr() << "Error: " << r.error().text() << "\n";
    if (!cmd->silence_usage && !silence_usage) ErrOrStderr() << cmd->UsageString() << "\n";
  }
  return r;
}

int Command::Execute(const std::vector<std::string>& args, IO io) { return ExecuteE(args, io) ? 0 : 1; }

// ---- Output ----

const IO* Command::RunIO() const {
  // The streams are stored on the root alone, so commands anywhere in the tree share them. Null
  // means no run is in progress.
  const Command& root = Root();
  return root.io_ ? &*root.io_ : nullptr;
}

std::ostream& Command::OutOrStdout() {
  const IO* io = RunIO();
  return io ? io->out : std::cout;
}

std::ostream& Command::ErrOrStderr() {
  const IO* io = RunIO();
  return io ? io->err : std::cerr;
}

std::istream& Command::InOrStdin() {
  const IO* io = RunIO();
  return io ? io->in : std::cin;
}

std::string Command::UsageString() {
  MergePersistentFlags();
  std::string out = "Usage:";
  if (Runnable()) out += "\n  " + UseLine();
  const bool subs = HasAvailableSubCommands();
  if (subs) out += "\n  " + CommandPath() + " [command]";
  if (!aliases.empty()) out += "\n\nAliases:\n  " + NameAndAliases();
  if (HasExample()) out += "\n\nExamples:\n" + example;
  if (subs) {
    out += "\n\nAvailable Commands:";
    for (Command* c : Commands()) {
      // IsAvailableCommand leaves out the help command, so it is let in by name.
      if (c->IsAvailableCommand() || c->Name() == "help") {
        out += "\n  " + Rpad(c->Name(), c->NamePadding()) + " " + c->short_help;
      }
    }
  }
  if (HasAvailableLocalFlags()) out += "\n\nFlags:\n" + TrimRight(LocalFlags().FlagUsages());
  if (HasAvailableInheritedFlags()) out += "\n\nGlobal Flags:\n" + TrimRight(InheritedFlags().FlagUsages());
  if (HasHelpSubCommands()) {
    out += "\n\nAdditional help topics:";
    for (Command* c : Commands()) {
      if (c->IsAdditionalHelpTopicCommand()) {
        out += "\n  " + Rpad(c->CommandPath(), c->CommandPathPadding()) + " " + c->short_help;
      }
    }
  }
  if (subs) out += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  out += "\n";
  return out;
}

std::string Command::HelpString() {
  MergePersistentFlags();
  std::string out;
  const std::string& text = !long_help.empty() ? long_help : short_help;
  if (!text.empty()) out += TrimRight(text) + "\n\n";
  // A help topic that has neither run nor children gets its text alone, with no usage block.
  if (Runnable() || HasSubCommands()) out += UsageString();
  return out;
}

// The nearest help_func_ from this command upward takes over and is given the command asked about.
// Without one the page goes to the output stream, whereas Usage writes to the error stream.
void Command::Help() {
  for (Command* c = this; c; c = c->parent_) {
    if (c->help_func_) {
      c->help_func_(*this, {});
      return;
    }
  }
  OutOrStdout() << HelpString();
}

void Command::Usage() { ErrOrStderr() << UsageString(); }

}  // namespace cli
