/*
 * Keeps a set of named command-line flags, each tying a variable to a Value that reads and prints
 * it as text. The definition methods build a Value and go through Define to AddFlag, which files
 * one shared Flag object in the ordered list and in the maps by name and by shorthand. Parse takes
 * tokens from the front of the command line and hands those with a dash to ParseLongArg or
 * ParseShortArg; both end in SetFlag, which writes the variable and marks the flag changed. The
 * typed getters and FlagUsages then read the same objects back. Flags must be defined before
 * Parse, since an unknown name is an error there.
 */
#include "pkg/cli/flag.h"

#include <algorithm>
#include <iostream>

#include "pkg/term/exit.h"
#include "pkg/term/quote.h"

namespace cli {

namespace {

// A non-owning handle for values that the caller keeps.
std::shared_ptr<Value> Borrow(Value& v) { return std::shared_ptr<Value>(&v, [](Value*) {}); }

// The value's name in help: a `word` in back quotes in the usage, else by type.
std::pair<std::string, std::string> UnquoteUsage(const Flag& flag) {
  // Returns the placeholder and the usage text with its back quotes removed. "write to `file` now"
  // gives "file" and "write to file now".
  const std::string& usage = flag.usage;
  std::size_t a = usage.find('`');
  if (a != std::string::npos) {
    // A single back quote without a partner is left in the text, and the name then comes from the
    // type below.
    std::size_t b = usage.find('`', a + 1);
    if (b != std::string::npos) {
      std::string name = usage.substr(a + 1, b - a - 1);
      std::string rest = usage.substr(0, a) + name + usage.substr(b + 1);
      return {name, rest};
    }
  }
  std::string name = flag.value->Type();
  // An empty name makes FlagUsages print no placeholder, which suits switches. Type names that
  // this chain does not list are shown as they are.
  if (name == "bool") name = "";
  else if (name == "float64") name = "float";
  else if (name == "int64") name = "int";
  else if (name == "uint64") name = "uint";
  else if (name == "stringSlice") name = "strings";
  else if (name == "intSlice") name = "ints";
  else if (name == "uintSlice") name = "uints";
  else if (name == "boolSlice") name = "bools";
  return {name, usage};
}

// Decides whether help leaves out the "(default ...)" part. The typed checks compare def_value,
// the text saved at definition, so parsing a new value does not change their answer.
bool DefaultIsZeroValue(const Flag& flag) {
  const Value* v = flag.value.get();
  const std::string& d = flag.def_value;
  if (v->IsBoolFlag()) return d == "false";
  // Both spellings of a zero duration count, with and without the unit.
  if (dynamic_cast<const DurationValue*>(v)) return d == "0" || d == "0s";
  if (dynamic_cast<const IntValue<int32_t>*>(v) || dynamic_cast<const IntValue<int64_t>*>(v) ||
      dynamic_cast<const IntValue<uint32_t>*>(v) || dynamic_cast<const IntValue<uint64_t>*>(v) ||
      dynamic_cast<const Float64Value*>(v) || dynamic_cast<const Float32Value*>(v))
    return d == "0";
  if (dynamic_cast<const StringValue*>(v)) return d.empty();
  if (dynamic_cast<const StringSliceValue*>(v) || dynamic_cast<const StringArrayValue*>(v)) return d == "[]";
  // Types not matched above are judged by the value's current text, against the usual spellings of
  // nothing.
  std::string s = v->String();
  return s == "false" || s == "<nil>" || s.empty() || s == "0";
}

}  // namespace

// Declared [[noreturn]], and AddFlag relies on that: its checks simply go on to the next statement
// after calling this, with no return of their own.
void Panic(const std::string& message) {
  std::cerr << "panic: " << message << "\n";
  term::Exit(2);
}

FlagSet::FlagSet(std::string name) : name_(std::move(name)) {}

// The common path of all definitions. It fills in a new Flag and registers it, so a repeated name
// or shorthand ends the process in AddFlag.
Flag* FlagSet::Define(std::shared_ptr<Value> value, std::string name, std::string shorthand, std::string usage) {
  auto f = std::make_shared<Flag>();
  f->name = std::move(name);
  f->shorthand = std::move(shorthand);
  f->usage = std::move(usage);
  // Saved as text now, before any parse can change the variable, so that help can still show the
  // original default later.
  f->def_value = value->String();
  // A bare "--flag" then means true. It also means that the parser does not take the next token as
  // the value: "--flag false" sets true and leaves "false" as a separate token.
  if (value->IsBoolFlag()) f->no_opt_def_val = "true";
  // Moved last, because the two statements above still read through the pointer.
  f->value = std::move(value);
  return AddFlag(std::move(f));
}

// Allocates a value-initialised T and ties its life to the set. The returned address stays valid
// while the set lives: growth of the vector moves the shared pointers, not the objects they point
// to. A flag shared with another set still writes to this variable, so the set that defined it
// must live as long as the flag is used.
template <typename T>
static T* Own(std::vector<std::shared_ptr<void>>& owned) {
  auto p = std::make_shared<T>();
  // shared_ptr<void> forgets the type but keeps the deleter made for T, so variables of different
  // types can share one vector and are still destroyed correctly.
  owned.push_back(p);
  return p.get();
}

// The pattern for the plain forms below: allocate the variable in owned_, let the matching Var
// form register it, and return the pointer. The caller must not delete it.
std::string* FlagSet::String(std::string name, std::string shorthand, std::string def, std::string usage) {
  auto* t = Own<std::string>(owned_);
  StringVar(t, std::move(name), std::move(shorthand), std::move(def), std::move(usage));
  return t;
}
// The pattern for the Var forms: wrap the caller's variable in a Value of the right type and
// define it. The set does not own the target, which must outlive any use of the flag.
void FlagSet::StringVar(std::string* target, std::string name, std::string shorthand, std::string def,
                        std::string usage) {
  Define(std::make_shared<StringValue>(target, std::move(def)), std::move(name), std::move(shorthand),
         std::move(usage));
}
bool* FlagSet::Bool(std::string name, std::string shorthand, bool def, std::string usage) {
  auto* t = Own<bool>(owned_);
  BoolVar(t, std::move(name), std::move(shorthand), def, std::move(usage));
  return t;
}
void FlagSet::BoolVar(bool* target, std::string name, std::string shorthand, bool def, std::string usage) {
  Define(std::make_shared<BoolValue>(target, def), std::move(name), std::move(shorthand), std::move(usage));
}
int32_t* FlagSet::Int32(std::string name, std::string shorthand, int32_t def, std::string usage) {
  auto* t = Own<int32_t>(owned_);
  Int32Var(t, std::move(name), std::move(shorthand), def, std::move(usage));
  return t;
}
void FlagSet::Int32Var(int32_t* target, std::string name, std::string shorthand, int32_t def, std::string usage) {
  Define(std::make_shared<IntValue<int32_t>>(target, def, "int32"), std::move(name), std::move(shorthand),
         std::move(usage));
}
// Uses the same IntValue<int32_t> class as Int32 and differs in the type label alone, so GetInt32
// reads flags of both kinds.
int32_t* FlagSet::Int(std::string name, std::string shorthand, int32_t def, std::string usage) {
  auto* t = Own<int32_t>(owned_);
  IntVar(t, std::move(name), std::move(shorthand), def, std::move(usage));
  return t;
}
void FlagSet::IntVar(int32_t* target, std::string name, std::string shorthand, int32_t def, std::string usage) {
  Define(std::make_shared<IntValue<int32_t>>(target, def, "int"), std::move(name), std::move(shorthand),
         std::move(usage));
}
int64_t* FlagSet::Int64(std::string name, std::string shorthand, int64_t def, std::string usage) {
  auto* t = Own<int64_t>(owned_);
  Int64Var(t, std::move(name), std::move(shorthand), def, std::move(usage));
  return t;
}
void FlagSet::Int64Var(int64_t* target, std::string name, std::string shorthand, int64_t def, std::string usage) {
  Define(std::make_shared<IntValue<int64_t>>(target, def, "int64"), std::move(name), std::move(shorthand),
         std::move(usage));
}
uint32_t* FlagSet::Uint32(std::string name, std::string shorthand, uint32_t def, std::string usage) {
  auto* t = Own<uint32_t>(owned_);
  Uint32Var(t, std::move(name), std::move(shorthand), def, std::move(usage));
  return t;
}
void FlagSet::Uint32Var(uint32_t* target, std::string name, std::string shorthand, uint32_t def,
                        std::string usage) {
  Define(std::make_shared<IntValue<uint32_t>>(target, def, "uint32"), std::move(name), std::move(shorthand),
         std::move(usage));
}
uint64_t* FlagSet::Uint64(std::string name, std::string shorthand, uint64_t def, std::string usage) {
  auto* t = Own<uint64_t>(owned_);
  Uint64Var(t, std::move(name), std::move(shorthand), def, std::move(usage));
  return t;
}
void FlagSet::Uint64Var(uint64_t* target, std::string name, std::string shorthand, uint64_t def,
                        std::string usage) {
  Define(std::make_shared<IntValue<uint64_t>>(target, def, "uint64"), std::move(name), std::move(shorthand),
         std::move(usage));
}
double* FlagSet::Float64(std::string name, std::string shorthand, double def, std::string usage) {
  auto* t = Own<double>(owned_);
  Float64Var(t, std::move(name), std::move(shorthand), def, std::move(usage));
  return t;
}
void FlagSet::Float64Var(double* target, std::string name, std::string shorthand, double def, std::string usage) {
  Define(std::make_shared<Float64Value>(target, def), std::move(name), std::move(shorthand), std::move(usage));
}
float* FlagSet::Float32(std::string name, std::string shorthand, float def, std::string usage) {
  auto* t = Own<float>(owned_);
  Float32Var(t, std::move(name), std::move(shorthand), def, std::move(usage));
  return t;
}
void FlagSet::Float32Var(float* target, std::string name, std::string shorthand, float def, std::string usage) {
  Define(std::make_shared<Float32Value>(target, def), std::move(name), std::move(shorthand), std::move(usage));
}
std::chrono::nanoseconds* FlagSet::Duration(std::string name, std::string shorthand, std::chrono::nanoseconds def,
                                            std::string usage) {
  auto* t = Own<std::chrono::nanoseconds>(owned_);
  DurationVar(t, std::move(name), std::move(shorthand), def, std::move(usage));
  return t;
}
void FlagSet::DurationVar(std::chrono::nanoseconds* target, std::string name, std::string shorthand,
                          std::chrono::nanoseconds def, std::string usage) {
  Define(std::make_shared<DurationValue>(target, def), std::move(name), std::move(shorthand), std::move(usage));
}
std::vector<std::string>* FlagSet::StringSlice(std::string name, std::string shorthand,
                                               std::vector<std::string> def, std::string usage) {
  auto* t = Own<std::vector<std::string>>(owned_);
  StringSliceVar(t, std::move(name), std::move(shorthand), std::move(def), std::move(usage));
  return t;
}
void FlagSet::StringSliceVar(std::vector<std::string>* target, std::string name, std::string shorthand,
                             std::vector<std::string> def, std::string usage) {
  Define(std::make_shared<StringSliceValue>(target, std::move(def)), std::move(name), std::move(shorthand),
         std::move(usage));
}
// Has the same target type as StringSlice; the choice of Value class is the sole difference
// between the two.
std::vector<std::string>* FlagSet::StringArray(std::string name, std::string shorthand,
                                               std::vector<std::string> def, std::string usage) {
  auto* t = Own<std::vector<std::string>>(owned_);
  StringArrayVar(t, std::move(name), std::move(shorthand), std::move(def), std::move(usage));
  return t;
}
void FlagSet::StringArrayVar(std::vector<std::string>* target, std::string name, std::string shorthand,
                             std::vector<std::string> def, std::string usage) {
  Define(std::make_shared<StringArrayValue>(target, std::move(def)), std::move(name), std::move(shorthand),
         std::move(usage));
}
std::map<std::string, std::string>* FlagSet::StringToString(std::string name, std::string shorthand,
                                                            std::map<std::string, std::string> def,
                                                            std::string usage) {
  auto* t = Own<std::map<std::string, std::string>>(owned_);
  StringToStringVar(t, std::move(name), std::move(shorthand), std::move(def), std::move(usage));
  return t;
}
void FlagSet::StringToStringVar(std::map<std::string, std::string>* target, std::string name,
                                std::string shorthand, std::map<std::string, std::string> def, std::string usage) {
  Define(std::make_shared<StringToStringValue>(target, std::move(def)), std::move(name), std::move(shorthand),
         std::move(usage));
}
Flag* FlagSet::Var(Value& value, std::string name, std::string shorthand, std::string usage) {
  return Define(Borrow(value), std::move(name), std::move(shorthand), std::move(usage));
}
// The flag shares ownership here, so the caller may drop its own pointer after the call.
Flag* FlagSet::Var(std::shared_ptr<Value> value, std::string name, std::string shorthand, std::string usage) {
  return Define(std::move(value), std::move(name), std::move(shorthand), std::move(usage));
}

// Registers the flag in all three containers, which must stay in step: flags_ gives the order of
// addition, the maps give lookup. The map keys are copies of name and shorthand, so changing those
// fields afterwards would not be seen by the lookups. The returned pointer is borrowed from the
// shared object.
Flag* FlagSet::AddFlag(std::shared_ptr<Flag> flag) {
  if (by_name_.count(flag->name)) {
    std::string msg = fmt::format("{} flag redefined: {}", name_, flag->name);
    Panic(msg);
  }
  if (!flag->shorthand.empty()) {
    // The size is in bytes, so one non-ASCII letter in UTF-8 is refused too. ParseShortArg depends
    // on this, as it walks a group byte by byte.
    if (flag->shorthand.size() > 1) {
      Panic(fmt::format("{} shorthand is more than one ASCII character", term::Quote(flag->shorthand)));
    }
    auto it = by_shorthand_.find(flag->shorthand);
    if (it != by_shorthand_.end()) {
      Panic(fmt::format("unable to redefine {} shorthand in {} flagset: it's already used for {} flag",
                        term::QuoteRune(static_cast<unsigned char>(flag->shorthand[0])), term::Quote(name_),
                        term::Quote(it->second->name)));
    }
    by_shorthand_[flag->shorthand] = flag;
  }
  by_name_[flag->name] = flag;
  flags_.push_back(flag);
  return flag.get();
}

void FlagSet::AddFlagSet(const FlagSet& other) {
  for (const auto& f : other.flags_) {
    // A flag with a known name is skipped quietly, and this set's own flag wins. A new name with a
    // shorthand already in use here still reaches AddFlag and ends the process: "output" with "o"
    // here and "owner" with "o" in the other set do not go together.
    if (!Lookup(f->name)) AddFlag(f);
  }
}

Flag* FlagSet::Lookup(std::string_view name) const {
  // The map compares with std::less<>, so a string_view can be searched for without building a
  // std::string.
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second.get();
}

// For callers that must keep the flag alive independently of this set, or add it to another one.
std::shared_ptr<Flag> FlagSet::LookupShared(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

Flag* FlagSet::ShorthandLookup(std::string_view shorthand) const {
  if (shorthand.empty()) return nullptr;
  // Looks at the first character alone, so "vx" finds the flag for "v".
  auto it = by_shorthand_.find(shorthand.substr(0, 1));
  return it == by_shorthand_.end() ? nullptr : it->second.get();
}

bool FlagSet::Changed(std::string_view name) const {
  Flag* f = Lookup(name);
  return f && f->changed;
}

// Returns a snapshot of shared pointers. The sorted order costs no sort, because by_name_ is an
// ordered map and is already walked by name.
std::vector<std::shared_ptr<Flag>> FlagSet::Flags() const {
  if (!sort_flags) return flags_;
  std::vector<std::shared_ptr<Flag>> out;
  out.reserve(by_name_.size());
  for (const auto& [name, f] : by_name_) out.push_back(f);
  return out;
}

void FlagSet::VisitAll(const std::function<void(Flag&)>& fn) const {
  // Runs over the snapshot from Flags(), so a callback that adds a flag does not disturb the loop;
  // the new flag is not visited in this round.
  for (const auto& f : Flags()) fn(*f);
}

void FlagSet::Visit(const std::function<void(Flag&)>& fn) const {
  for (const auto& f : Flags()) {
    if (f->changed) fn(*f);
  }
}

bool FlagSet::HasAvailableFlags() const {
  // Flags marked through MarkDeprecated are hidden as well and so do not count. An empty set gives
  // false.
  return std::any_of(flags_.begin(), flags_.end(), [](const auto& f) { return !f->hidden; });
}

// Works in two passes, because the usage column depends on the longest left part. The first pass
// builds each line with a NUL between the left part and the usage and records the greatest width;
// the second replaces the NUL with padding.
std::string FlagSet::FlagUsages() const {
  std::vector<std::string> lines;
  std::size_t maxlen = 0;
  VisitAll([&](Flag& flag) {
    if (flag.hidden) return;
    std::string line;
    // A deprecated shorthand is not advertised. The six spaces in the other branch are as wide as
    // "  -o, ", which keeps the long names in one column.
    if (!flag.shorthand.empty() && flag.shorthand_deprecated.empty()) {
      line = fmt::format("  -{}, --{}", flag.shorthand, flag.name);
    } else {
      line = fmt::format("      --{}", flag.name);
    }
    auto [varname, usage] = UnquoteUsage(flag);
    if (!varname.empty()) line += " " + varname;
    // Brackets show the value used when the flag is given without one. A string flag "color" with
    // "auto" reads --color string[="auto"]. For bool and count the usual "true" and "+1" are left
    // out as they tell the reader nothing new.
    if (!flag.no_opt_def_val.empty()) {
      std::string type = flag.value->Type();
      if (type == "string") {
        line += fmt::format("[=\"{}\"]", flag.no_opt_def_val);
      } else if (type == "bool") {
        if (flag.no_opt_def_val != "true") line += fmt::format("[={}]", flag.no_opt_def_val);
      } else if (type == "count") {
        if (flag.no_opt_def_val != "+1") line += fmt::format("[={}]", flag.no_opt_def_val);
      } else {
        line += fmt::format("[={}]", flag.no_opt_def_val);
      }
    }
    line += '\0';
    // Measured after the NUL and before the usage is added, so maxlen is the longest left part
    // plus one.
    maxlen = std::max(maxlen, line.size());
    line += usage;
    if (!DefaultIsZeroValue(flag)) {
      if (flag.value->Type() == "string") {
        line += fmt::format(" (default {})", term::Quote(flag.def_value));
      } else {
        line += fmt::format(" (default {})", flag.def_value);
      }
    }
    if (!flag.deprecated.empty()) line += fmt::format(" (DEPRECATED: {})", flag.deprecated);
    lines.push_back(std::move(line));
  });
  std::string out;
  for (const auto& line : lines) {
    std::size_t sidx = line.find('\0');
    std::string usage = line.substr(sidx + 1);
    // Continuation lines of a usage line up under its first line.
    std::string indent(maxlen + 2, ' ');
    std::string wrapped;
    for (char c : usage) {
      wrapped += c;
      if (c == '\n') wrapped += indent;
    }
    out += line.substr(0, sidx);
    out += ' ';
    // Fills each left part up to the same width. With a longest left part of 20, maxlen is 21;
    // that line gets 20 + 1 + 1 + 1 and a left part of 10 gets 10 + 1 + 11 + 1, so both usages
    // start after 23 characters. That is maxlen + 2, the same as the indent above.
    out += std::string(maxlen - sidx, ' ');
    out += ' ';
    out += wrapped;
    out += '\n';
  }
  return out;
}

// The single point where text becomes a flag's value, shared by Set and both argument parsers. If
// the Value refuses the text, the error is returned before the changed mark and the notice are
// touched.
tlerror::Result<void> FlagSet::SetFlag(Flag& flag, std::string_view value) {
  if (auto r = flag.value->Set(value); !r) {
    // Names the flag as help does, as "-o, --output" or, without a usable shorthand, "--output".
    std::string flag_name = !flag.shorthand.empty() && flag.shorthand_deprecated.empty()
                                ? fmt::format("-{}, --{}", flag.shorthand, flag.name)
                                : fmt::format("--{}", flag.name);
    return tlerror::Failf("invalid argument {} for {} flag: {}", term::Quote(value), term::Quote(flag_name),
                          r.error().text());
  }
  flag.changed = true;
  if (!flag.deprecated.empty()) {
    // Adds one line for each successful use, so a flag given twice gives two notices. They pile up
    // over several parses until ClearNotices.
    notices_ += fmt::format("Flag --{} has been deprecated, {}\n", flag.name, flag.deprecated);
  }
  return {};
}

tlerror::Result<void> FlagSet::Set(std::string_view name, std::string_view value) {
  Flag* f = Lookup(name);
  if (!f) return tlerror::Failf("no such flag -{}", name);
  return SetFlag(*f, value);
}

// Handles one token that starts with "--" and has more after it. It receives the tokens that
// follow and returns those left over, which are one fewer if the value was taken from them.
tlerror::Result<std::vector<std::string>> FlagSet::ParseLongArg(const std::string& s, std::vector<std::string> a) {
  std::string name = s.substr(2);
  // Refuses forms such as "---x" and "--=x", which have no proper name.
  if (name.empty() || name[0] == '-' || name[0] == '=') return tlerror::Failf("bad flag syntax: {}", s);
  // Splits at the first '=' only, so "--set=a=b" gives the name "set" and the value "a=b".
  std::size_t eq = name.find('=');
  // Kept apart from the value itself: "--name=" sets an empty string, while "--name" looks for its
  // value elsewhere.
  bool has_value = eq != std::string::npos;
  std::string value = has_value ? name.substr(eq + 1) : "";
  if (has_value) name = name.substr(0, eq);
  Flag* flag = Lookup(name);
  if (!flag) {
    // Reached when the set defines no "help" flag of its own; a defined one is handled like any
    // other flag.
    if (name == "help") return tlerror::Fail("pflag: help requested");
    return tlerror::Failf("unknown flag: --{}", name);
  }
  if (!has_value) {
    // Comes before the next token is considered, so a flag with such a value can be given another
    // one through '=' alone.
    if (!flag->no_opt_def_val.empty()) {
      value = flag->no_opt_def_val;
    } else if (!a.empty()) {
      // The next token is taken whatever it looks like: in "--name --other" the value of name is
      // "--other".
      value = a.front();
      a.erase(a.begin());
    } else {
      return tlerror::Failf("flag needs an argument: {}", s);
    }
  }
  if (auto r = SetFlag(*flag, value); !r) return std::unexpected(r.error());
  return a;
}

// Handles one token with a single dash. With v a switch and o a flag that needs a value, "-vofile"
// sets v to "true", goes round again with "ofile" and sets o to "file". The return value is the
// list of tokens still to be parsed.
tlerror::Result<std::vector<std::string>> FlagSet::ParseShortArg(const std::string& s, std::vector<std::string> args) {
  std::vector<std::string> a = args;
  std::string shorthands = s.substr(1);
  // A group of shorthand letters ("-vx"); a letter that takes a value ends the group.
  while (!shorthands.empty()) {
    std::string out_shorts = shorthands.substr(1);
    char c = shorthands[0];
    Flag* flag = ShorthandLookup(std::string(1, c));
    if (!flag) {
      if (c == 'h') return tlerror::Fail("pflag: help requested");
      return tlerror::Failf("unknown shorthand flag: {} in -{}", term::QuoteRune(static_cast<unsigned char>(c)),
                            shorthands);
    }
    std::string value;
    // The form "-o=file". It needs at least one character after the '=', and the rest of the token
    // is the value, so the group ends here.
    if (shorthands.size() > 2 && shorthands[1] == '=') {
      value = shorthands.substr(2);
      out_shorts.clear();
    } else if (!flag->no_opt_def_val.empty()) {
      value = flag->no_opt_def_val;
    } else if (shorthands.size() > 1) {
      value = shorthands.substr(1);
      out_shorts.clear();
    } else if (!args.empty()) {
      // Reached only by the last letter of a group, so the loop ends after it and at most one
      // following token is used up.
      value = args.front();
      a.assign(args.begin() + 1, args.end());
    } else {
      return tlerror::Failf("flag needs an argument: {} in -{}", term::QuoteRune(static_cast<unsigned char>(c)),
                            shorthands);
    }
    // Recorded before the value is set, so this notice stays even if the value is refused. If the
    // flag itself is deprecated too, SetFlag adds a second notice.
    if (!flag->shorthand_deprecated.empty()) {
      notices_ += fmt::format("Flag shorthand -{} has been deprecated, {}\n", flag->shorthand,
                              flag->shorthand_deprecated);
    }
    if (auto r = SetFlag(*flag, value); !r) return std::unexpected(r.error());
    shorthands = out_shorts;
  }
  return a;
}

// Resets the positional arguments and the dash position, but not the flags' values, their changed
// marks or the notices, which carry over from an earlier parse. After an error, the flags set
// before the bad token keep their new values.
tlerror::Result<void> FlagSet::Parse(const std::vector<std::string>& input) {
  parsed_ = true;
  args_.clear();
  args_len_at_dash_ = -1;
  std::vector<std::string> args = input;
  while (!args.empty()) {
    std::string s = args.front();
    args.erase(args.begin());
    // An empty token and a lone "-" count as positional arguments.
    if (s.size() < 2 || s[0] != '-') {
      // The first positional argument ends the flags, and the rest is copied untouched. In "run -v
      // -- x" all four tokens become arguments and the dash position stays -1.
      if (!interspersed) {
        args_.push_back(s);
        args_.insert(args_.end(), args.begin(), args.end());
        return {};
      }
      args_.push_back(s);
      continue;
    }
    tlerror::Result<std::vector<std::string>> rest;
    if (s[1] == '-') {
      if (s.size() == 2) {
        // The "--" itself was already removed from the list and is not stored. For "a -- b" the
        // position is 1 and the arguments are "a" and "b".
        args_len_at_dash_ = static_cast<int>(args_.size());
        args_.insert(args_.end(), args.begin(), args.end());
        break;
      }
      // The remaining tokens are moved into the helper and come back through its result below, so
      // args must not be read in between.
      rest = ParseLongArg(s, std::move(args));
    } else {
      rest = ParseShortArg(s, std::move(args));
    }
    if (!rest) return std::unexpected(rest.error());
    args = std::move(*rest);
  }
  return {};
}

tlerror::Result<void> FlagSet::MarkHidden(std::string_view name) {
  Flag* f = Lookup(name);
  if (!f) return tlerror::Failf("flag {} does not exist", term::Quote(name));
  // The flag still parses as before; it just disappears from the help listing. As the object is
  // shared, this holds for every set that has it.
  f->hidden = true;
  return {};
}

tlerror::Result<void> FlagSet::MarkDeprecated(std::string_view name, std::string note) {
  Flag* f = Lookup(name);
  if (!f) return tlerror::Failf("flag {} does not exist", term::Quote(name));
  // An empty note is refused because an empty string is how a flag that is not deprecated is
  // stored.
  if (note.empty()) return tlerror::Failf("deprecated message for flag {} must be set", term::Quote(name));
  f->deprecated = std::move(note);
  f->hidden = true;
  return {};
}

tlerror::Result<void> FlagSet::MarkShorthandDeprecated(std::string_view name, std::string note) {
  Flag* f = Lookup(name);
  if (!f) return tlerror::Failf("flag {} does not exist", term::Quote(name));
  if (note.empty()) return tlerror::Failf("deprecated message for flag {} must be set", term::Quote(name));
  // Unlike MarkDeprecated, this does not hide the flag: help goes on listing it by its long name
  // alone.
  f->shorthand_deprecated = std::move(note);
  return {};
}

tlerror::Result<void> FlagSet::SetAnnotation(std::string_view name, const std::string& key,
                                             std::vector<std::string> values) {
  Flag* f = Lookup(name);
  if (!f) return tlerror::Failf("no such flag -{}", name);
  // Replaces any values stored earlier under the same key.
  f->annotations[key] = std::move(values);
  return {};
}

Flag* FlagSet::FindFlag(std::string_view name, std::string_view type) const {
  Flag* f = Lookup(name);
  // Compares the type name that the Value reports, not its C++ class, so a custom Value calling
  // itself "string" is found as well.
  if (!f || f->value->Type() != type) return nullptr;
  return f;
}

namespace {
// Tells an unknown name (null flag) from a flag of another type. Returning std::unexpected lets
// getters with different result types share it.
std::unexpected<tlerror::Error> TypeError(std::string_view name, std::string_view type, const Flag* f) {
  if (!f) return tlerror::Failf("flag accessed but not defined: {}", name);
  return tlerror::Failf("trying to get {} value of flag of type {}", type, f->value->Type());
}
}  // namespace

// Goes by type name and returns the value's printed text, while the getters below check the C++
// class and, apart from GetStringSlice, copy the variable itself.
tlerror::Result<std::string> FlagSet::GetString(std::string_view name) const {
  if (auto* f = FindFlag(name, "string")) return f->value->String();
  return TypeError(name, "string", Lookup(name));
}
// Before any parse this gives whatever the variable holds at that moment. A custom Value that
// reports "bool" but is not a BoolValue ends in the type error.
tlerror::Result<bool> FlagSet::GetBool(std::string_view name) const {
  Flag* f = Lookup(name);
  if (f) {
    if (auto* b = dynamic_cast<BoolValue*>(f->value.get())) return *b->target();
  }
  return TypeError(name, "bool", f);
}
tlerror::Result<int32_t> FlagSet::GetInt32(std::string_view name) const {
  Flag* f = Lookup(name);
  if (f) {
    if (auto* v = dynamic_cast<IntValue<int32_t>*>(f->value.get())) return *v->target();
  }
  return TypeError(name, "int32", f);
}
tlerror::Result<int64_t> FlagSet::GetInt64(std::string_view name) const {
  Flag* f = Lookup(name);
  if (f) {
    if (auto* v = dynamic_cast<IntValue<int64_t>*>(f->value.get())) return *v->target();
  }
  return TypeError(name, "int64", f);
}
tlerror::Result<double> FlagSet::GetFloat64(std::string_view name) const {
  Flag* f = Lookup(name);
  if (f) {
    if (auto* v = dynamic_cast<Float64Value*>(f->value.get())) return *v->target();
  }
  return TypeError(name, "float64", f);
}
tlerror::Result<std::chrono::nanoseconds> FlagSet::GetDuration(std::string_view name) const {
  Flag* f = Lookup(name);
  if (f) {
    if (auto* v = dynamic_cast<DurationValue*>(f->value.get())) return *v->target();
  }
  return TypeError(name, "duration", f);
}
tlerror::Result<std::vector<std::string>> FlagSet::GetStringSlice(std::string_view name) const {
  Flag* f = Lookup(name);
  if (f) {
    // Casts to SliceValue rather than to one concrete class, so a flag of any class derived from
    // it can be read as a list of strings.
    if (auto* v = dynamic_cast<SliceValue*>(f->value.get())) return v->GetSlice();
  }
  return TypeError(name, "stringSlice", f);
}
tlerror::Result<std::map<std::string, std::string>> FlagSet::GetStringToString(std::string_view name) const {
  Flag* f = Lookup(name);
  if (f) {
    if (auto* v = dynamic_cast<StringToStringValue*>(f->value.get())) return *v->target();
  }
  return TypeError(name, "stringToString", f);
}

}  // namespace cli
