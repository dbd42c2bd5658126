/*
 * Turns flag text into typed variables and back. Each constructor stores the default through the
 * target pointer, so that pointer must be valid from then on, and String prints whatever the
 * variable holds now. Set parses first and writes last, so text that fails to parse leaves the
 * variable as it was. The list and map kinds also keep changed_, which lets the first Set replace
 * the default and later ones add to it. ReadCSVRecord and WriteCSVRecord supply their splitting
 * and quoting.
 */
#include "pkg/cli/value.h"

#include <type_traits>

#include "pkg/term/duration.h"
#include "pkg/term/quote.h"
#include "pkg/term/strconv.h"

namespace cli {

StringValue::StringValue(std::string* target, std::string def) : target_(target) { *target_ = std::move(def); }

tlerror::Result<void> StringValue::Set(std::string_view v) {
  *target_ = std::string(v);
  return {};
}

BoolValue::BoolValue(bool* target, bool def) : target_(target) { *target_ = def; }

tlerror::Result<void> BoolValue::Set(std::string_view v) {
  auto b = term::ParseBool(v);
  if (!b) return std::unexpected(b.error());
  *target_ = *b;
  return {};
}

// Base 0 lets the prefix choose the base, so "0x10" is 16. The width comes from T, which makes the
// parser refuse values that do not fit, such as 2147483648 for int32_t, before the cast could cut
// them off.
template <typename T>
tlerror::Result<void> IntValue<T>::Set(std::string_view v) {
  constexpr int kBits = sizeof(T) * 8;
  if constexpr (std::is_signed_v<T>) {
    auto n = term::ParseInt(v, 0, kBits);
    if (!n) return std::unexpected(n.error());
    *target_ = static_cast<T>(*n);
  } else {
    auto n = term::ParseUint(v, 0, kBits);
    if (!n) return std::unexpected(n.error());
    *target_ = static_cast<T>(*n);
  }
  return {};
}

// The body of Set is visible only in this file, so other files can link against just these
// instantiations. A further integer type needs its own line here.
template class IntValue<int32_t>;
template class IntValue<int64_t>;
template class IntValue<uint32_t>;
template class IntValue<uint64_t>;

Float64Value::Float64Value(double* target, double def) : target_(target) { *target_ = def; }

std::string Float64Value::String() const { return term::FormatFloat(*target_, 64); }

tlerror::Result<void> Float64Value::Set(std::string_view v) {
  auto f = term::ParseFloat(v, 64);
  if (!f) return std::unexpected(f.error());
  *target_ = *f;
  return {};
}

Float32Value::Float32Value(float* target, float def) : target_(target) { *target_ = def; }

// The width is passed because the float is widened to double on the way in: 0.1f becomes about
// 0.100000001, digits the user never typed.
std::string Float32Value::String() const { return term::FormatFloat(*target_, 32); }

tlerror::Result<void> Float32Value::Set(std::string_view v) {
  auto f = term::ParseFloat(v, 32);
  if (!f) return std::unexpected(f.error());
  *target_ = static_cast<float>(*f);
  return {};
}

DurationValue::DurationValue(std::chrono::nanoseconds* target, std::chrono::nanoseconds def) : target_(target) {
  *target_ = def;
}

std::string DurationValue::String() const { return term::FormatDuration(*target_); }

tlerror::Result<void> DurationValue::Set(std::string_view v) {
  auto d = term::ParseDuration(v);
  if (!d) return std::unexpected(d.error());
  *target_ = *d;
  return {};
}

// ---- CSV ----

tlerror::Result<std::vector<std::string>> ReadCSVRecord(std::string_view text) {
  // Split into lines the way the record reader sees them: "\r\n" counts as "\n",
  // a last line without a line end gets one, a "\r" before the end is dropped.
  std::vector<std::string> lines;
  {
    // Every stored line ends in exactly one "\n", added to the last one if needed. The loops below
    // depend on that to recognise the end of a record.
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t nl = text.find('\n', pos);
      std::string line;
      if (nl == std::string_view::npos) {
        line = std::string(text.substr(pos));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line += '\n';
        pos = text.size();
      } else {
        line = std::string(text.substr(pos, nl - pos + 1));
        pos = nl + 1;
        if (line.size() >= 2 && line[line.size() - 2] == '\r') line.erase(line.size() - 2, 1);
      }
      lines.push_back(std::move(line));
    }
  }
  std::size_t li = 0;
  // Empty lines before the record are passed over.
  while (li < lines.size() && lines[li] == "\n") li++;
  // Reached for empty text and for text made of blank lines only.
  if (li >= lines.size()) return tlerror::Fail("EOF");
  // Line numbers in errors count from 1 and include the blank lines skipped above. rec_line stays
  // at the start of the record, while line_no advances when a quoted field runs over a line end.
  const int rec_line = static_cast<int>(li) + 1;
  int line_no = rec_line;
  // A view into lines, which must therefore not change from here on.
  std::string_view line = lines[li];
  auto err = [&](int l, int col, std::string_view what) {
    if (l != rec_line) {
      return tlerror::Failf("record on line {}; parse error on line {}, column {}: {}", rec_line, l, col, what);
    }
    return tlerror::Failf("parse error on line {}, column {}: {}", l, col, what);
  };
  constexpr std::string_view kBare = "bare \" in non-quoted-field";
  constexpr std::string_view kQuote = "extraneous or missing \" in quoted-field";
  std::vector<std::string> fields;
  int col = 1;
  while (true) {
    // Unquoted field: it runs to the next comma or the line end, and a quote inside it is an
    // error. After a trailing comma just "\n" is left, so "a," yields "a" and an empty field.
    if (line.empty() || line[0] != '"') {
      std::size_t i = line.find(',');
      std::string_view field = line;
      if (i != std::string_view::npos) {
        field = field.substr(0, i);
      } else if (!field.empty() && field.back() == '\n') {
        field.remove_suffix(1);
      }
      if (std::size_t j = field.find('"'); j != std::string_view::npos) {
        return err(line_no, col + static_cast<int>(j), kBare);
      }
      fields.emplace_back(field);
      if (i != std::string_view::npos) {
        line.remove_prefix(i + 1);
        // Moves past the field and its comma: for "a,b" i is 1, so the column goes from 1 to 3.
        col += static_cast<int>(i) + 1;
        continue;
      }
      break;
    }
    // Quoted field, possibly over several lines.
    std::string value;
    line.remove_prefix(1);
    col += 1;
    bool done = false;
    while (!done) {
      std::size_t i = line.find('"');
      if (i != std::string_view::npos) {
        value += line.substr(0, i);
        line.remove_prefix(i + 1);
        col += static_cast<int>(i) + 1;
        // Two quotes in a row stand for one literal quote, and the field goes on. This must be
        // tested before the cases that end the field.
        if (!line.empty() && line[0] == '"') {
          value += '"';
          line.remove_prefix(1);
          col += 1;
        } else if (!line.empty() && line[0] == ',') {
          line.remove_prefix(1);
          col += 1;
          fields.push_back(std::move(value));
          done = true;  // next field
        } else if (line.empty() || line == "\n") {
          fields.push_back(std::move(value));
          return fields;
        } else {
          // col already points past the quote, so one is taken off. In "a"b with its quotes, col
          // is 4 here and the error names column 3, the closing quote.
          return err(line_no, col - 1, kQuote);
        }
      } else if (!line.empty()) {
        // No closing quote on this line, so the rest, including its "\n", belongs to the value and
        // reading continues on the next line. Running out of lines means the field was never
        // closed.
        value += line;
        col += static_cast<int>(line.size());
        li++;
        if (li >= lines.size()) return err(line_no, col, kQuote);
        line = lines[li];
        line_no++;
        col = 1;
      } else {
        return err(line_no, col, kQuote);
      }
    }
  }
  // Later lines are not looked at: "a\nb" gives the single field "a".
  return fields;
}

// An empty field is written as nothing at all, so a list holding one empty string gives the same
// text as an empty list.
std::string WriteCSVRecord(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t n = 0; n < fields.size(); n++) {
    if (n > 0) out += ',';
    const std::string& f = fields[n];
    bool quote = false;
    if (!f.empty()) {
      // Backslash-dot contains none of the characters tested below, so it needs its own case to be
      // quoted.
      if (f == "\\.") {
        quote = true;
      } else {
        for (char c : f) {
          if (c == '\n' || c == '\r' || c == '"' || c == ',') {
            quote = true;
            break;
          }
        }
        if (!quote) {
          // Only the first character is tested for space: " a" is quoted, "a b" is not. It is
          // decoded as a rune because spaces such as 0xA0 take more than one byte in UTF-8.
          char32_t r = term::DecodeRune(f).value;
          quote = r == U' ' || r == U'\t' || r == U'\n' || r == U'\v' || r == U'\f' || r == U'\r' || r == 0x85 ||
                  r == 0xA0 || r == 0x1680 || (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 ||
                  r == 0x202F || r == 0x205F || r == 0x3000;
        }
      }
    }
    if (!quote) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      // Doubles inner quotes, so a"b is written as "a""b", the form ReadCSVRecord turns back into
      // one quote.
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

// ---- Slices and maps ----

StringSliceValue::StringSliceValue(std::vector<std::string>* target, std::vector<std::string> def)
    : target_(target) {
  *target_ = std::move(def);
}

std::string StringSliceValue::String() const { return "[" + WriteCSVRecord(*target_) + "]"; }

tlerror::Result<void> StringSliceValue::Set(std::string_view v) {
  std::vector<std::string> items;
  // Empty text skips the reader, which would fail with "EOF", and counts as an empty list. As a
  // first occurrence it therefore clears the default.
  if (!v.empty()) {
    auto r = ReadCSVRecord(v);
    if (!r) return std::unexpected(r.error());
    items = std::move(*r);
  }
  if (!changed_) {
    *target_ = std::move(items);
  } else {
    target_->insert(target_->end(), items.begin(), items.end());
  }
  changed_ = true;
  return {};
}

// Leaves changed_ alone, so if no Set has happened yet, the next one still discards the items
// stored here.
tlerror::Result<void> StringSliceValue::Replace(const std::vector<std::string>& items) {
  *target_ = items;
  return {};
}

// The item is taken as it stands, without CSV parsing: "a,b" becomes one entry.
tlerror::Result<void> StringSliceValue::Append(std::string_view item) {
  target_->emplace_back(item);
  return {};
}

StringArrayValue::StringArrayValue(std::vector<std::string>* target, std::vector<std::string> def)
    : target_(target) {
  *target_ = std::move(def);
}

std::string StringArrayValue::String() const { return "[" + WriteCSVRecord(*target_) + "]"; }

// Nothing is parsed, so this cannot fail, and empty text adds one empty item, where
// StringSliceValue would add none.
tlerror::Result<void> StringArrayValue::Set(std::string_view v) {
  if (!changed_) {
    *target_ = {std::string(v)};
    changed_ = true;
  } else {
    target_->emplace_back(v);
  }
  return {};
}

tlerror::Result<void> StringArrayValue::Replace(const std::vector<std::string>& items) {
  *target_ = items;
  return {};
}

tlerror::Result<void> StringArrayValue::Append(std::string_view item) {
  target_->emplace_back(item);
  return {};
}

StringToStringValue::StringToStringValue(std::map<std::string, std::string>* target,
                                         std::map<std::string, std::string> def)
    : target_(target) {
  *target_ = std::move(def);
}

// The map keeps its keys sorted, so "b=2,a=1" prints as [a=1,b=2]. Key and value are joined before
// quoting, so the quotes surround the whole pair, as in ["a=1,2"].
std::string StringToStringValue::String() const {
  std::vector<std::string> records;
  for (const auto& [k, v] : *target_) records.push_back(k + "=" + v);
  std::string s = WriteCSVRecord(records);
  // Trimmed at both ends as the record writer's output is.
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  std::size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) b++;
  while (e > b && is_space(s[e - 1])) e--;
  return "[" + s.substr(b, e - b) + "]";
}

// The number of "=" signs decides how the text is read. With exactly one, the whole text is a
// single pair and commas belong to the value: "a=1,2" sets a to "1,2". With more, it is split as a
// CSV record first.
tlerror::Result<void> StringToStringValue::Set(std::string_view v) {
  std::vector<std::string> pairs;
  std::size_t n = 0;
  for (char c : v) n += c == '=';
  if (n == 0) return tlerror::Failf("{} must be formatted as key=value", v);
  if (n == 1) {
    std::string_view t = v;
    while (!t.empty() && t.front() == '"') t.remove_prefix(1);
    while (!t.empty() && t.back() == '"') t.remove_suffix(1);
    pairs.emplace_back(t);
  } else {
    auto r = ReadCSVRecord(v);
    if (!r) return std::unexpected(r.error());
    pairs = std::move(*r);
  }
  // Pairs are collected here first, so a bad one, like the c in "a=1,b=2,c", fails the call before
  // the target is touched.
  std::map<std::string, std::string> out;
  for (const auto& p : pairs) {
    // Splits at the first "=", so "a=b=c" gives key a with value "b=c". A key repeated within one
    // text keeps its last value.
    std::size_t eq = p.find('=');
    if (eq == std::string::npos) return tlerror::Failf("{} must be formatted as key=value", p);
    out[p.substr(0, eq)] = p.substr(eq + 1);
  }
  if (!changed_) {
    *target_ = std::move(out);
  } else {
    // Later occurrences merge: new keys are added and existing ones overwritten.
    for (auto& [k, val] : out) (*target_)[k] = val;
  }
  changed_ = true;
  return {};
}

}  // namespace cli
