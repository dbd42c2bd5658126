/*
 * Reads and writes the small ini dialect of the configuration records. Parse splits the text into
 * lines and lets ReadValue take a value, which may consume further lines when it is quoted. Render
 * does the reverse through QuoteIniValue, which tests a quoted form by parsing it again, so what
 * is written reads back unchanged. A change to the rules in ReadValue therefore also changes which
 * forms QuoteIniValue accepts.
 */
#include "pkg/cmds/settings_ini.h"

#include <algorithm>
#include <array>

namespace cmds {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A value wrapped in exactly one pair of this quote loses the pair.
bool SurroundedBy(std::string_view s, char q) {
  // The count keeps a text such as "a" "b" whole: it starts and ends with the quote but holds four
  // of them.
  return s.size() >= 2 && s.front() == q && s.back() == q && std::count(s.begin(), s.end(), q) == 2;
}

// The lines are views into text, which must outlive them. A final newline adds no empty line:
// "a\n" gives one line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, nl));
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// The value after the delimiter; a quoted value may go on over the next lines.
tlerror::Result<std::string> ReadValue(std::string_view rest, const std::vector<std::string_view>& lines,
                                       size_t& next, std::string_view key) {
  // On entry `next` is the index of the line after the key. It is moved past each line a quoted
  // value takes, so Parse does not read those as keys or sections.
  std::string_view v = TrimLeft(rest);
  if (v.empty()) return std::string();
  std::string_view quote;
  // Three quotes with nothing after them do not open a value; they are kept as plain text.
  if (v.size() > 3 && v.starts_with(R"(""")")) {
    quote = R"(""")";
  } else if (v.front() == '`') {
    quote = "`";
  }
  if (!quote.empty()) {
    std::string_view inner = v.substr(quote.size());
    // The last quote on the line closes the value, so quotes inside it survive: `a`b` gives a`b.
    // What follows the closing quote is dropped.
    if (size_t pos = inner.rfind(quote); pos != std::string_view::npos)
      return std::string(inner.substr(0, pos));
    std::string value(inner);
    // SplitLines removed the newline, which is part of the value here.
    value += '\n';
    while (next < lines.size()) {
      std::string_view line = lines[next++];
      if (size_t pos = line.rfind(quote); pos != std::string_view::npos) {
        value.append(line.substr(0, pos));
        return value;
      }
      value.append(line);
      value += '\n';
    }
    return tlerror::Failf("missing closing quote of the value of {}", key);
  }
  v = Trim(v);
  // The comment is cut before the quotes are looked at, so "a#b" in double quotes comes out as "a
  // with its opening quote. Values with # or ; need backticks or triple quotes.
  if (size_t c = v.find_first_of("#;"); c != std::string_view::npos) v = Trim(v.substr(0, c));
  if (SurroundedBy(v, '"') || SurroundedBy(v, '\'')) v = v.substr(1, v.size() - 2);
  return std::string(v);
}

std::string Wrap(std::string_view value, std::string_view quote) {
  std::string out(quote);
  out.append(value);
  out.append(quote);
  return out;
}

// Tests a form by a full parse of a one-entry document. Parse does not call back into the quoting
// code, so there is no recursion.
bool ReadsBack(std::string_view form, std::string_view value) {
  std::string line = "k = ";
  line.append(form);
  line += '\n';
  auto doc = IniDocument::Parse(line);
  if (!doc) return false;
  auto got = doc->Get("k");
  return got && *got == value;
}

}  // namespace

tlerror::Result<IniDocument> IniDocument::Parse(std::string_view text) {
  IniDocument doc;
  std::vector<std::string_view> lines = SplitLines(text);
  bool in_section = false;
  size_t next = 0;
  while (next < lines.size()) {
    std::string_view line = Trim(lines[next++]);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // Entries after a section header are still parsed, so a syntax error there fails the whole
      // text, but they are not stored.
      if (line.find(']') == std::string_view::npos) return tlerror::Failf("unclosed section: {}", line);
      // Only the part before the first section belongs to the records.
      in_section = true;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return tlerror::Failf("key-value delimiter not found: {}", line);
    std::string key(Trim(line.substr(0, eq)));
    // The raw line: a quoted value keeps its blanks up to the closing quote.
    std::string_view raw = TrimLeft(lines[next - 1]);
    auto value = ReadValue(raw.substr(raw.find('=') + 1), lines, next, key);
    if (!value) return std::unexpected(value.error());
    // Set replaces, so the last of several equal keys wins.
    if (!in_section) doc.Set(key, std::move(*value));
  }
  return doc;
}

std::optional<std::string> IniDocument::Get(std::string_view key) const {
  for (const auto& [k, v] : entries_) {
    if (k == key) return v;
  }
  return std::nullopt;
}

// A key that is already there keeps its position, and with it its place in the rendered text.
void IniDocument::Set(std::string_view key, std::string value) {
  for (auto& [k, v] : entries_) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::string(key), std::move(value));
}

tlerror::Result<std::string> IniDocument::Render() const {
  size_t width = 0;
  for (const auto& [k, v] : entries_) width = std::max(width, k.size());
  std::string out;
  for (const auto& [k, v] : entries_) {
    auto quoted = QuoteIniValue(v);
    // The value may be a secret: only the key is named.
    if (!quoted) return tlerror::Failf("the value of {} cannot be written in an ini file", k);
    out.append(k);
    // Pads keys to the longest one so that the "=" signs line up: beside gateway_address (15
    // characters) account_id (10) gets 5 blanks. Parse trims them off again.
    out.append(width - k.size(), ' ');
    out.append(" = ");
    out.append(*quoted);
    out += '\n';
  }
  return out;
}

std::optional<bool> ParseIniBool(std::string_view s) {
  // The array size must match the list. A larger one would add empty views at the end, and an
  // empty text would then parse as true.
  static constexpr std::array<std::string_view, 13> kTrue = {
      "1", "t", "T", "y", "true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON"};
  static constexpr std::array<std::string_view, 13> kFalse = {
      "0", "f", "F", "n", "false", "False", "FALSE", "no", "No", "NO", "off", "Off", "OFF"};
  if (std::ranges::find(kTrue, s) != kTrue.end()) return true;
  if (std::ranges::find(kFalse, s) != kFalse.end()) return false;
  return std::nullopt;
}

std::optional<std::string> QuoteIniValue(std::string_view value) {
  std::string form;
  // The order matters: a value with both a backtick and a # has to reach triple quotes, because a
  // backtick inside could end a backtick form early.
  if (value.find_first_of("\n`") != std::string_view::npos) {
    form = Wrap(value, R"(""")");
  } else if (value.find_first_of("#;") != std::string_view::npos) {
    form = Wrap(value, "`");
  } else if (Trim(value).size() != value.size()) {
    form = Wrap(value, "\"");
  } else {
    form = std::string(value);
  }
  if (ReadsBack(form, value)) return form;
  // The usual form would come back changed ("x" in quotes loses them, say): take the
  // first form that reads back as the value.
  for (std::string_view quote : {R"(""")", "`", "\""}) {
    // For "x" with its quotes the plain form would read back as x. Triple quotes give """"x"""",
    // and since ReadValue closes at the last three quotes, the inner pair is kept.
    std::string other = Wrap(value, quote);
    if (ReadsBack(other, value)) return other;
  }
  // Reached when no quote fits, as can happen with a value of several lines that holds both a
  // backtick and triple quotes. Render turns this into an error.
  return std::nullopt;
}

}  // namespace cmds
