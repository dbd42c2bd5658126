/*
 * Writes a protobuf message as JSON by walking it with reflection, so generated and dynamic
 * messages take the same path. AppendJson runs a Writer, whose Message sends well-known types to
 * Special and others to Fields; Fields, List and Map pass their contents to Value, which returns
 * to Message for nested ones. Text goes straight into the caller's string, so an error handed up
 * through the Result leaves a partial document there. The level passed down counts nesting and
 * serves indentation alone.
 */
#include "pkg/format/json.h"

#include <fmt/format.h>
#include <google/protobuf/dynamic_message.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <memory>

#include "pkg/format/fields.h"
#include "pkg/term/quote.h"

namespace format {

namespace pb = google::protobuf;
using FD = pb::FieldDescriptor;
using tlerror::Result;

namespace {

constexpr std::string_view kHex = "0123456789abcdef";

// The shortest digits of v and the decimal exponent of the first digit.
void ShortestDigits(double v, bool is_float32, std::string& digits, int& exp) {
  char buf[64];
  // Scientific form has one digit before the point, so 1234.5 arrives as 1.2345e+03 and yields
  // digits 12345 and exp 3. A float is narrowed first, or 0.1f would show the extra digits it has
  // as a double. The value must be finite, since inf and nan have no exponent to split off.
  std::to_chars_result r =
      is_float32 ? std::to_chars(buf, buf + sizeof(buf), static_cast<float>(v), std::chars_format::scientific)
                 : std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific);
  std::string_view sci(buf, r.ptr - buf);
  // The sign is dropped here and put back by JsonNumber from the sign bit, which also keeps the
  // minus of -0.0.
  if (!sci.empty() && sci[0] == '-') sci.remove_prefix(1);
  std::size_t e = sci.find('e');
  digits.clear();
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
}

// Numbers as the standard mapping writes them: plain decimals, and the exponent
// form below 1e-6 and from 1e21 on (1e-7, 1e+21).
std::string JsonNumber(double v, bool is_float32) {
  std::string digits;
  int exp = 0;
  ShortestDigits(v, is_float32, digits, exp);
  std::string out = std::signbit(v) ? "-" : "";
  double a = std::fabs(v);
  // A float is compared with float limits: 1e-6f widened to double lies slightly below 1e-6 and
  // would wrongly take the exponent form.
  bool use_exp = a != 0 && (is_float32 ? (static_cast<float>(a) < 1e-6f || static_cast<float>(a) >= 1e21f)
                                       : (a < 1e-6 || a >= 1e21));
  if (digits == "0") exp = 0;
  if (use_exp) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exp < 0 ? "e-" : "e+";
    int ax = std::abs(exp);
    if (ax < 10 && exp >= 0) out += '0';
    out += std::to_string(ax);
    return out;
  }
  // dp is the number of digits before the decimal point. For 1234.5 it is 4, giving 1234 and 5;
  // for 0.05 it is -1, so one zero goes between "0." and the 5; for 1e20 it is 21, so 20 zeros
  // follow the 1.
  int dp = exp + 1;
  if (dp <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-dp), '0');
    out += digits;
  } else if (static_cast<std::size_t>(dp) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(dp) - digits.size(), '0');
  } else {
    out += digits.substr(0, dp) + "." + digits.substr(dp);
  }
  return out;
}

// Packs three bytes into 24 bits and emits them as four 6-bit table indexes. Bytes go through
// unsigned char, since a negative char would smear sign bits over its neighbours.
std::string Base64(const std::string& in) {
  static constexpr char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t n = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += kTable[(n >> 18) & 63];
    out += kTable[(n >> 12) & 63];
    out += kTable[(n >> 6) & 63];
    out += kTable[n & 63];
  }
  // One or two bytes may remain. They are shifted as if zero bytes followed, and '=' stands in for
  // the missing characters: "hi" becomes aGk=.
  if (i + 1 == in.size()) {
    uint32_t n = static_cast<unsigned char>(in[i]) << 16;
    out += kTable[(n >> 18) & 63];
    out += kTable[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t n = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += kTable[(n >> 18) & 63];
    out += kTable[(n >> 12) & 63];
    out += kTable[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

// Drops trailing zeros in groups of three, leaving 9, 6, 3 or 0 digits: 500000000 gives 500,
// 1500000 gives 001500 and 0 gives an empty string, for which the callers omit the point. Expects
// 0 to 999999999.
std::string FracDigits(int32_t nanos) {
  std::string x = fmt::format("{:09d}", nanos);
  for (int i = 0; i < 3 && x.ends_with("000"); ++i) x.resize(x.size() - 3);
  return x;
}

// Removes underscores and raises a lower-case letter that follows one: display_name becomes
// displayName. In foo_1 the underscore vanishes without a trace, which is why the field mask code
// converts back to compare.
std::string JsonCamelCase(std::string_view s) {
  std::string b;
  bool was_underscore = false;
  for (char c : s) {
    if (c != '_') {
      if (was_underscore && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      b += c;
    }
    was_underscore = c == '_';
  }
  return b;
}

// The inverse used for that comparison; foo1 stays foo1 and so does not match foo_1.
std::string JsonSnakeCase(std::string_view s) {
  std::string b;
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') {
      b += '_';
      c = static_cast<char>(c - 'A' + 'a');
    }
    b += c;
  }
  return b;
}

// Accepts identifiers joined by single dots. A leading, doubled or trailing dot produces an empty
// segment and fails; for "a." the last segment starts at the end of the string.
bool IsValidPath(std::string_view s) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view seg =
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (seg.empty()) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!alpha(seg[0])) return false;
    for (char c : seg) {
      if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool IsWrapper(std::string_view type) {
  static constexpr std::string_view kWrappers[] = {
      "google.protobuf.DoubleValue", "google.protobuf.FloatValue",  "google.protobuf.Int64Value",
      "google.protobuf.UInt64Value", "google.protobuf.Int32Value",  "google.protobuf.UInt32Value",
      "google.protobuf.BoolValue",   "google.protobuf.StringValue", "google.protobuf.BytesValue"};
  return std::find(std::begin(kWrappers), std::end(kWrappers), type) != std::end(kWrappers);
}

// Decides whether Writer::Message calls Special. A type listed here needs a branch there, or it
// ends in the "no JSON form" error.
bool HasSpecialForm(std::string_view type) {
  return type == "google.protobuf.Timestamp" || type == "google.protobuf.Duration" ||
         type == "google.protobuf.FieldMask" || type == "google.protobuf.Struct" ||
         type == "google.protobuf.Value" || type == "google.protobuf.ListValue" ||
         type == "google.protobuf.Any" || IsWrapper(type);
}

// Holds references to the output and the options, so both must outlive it. After a failed call the
// output has unclosed brackets and should not be used as JSON.
class Writer {
 public:
  Writer(std::string& out, const JsonOptions& o) : out_(out), o_(o) {}

  Result<void> Message(const pb::Message& m, int level) {
    const std::string& type = m.GetDescriptor()->full_name();
    if (HasSpecialForm(type)) return Special(m, level);
    out_ += '{';
    bool first = true;
    if (auto r = Fields(m, level, first); !r) return r;
    Close(first, level, '}');
    return {};
  }

 private:
  // Without an indent string the output stays on one line. base_level shifts the lines written
  // here, for JSON embedded in an already indented text; the opening bracket is not shifted, as it
  // follows whatever the caller has written.
  void Newline(int level) {
    if (o_.indent.empty()) return;
    out_ += '\n';
    for (int i = 0; i < o_.base_level + level; ++i) out_ += o_.indent;
  }

  // Starts the next member or element of an object or array.
  void Next(bool& first, int level) {
    if (!first) out_ += ',';
    first = false;
    Newline(level);
  }

  // Callers pass their "first" flag as empty: if Next has not cleared it, nothing was written and
  // the brackets stay together as {} or [].
  void Close(bool empty, int level, char c) {
    if (!empty) Newline(level);
    out_ += c;
  }

  // Writes the name unescaped, which suits field names and the fixed keys used here. Map keys are
  // free text and go through String instead.
  void Name(std::string_view name) {
    out_ += '"';
    out_ += name;
    out_ += o_.indent.empty() ? "\":" : "\": ";
  }

  // Writes a quoted JSON string. Runs of ordinary ASCII are copied whole, then one character at a
  // time is decoded and escaped or copied. The where argument names the field in the error for
  // invalid UTF-8.
  Result<void> String(std::string_view s, const std::string& where) {
    out_ += '"';
    while (!s.empty()) {
      // Plain ASCII goes out in one piece.
      std::size_t plain = 0;
      while (plain < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[plain]);
        // The tests that end a run must cover each character that is escaped below, otherwise it
        // would be copied raw. Bytes from 0x80 on stop it too, so that they get validated.
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
        if (o_.html_escape && (c == '<' || c == '>' || c == '&')) break;
        ++plain;
      }
      out_.append(s.substr(0, plain));
      s.remove_prefix(plain);
      if (s.empty()) break;
      term::Rune r = term::DecodeRune(s);
      // A width of 1 is what marks undecodable input. The same rune with a larger width was really
      // present in the text and is copied.
      if (r.value == term::kRuneError && r.width == 1) {
        return tlerror::Failf("field {} contains invalid UTF-8", where);
      }
      char32_t c = r.value;
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += static_cast<char>(c);
      } else if (c < 0x20) {
        switch (c) {
          case '\b':
            out_ += "\\b";
            break;
          case '\f':
            out_ += "\\f";
            break;
          case '\n':
            out_ += "\\n";
            break;
          case '\r':
            out_ += "\\r";
            break;
          case '\t':
            out_ += "\\t";
            break;
          default:
            out_ += "\\u00";
            out_ += kHex[c >> 4];
            out_ += kHex[c & 15];
        }
      } else if (o_.html_escape && (c == '<' || c == '>' || c == '&')) {
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 15];
      } else if (o_.html_escape && (c == 0x2028 || c == 0x2029)) {
        out_ += c == 0x2028 ? "\\u2028" : "\\u2029";
      } else {
        out_ += s.substr(0, r.width);
      }
      s.remove_prefix(r.width);
    }
    out_ += '"';
    return {};
  }

  // JSON has no literals for non-finite numbers, so they are written as strings.
  void Float(double v, bool is_float32) {
    if (std::isnan(v)) {
      out_ += "\"NaN\"";
    } else if (std::isinf(v)) {
      out_ += v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    } else {
      out_ += JsonNumber(v, is_float32);
    }
  }

  // Repeated fields and maps have no presence bit, and HasField must not be called on them, so
  // their size decides. A singular field without presence tracking counts as unpopulated at its
  // default value.
  bool Populated(const pb::Message& m, const FD& f) {
    const pb::Reflection* r = m.GetReflection();
    if (f.is_repeated()) return r->FieldSize(m, &f) > 0;
    return r->HasField(m, &f);
  }

  // Writes the members without the braces and shares the caller's first flag, which lets Any put
  // "@type" ahead of them with correct commas.
  Result<void> Fields(const pb::Message& m, int level, bool& first) {
    const pb::Descriptor* d = m.GetDescriptor();
    for (int i = 0; i < d->field_count(); ++i) {
      const FD& f = *d->field(i);
      if (!Populated(m, f) || IsMasked(f)) continue;
      Next(first, level + 1);
      Name(f.name());
      // The map test comes first because a map field is repeated as well and would otherwise be
      // written as a list of entries.
      Result<void> r = f.is_map()        ? Map(m, f, level + 1)
                       : f.is_repeated() ? List(m, f, level + 1)
                                         : Value(m, f, -1, level + 1);
      if (!r) return r;
    }
    return {};
  }

  Result<void> List(const pb::Message& m, const FD& f, int level) {
    int n = m.GetReflection()->FieldSize(m, &f);
    out_ += '[';
    bool first = true;
    for (int i = 0; i < n; ++i) {
      Next(first, level + 1);
      if (auto r = Value(m, f, i, level + 1); !r) return r;
    }
    Close(first, level, ']');
    return {};
  }

  // Also serves Struct, whose content is a map field. Entries come sorted by key, which keeps the
  // output stable between runs.
  Result<void> Map(const pb::Message& m, const FD& f, int level) {
    const FD* key = f.message_type()->map_key();
    const FD* val = f.message_type()->map_value();
    std::vector<const pb::Message*> entries = SortedMapEntries(m, f);
    out_ += '{';
    bool first = true;
    for (const pb::Message* e : entries) {
      Next(first, level + 1);
      const pb::Reflection* er = e->GetReflection();
      std::string k;
      // JSON object keys must be strings, so numbers and booleans are turned into text and quoted
      // like the rest.
      switch (key->cpp_type()) {
        case FD::CPPTYPE_INT32:
          k = std::to_string(er->GetInt32(*e, key));
          break;
        case FD::CPPTYPE_INT64:
          k = std::to_string(er->GetInt64(*e, key));
          break;
        case FD::CPPTYPE_UINT32:
          k = std::to_string(er->GetUInt32(*e, key));
          break;
        case FD::CPPTYPE_UINT64:
          k = std::to_string(er->GetUInt64(*e, key));
          break;
        case FD::CPPTYPE_BOOL:
          k = er->GetBool(*e, key) ? "true" : "false";
          break;
        default:
          k = er->GetString(*e, key);
          break;
      }
      if (auto rr = String(k, f.full_name()); !rr) return rr;
      out_ += o_.indent.empty() ? ":" : ": ";
      // Value does not check presence, so an entry whose value is 0 or empty is still written.
      if (auto rr = Value(*e, *val, -1, level + 1); !rr) return rr;
    }
    Close(first, level, '}');
    return {};
  }

  // One value of a field: the singular value (index -1) or one element.
  Result<void> Value(const pb::Message& m, const FD& f, int index, int level) {
    const pb::Reflection* r = m.GetReflection();
    const bool rep = index >= 0;
    switch (f.cpp_type()) {
      case FD::CPPTYPE_INT32:
        out_ += std::to_string(rep ? r->GetRepeatedInt32(m, &f, index) : r->GetInt32(m, &f));
        return {};
      case FD::CPPTYPE_UINT32:
        out_ += std::to_string(rep ? r->GetRepeatedUInt32(m, &f, index) : r->GetUInt32(m, &f));
        return {};
      case FD::CPPTYPE_INT64:
        // 64-bit integers are quoted because many JSON readers hold numbers as doubles, which lose
        // exactness above 2^53.
        out_ += '"' + std::to_string(rep ? r->GetRepeatedInt64(m, &f, index) : r->GetInt64(m, &f)) + '"';
        return {};
      case FD::CPPTYPE_UINT64:
        out_ += '"' + std::to_string(rep ? r->GetRepeatedUInt64(m, &f, index) : r->GetUInt64(m, &f)) + '"';
        return {};
      case FD::CPPTYPE_DOUBLE:
        Float(rep ? r->GetRepeatedDouble(m, &f, index) : r->GetDouble(m, &f), false);
        return {};
      case FD::CPPTYPE_FLOAT:
        Float(rep ? r->GetRepeatedFloat(m, &f, index) : r->GetFloat(m, &f), true);
        return {};
      case FD::CPPTYPE_BOOL:
        out_ += (rep ? r->GetRepeatedBool(m, &f, index) : r->GetBool(m, &f)) ? "true" : "false";
        return {};
      case FD::CPPTYPE_ENUM: {
        // This enum stands for JSON null whatever number it holds.
        if (f.enum_type()->full_name() == "google.protobuf.NullValue") {
          out_ += "null";
          return {};
        }
        int n = rep ? r->GetRepeatedEnumValue(m, &f, index) : r->GetEnumValue(m, &f);
        if (const auto* v = f.enum_type()->FindValueByNumber(n)) {
          out_ += '"' + v->name() + '"';
        } else {
          // A number unknown to the enum is written bare, so the value is kept.
          out_ += std::to_string(n);
        }
        return {};
      }
      case FD::CPPTYPE_STRING: {
        std::string s = rep ? r->GetRepeatedString(m, &f, index) : r->GetString(m, &f);
        // Bytes need not be valid UTF-8, so they must not reach String, which would reject them.
        if (f.type() == FD::TYPE_BYTES) {
          out_ += '"' + Base64(s) + '"';
          return {};
        }
        return String(s, f.full_name());
      }
      case FD::CPPTYPE_MESSAGE:
        return Message(rep ? r->GetRepeatedMessage(m, &f, index) : r->GetMessage(m, &f), level);
    }
    return {};
  }

  // Writes the types whose JSON is not a plain object of their fields. Fields are looked up by
  // name, so it also works on dynamic messages of these types.
  Result<void> Special(const pb::Message& m, int level) {
    const pb::Descriptor* d = m.GetDescriptor();
    const pb::Reflection* r = m.GetReflection();
    const std::string& type = d->full_name();
    auto field = [d](const char* name) { return d->FindFieldByName(name); };
    // The value is written even at its default: an empty BoolValue gives false.
    if (IsWrapper(type)) return Value(m, *field("value"), -1, level);
    if (type == "google.protobuf.Timestamp") {
      int64_t secs = r->GetInt64(m, field("seconds"));
      int32_t nanos = r->GetInt32(m, field("nanos"));
      // Within these bounds the year has at most four digits, which the fixed-width format below
      // relies on.
      if (secs < -62135596800LL || secs > 253402300799LL) {
        return tlerror::Failf("{}: seconds out of range {}", type, secs);
      }
      if (nanos < 0 || nanos >= 1000000000) return tlerror::Failf("{}: nanos out of range {}", type, nanos);
      std::time_t t = static_cast<std::time_t>(secs);
      std::tm tm{};
      gmtime_r(&t, &tm);
      out_ += fmt::format("\"{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
      std::string frac = FracDigits(nanos);
      if (!frac.empty()) out_ += "." + frac;
      out_ += "Z\"";
      return {};
    }
    if (type == "google.protobuf.Duration") {
      int64_t secs = r->GetInt64(m, field("seconds"));
      int32_t nanos = r->GetInt32(m, field("nanos"));
      if (secs < -315576000000LL || secs > 315576000000LL) {
        return tlerror::Failf("{}: seconds out of range {}", type, secs);
      }
      if (nanos <= -1000000000 || nanos >= 1000000000)
        return tlerror::Failf("{}: nanos out of range {}", type, nanos);
      // Mixed signs are refused because the text has room for one sign in front of both parts.
      if ((secs > 0 && nanos < 0) || (secs < 0 && nanos > 0)) {
        return tlerror::Failf("{}: signs of seconds and nanos do not match", type);
      }
      std::string sign;
      // The sign is kept apart since a zero seconds part cannot carry it: 0 seconds and -500000000
      // nanos give -0.500s. The range checks above make both negations free of overflow.
      if (secs < 0 || nanos < 0) {
        sign = "-";
        secs = -secs;
        nanos = -nanos;
      }
      std::string frac = FracDigits(nanos);
      out_ += fmt::format("\"{}{}{}{}s\"", sign, secs, frac.empty() ? "" : ".", frac);
      return {};
    }
    if (type == "google.protobuf.FieldMask") {
      const FD* paths = field("paths");
      std::string joined;
      for (int i = 0; i < r->FieldSize(m, paths); ++i) {
        std::string p = r->GetRepeatedString(m, paths, i);
        if (!IsValidPath(p))
          return tlerror::Failf("{}.paths contains invalid path: {}", type, term::Quote(p));
        std::string cc = JsonCamelCase(p);
        // Paths are written in camel case, so a path that does not survive the round trip is
        // refused: foo_1 comes back as foo1, fooBar as foo_bar.
        if (JsonSnakeCase(cc) != p) {
          return tlerror::Failf("{}.paths contains irreversible value {}", type, term::Quote(p));
        }
        if (i) joined += ',';
        joined += cc;
      }
      return String(joined, type);
    }
    if (type == "google.protobuf.Struct") return Map(m, *field("fields"), level);
    if (type == "google.protobuf.ListValue") return List(m, *field("values"), level);
    if (type == "google.protobuf.Value") {
      const pb::OneofDescriptor* kind = d->FindOneofByName("kind");
      const FD* set = kind ? r->GetOneofFieldDescriptor(m, kind) : nullptr;
      if (!set) return tlerror::Failf("{}: none of the oneof fields is set", type);
      if (set->name() == "number_value") {
        double v = r->GetDouble(m, set);
        // Float would write NaN or Infinity as a quoted string, which a reader of this type would
        // take for a string value.
        if (!std::isfinite(v)) return tlerror::Failf("{}: invalid {} value", type, v);
      }
      return Value(m, *set, -1, level);
    }
    if (type == "google.protobuf.Any") return Any(m, level);
    return tlerror::Failf("{}: no JSON form", type);
  }

  // Resolves the payload type by name, parses the bytes and writes the result next to its "@type".
  // An entirely empty Any becomes {}, but bytes without a type are an error.
  Result<void> Any(const pb::Message& m, int level) {
    const pb::Descriptor* d = m.GetDescriptor();
    const pb::Reflection* r = m.GetReflection();
    std::string url = r->GetString(m, d->FindFieldByName("type_url"));
    std::string value = r->GetString(m, d->FindFieldByName("value"));
    if (url.empty()) {
      if (!value.empty()) return tlerror::Failf("{}: missing type_url", d->full_name());
      out_ += "{}";
      return {};
    }
    // Keeps what follows the last slash. Without a slash, rfind returns npos and adding 1 wraps to
    // 0, so the whole text is the name.
    std::string name = url.substr(url.rfind('/') + 1);
    const pb::DescriptorPool* pool = d->file()->pool();
    const pb::Descriptor* inner = pool->FindMessageTypeByName(name);
    // A message from another pool may carry a type that only the compiled-in pool knows, so that
    // one is tried second.
    if (!inner && pool != pb::DescriptorPool::generated_pool()) {
      inner = pb::DescriptorPool::generated_pool()->FindMessageTypeByName(name);
    }
    if (!inner) return tlerror::Failf("unable to resolve {}: not found", term::Quote(url));
    // Must be declared before payload: locals are destroyed in reverse order, and a dynamic
    // message must not outlive the factory that made its type.
    pb::DynamicMessageFactory dynamic;
    const pb::Message* proto = inner->file()->pool() == pb::DescriptorPool::generated_pool()
                                   ? pb::MessageFactory::generated_factory()->GetPrototype(inner)
                                   : dynamic.GetPrototype(inner);
    std::unique_ptr<pb::Message> payload(proto->New());
    if (!payload->ParseFromString(value)) return tlerror::Failf("unable to unmarshal {}", term::Quote(url));
    out_ += '{';
    bool first = true;
    Next(first, level + 1);
    Name("@type");
    if (auto rr = String(url, d->full_name()); !rr) return rr;
    // A special form may be a string or an array, with no members to merge, so it goes under
    // "value". Ordinary payload fields are placed directly beside "@type", with masked ones left
    // out as elsewhere.
    if (HasSpecialForm(inner->full_name())) {
      Next(first, level + 1);
      Name("value");
      if (auto rr = Special(*payload, level + 1); !rr) return rr;
    } else if (auto rr = Fields(*payload, level, first); !rr) {
      return rr;
    }
    Close(first, level, '}');
    return {};
  }

  std::string& out_;
  const JsonOptions& o_;
};

}  // namespace

// Appends to out without clearing it. A caller that needs the old content intact after an error
// must remember the earlier length and cut back to it.
Result<void> AppendJson(std::string& out, const pb::Message& msg, const JsonOptions& options) {
  return Writer(out, options).Message(msg, 0);
}

}  // namespace format
