/*
 * Converts text to booleans, integers and floating-point numbers, and floating-point numbers back
 * to text. ParseInt strips the sign, then shares ParseUintRaw with ParseUint; that helper reports
 * only the kind of failure, and its callers turn it into an error quoting the whole input.
 * ParseFloat checks the grammar with FloatSyntax before std::from_chars sees the digits, because
 * that function accepts neither underscores nor a 0x prefix. Integer and float scans skip
 * underscores and leave their placement to UnderscoreOK.
 */
#include "pkg/term/strconv.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "pkg/term/quote.h"

namespace term {

namespace {

// Sets the bit that separates upper from lower case in ASCII. Other characters may change too, but
// none becomes a letter, so comparisons with letters give no false match.
char Lower(char c) { return static_cast<char>(c | 0x20); }

std::unexpected<tlerror::Error> NumError(std::string_view fn, std::string_view num, std::string_view what) {
  return tlerror::Fail(fmt::format("strconv.{}: parsing {}: {}", fn, Quote(num), what));
}

// saw holds the class of the last character: 0 for a digit or a base prefix, _ for an underscore,
// ! for anything else, ^ at the start. An underscore needs 0 before it and a digit after it, so
// 0x_1F and 1_000 pass while _1, 1__0 and 1_ fail.
bool UnderscoreOK(std::string_view s) {
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); i++) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

enum class UintErr { kNone, kSyntax, kRange };

// Sets out on every path: the value, the largest value of the width on kRange, or 0 on kSyntax.
// Overflow is reported as soon as it occurs, before later characters are checked.
UintErr ParseUintRaw(std::string_view s, int base, int bits, uint64_t& out) {
  out = 0;
  if (s.empty()) return UintErr::kSyntax;
  bool base0 = base == 0;
  std::string_view s0 = s;
  if (base == 0) {
    base = 10;
    if (s[0] == '0') {
      // Needs a character after the prefix. A bare 0x falls to octal, where x is no digit and
      // fails; a lone 0 leaves an empty string, which yields 0.
      if (s.size() >= 3 && Lower(s[1]) == 'b') {
        base = 2;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
        base = 8;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
        base = 16;
        s.remove_prefix(2);
      } else {
        base = 8;
        s.remove_prefix(1);
      }
    }
  } else if (base < 2 || base > 36) {
    return UintErr::kSyntax;
  }
  if (bits <= 0 || bits > 64) bits = 64;
  uint64_t max_val = bits == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bits) - 1;
  // The smallest n for which n * base no longer fits in 64 bits: for base 10 it is
  // 1844674407370955162.
  uint64_t cutoff = std::numeric_limits<uint64_t>::max() / static_cast<uint64_t>(base) + 1;
  bool underscores = false;
  uint64_t n = 0;
  for (char c : s) {
    int d;
    if (c == '_' && base0) {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = Lower(c) - 'a' + 10;
    } else {
      return UintErr::kSyntax;
    }
    if (d >= base) return UintErr::kSyntax;
    if (n >= cutoff) {
      out = max_val;
      return UintErr::kRange;
    }
    n *= static_cast<uint64_t>(base);
    uint64_t n1 = n + static_cast<uint64_t>(d);
    // The sum can wrap past 64 bits or exceed a narrower width: for 8 bits, 256 reaches 250 + 6
    // and is out of range.
    if (n1 < n || n1 > max_val) {
      out = max_val;
      return UintErr::kRange;
    }
    n = n1;
  }
  if (underscores && !UnderscoreOK(s0)) return UintErr::kSyntax;
  out = n;
  return UintErr::kNone;
}

// Whether s is a floating-point literal in the accepted grammar (sign already
// removed); sets hex when it has the 0x prefix.
bool FloatSyntax(std::string_view s, bool& hex) {
  std::size_t i = 0;
  hex = false;
  auto is_digit = [&](char c) {
    return (c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f');
  };
  if (s.size() > 2 && s[0] == '0' && Lower(s[1]) == 'x') {
    hex = true;
    i = 2;
  }
  bool digits = false, underscores = false;
  bool dot = false;
  for (; i < s.size(); i++) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c == '.') {
      if (dot) return false;
      dot = true;
      continue;
    }
    if (is_digit(c)) {
      digits = true;
      continue;
    }
    break;
  }
  if (!digits) return false;
  // e is itself a hex digit, so hexadecimal numbers mark the exponent with p.
  char exp_char = hex ? 'p' : 'e';
  if (i < s.size() && Lower(s[i]) == exp_char) {
    i++;
    if (i >= s.size()) return false;
    if (s[i] == '+' || s[i] == '-') i++;
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    for (; i < s.size(); i++) {
      if (s[i] == '_') {
        underscores = true;
        continue;
      }
      if (s[i] < '0' || s[i] > '9') break;
    }
  } else if (hex) {
    return false;  // the binary exponent is mandatory
  }
  if (i != s.size()) return false;
  return !underscores || UnderscoreOK(s);
}

std::size_t CommonPrefixLenIgnoreCase(std::string_view s, std::string_view prefix) {
  std::size_t n = 0;
  while (n < s.size() && n < prefix.size() && Lower(s[n]) == prefix[n]) n++;
  return n;
}

}  // namespace

tlerror::Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return NumError("ParseBool", s, "invalid syntax");
}

tlerror::Result<uint64_t> ParseUint(std::string_view s, int base, int bits) {
  uint64_t v;
  switch (ParseUintRaw(s, base, bits, v)) {
    case UintErr::kNone: return v;
    case UintErr::kSyntax: return NumError("ParseUint", s, "invalid syntax");
    case UintErr::kRange: return NumError("ParseUint", s, "value out of range");
  }
  return v;
}

tlerror::Result<int64_t> ParseInt(std::string_view s, int base, int bits) {
  if (s.empty()) return NumError("ParseInt", s, "invalid syntax");
  std::string_view s0 = s;
  bool neg = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  // Settled here as well as in ParseUintRaw, because the shift below needs a width from 1 to 64.
  if (bits <= 0 || bits > 64) bits = 64;
  uint64_t un;
  UintErr e = ParseUintRaw(s, base, bits, un);
  if (e == UintErr::kSyntax) return NumError("ParseInt", s0, "invalid syntax");
  // The negative side reaches one further: with 8 bits the cutoff is 128, so -128 is accepted and
  // 128 is not.
  uint64_t cutoff = uint64_t{1} << (bits - 1);
  if (e == UintErr::kRange || (!neg && un >= cutoff) || (neg && un > cutoff)) {
    return NumError("ParseInt", s0, "value out of range");
  }
  // Negated while unsigned, because the lowest int64_t has no positive counterpart to negate.
  if (neg) return static_cast<int64_t>(0 - un);
  return static_cast<int64_t>(un);
}

tlerror::Result<double> ParseFloat(std::string_view s0, int bits) {
  auto syntax = [&] { return NumError("ParseFloat", s0, "invalid syntax"); };
  if (s0.empty()) return syntax();
  std::string_view s = s0;
  double sign = 1;
  bool has_sign = false;
  if (s[0] == '+' || s[0] == '-') {
    sign = s[0] == '-' ? -1 : 1;
    has_sign = true;
    s.remove_prefix(1);
  }
  // Special values.
  std::size_t n = CommonPrefixLenIgnoreCase(s, "infinity");
  // Only the full words count: infin matches five characters and goes on to fail in FloatSyntax.
  if ((n == 3 && s.size() == 3) || (n == 8 && s.size() == 8)) return sign * std::numeric_limits<double>::infinity();
  if (!has_sign && s.size() == 3 && CommonPrefixLenIgnoreCase(s, "nan") == 3) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  bool hex;
  if (!FloatSyntax(s, hex)) return syntax();
  std::string clean;
  clean.reserve(s.size());
  for (char c : s.substr(hex ? 2 : 0)) {
    if (c != '_') clean += c;
  }
  const char* b = clean.data();
  const char* e = clean.data() + clean.size();
  auto fmt_kind = hex ? std::chars_format::hex : std::chars_format::general;
  double v = 0;
  std::errc ec;
  if (bits == 32) {
    // Reads straight into a float, since rounding to double first and then to float could give a
    // different value.
    float f = 0;
    auto r = std::from_chars(b, e, f, fmt_kind);
    ec = r.ec;
    v = f;
    if (r.ec == std::errc() && r.ptr != e) return syntax();
  } else {
    auto r = std::from_chars(b, e, v, fmt_kind);
    ec = r.ec;
    if (r.ec == std::errc() && r.ptr != e) return syntax();
  }
  if (ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow: the C library answers HUGE_VAL for the former.
    std::string c_form = hex ? "0x" + clean : clean;
    // from_chars reports both ends of the range alike. With 32 bits, 1e39 exceeds the largest
    // float and fails, while 1e-50 becomes a zero with its sign kept.
    double approx = std::strtod(c_form.c_str(), nullptr);
    if (std::isinf(approx) || (bits == 32 && std::fabs(approx) > std::numeric_limits<float>::max())) {
      return NumError("ParseFloat", s0, "value out of range");
    }
    return sign * 0.0;
  }
  if (ec != std::errc()) return syntax();
  return sign * v;
}

// Starts from the shortest scientific form and places the point by hand: 1500 is 1.5e+03, so the
// digits are 15 and the exponent 3.
std::string FormatFloat(double v, int bits) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  std::to_chars_result r;
  if (bits == 32) {
    // The cast matters for the shortest form: 0.1 stored as a float would otherwise print the
    // longer digits of its double value.
    r = std::to_chars(buf, buf + sizeof(buf), static_cast<float>(v), std::chars_format::scientific);
  } else {
    r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific);
  }
  std::string sci(buf, r.ptr);
  bool neg = !sci.empty() && sci[0] == '-';
  if (neg) sci.erase(0, 1);
  std::size_t epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  int exp = std::atoi(sci.c_str() + epos + 1);
  std::string digits;
  for (char c : mant) {
    if (c != '.') digits += c;
  }
  if (digits == "0") exp = 0;
  std::string out = neg ? "-" : "";
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += exp < 0 ? "e-" : "e+";
    int ax = exp < 0 ? -exp : exp;
    if (ax < 10) out += '0';
    out += std::to_string(ax);
    return out;
  }
  int dp = exp + 1;  // digits before the point
  // For 0.00015 the exponent is -4 and dp is -3, so three zeros go before 15.
  if (dp <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-dp), '0');
    out += digits;
  } else if (static_cast<std::size_t>(dp) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(dp) - digits.size(), '0');
  } else {
    out += digits.substr(0, dp);
    out += '.';
    out += digits.substr(dp);
  }
  return out;
}

}  // namespace term
