/*
 * Converts nanosecond counts to compact unit text and back. Formatting fills a fixed buffer from
 * its end towards its start, smallest part first, and passes along w, the index where the text so
 * far begins. Parsing adds up number and unit pairs as unsigned nanoseconds. Both sides handle the
 * sign apart from the magnitude, because the lowest int64_t has no positive counterpart.
 */
#include "pkg/term/duration.h"

#include <cstdint>
#include <optional>

namespace term {

namespace {

// Writes v/10^prec's fraction (without trailing zeros, without the point when zero)
// before position w; returns the new start and v/10^prec.
std::pair<int, uint64_t> FmtFrac(char* buf, int w, uint64_t v, int prec) {
  // Set at the first non-zero digit from the right. For v = 1500000000 and prec = 9, eight zeros
  // are skipped, "5" and "." are written, and 1 is returned as the whole part.
  bool print = false;
  for (int i = 0; i < prec; i++) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return {w, v};
}

int FmtInt(char* buf, int w, uint64_t v) {
  // The loop below writes nothing for zero, so its digit needs a case of its own.
  if (v == 0) {
    buf[--w] = '0';
    return w;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return w;
}

// Quoting of the duration parser's messages: non-ASCII and control bytes as \xNN.
std::string QuoteDuration(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  // As unsigned char, bytes from 0x80 up compare and shift as positive numbers; the two bytes of
  // "µ" come out as \xc2\xb5.
  for (unsigned char c : s) {
    if (c >= 0x80 || c < ' ') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::optional<uint64_t> UnitOf(std::string_view u) {
  if (u == "ns") return 1;
  // Accepts both UTF-8 characters that look like µ: the micro sign and the Greek letter mu.
  if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") return 1000;
  if (u == "ms") return 1000000;
  if (u == "s") return 1000000000ULL;
  if (u == "m") return 60ULL * 1000000000ULL;
  if (u == "h") return 3600ULL * 1000000000ULL;
  return std::nullopt;
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  // The longest result, "-2562047h47m16.854775808s", takes 25 bytes.
  char buf[32];
  int w = sizeof(buf);
  int64_t n = d.count();
  bool neg = n < 0;
  // Negating as unsigned is defined even for the lowest int64_t, which becomes 2^63.
  uint64_t u = neg ? static_cast<uint64_t>(0) - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  if (u < 1000000000ULL) {
    int prec = 0;
    buf[--w] = 's';
    // Without this return, zero would go on to the smallest unit and read "0ns".
    if (u == 0) return "0s";
    if (u < 1000) {
      prec = 0;
      buf[--w] = 'n';
    } else if (u < 1000000) {
      prec = 3;
      // The buffer fills backwards, so the second byte of "µ" goes in first.
      buf[--w] = '\xB5';
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    auto [w2, v] = FmtFrac(buf, w, u, prec);
    w = FmtInt(buf, w2, v);
  } else {
    buf[--w] = 's';
    // For 90 minutes v is 5400 here: 5400 % 60 gives "0s", then 90 % 60 gives "30m", then 1 gives
    // "1h", together "1h30m0s".
    auto [w2, v] = FmtFrac(buf, w, u, 9);
    w = FmtInt(buf, w2, v % 60);
    v /= 60;
    if (v > 0) {
      buf[--w] = 'm';
      w = FmtInt(buf, w, v % 60);
      v /= 60;
      if (v > 0) {
        buf[--w] = 'h';
        w = FmtInt(buf, w, v);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof(buf) - w);
}

tlerror::Result<std::chrono::nanoseconds> ParseDuration(std::string_view orig) {
  // One more than the largest int64_t: a negative duration may have this magnitude, a positive one
  // is refused at the end.
  constexpr uint64_t kLimit = 1ULL << 63;
  auto invalid = [&] { return tlerror::Fail("time: invalid duration " + QuoteDuration(orig)); };
  std::string_view s = orig;
  uint64_t d = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // A plain zero, with or without a sign, is the one number accepted without a unit.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return invalid();
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  while (!s.empty()) {
    uint64_t v = 0, f = 0;
    double scale = 1;
    if (!(s[0] == '.' || is_digit(s[0]))) return invalid();
    std::size_t i = 0;
    for (; i < s.size() && is_digit(s[i]); i++) {
      // Checked before multiplying, so v * 10 plus a digit cannot wrap and the test after it sees
      // the true value.
      if (v > kLimit / 10) return invalid();
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kLimit) return invalid();
    }
    bool pre = i > 0;
    s.remove_prefix(i);
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      std::size_t j = 0;
      bool overflow = false;
      for (; j < s.size() && is_digit(s[j]); j++) {
        // Digits too fine to hold are still consumed but change neither f nor scale, so they cost
        // precision and are no error.
        if (overflow) continue;
        if (f > (kLimit - 1) / 10) {
          overflow = true;
          continue;
        }
        uint64_t y = f * 10 + static_cast<uint64_t>(s[j] - '0');
        if (y > kLimit) {
          overflow = true;
          continue;
        }
        f = y;
        scale *= 10;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    // Either side of the point may be empty, as in ".5s" or "1.s", but not both.
    if (!pre && !post) return invalid();
    std::size_t k = 0;
    for (; k < s.size(); k++) {
      // A unit runs up to the next digit or point. A sign inside the text thus joins the unit:
      // "1h-30m" fails on unknown unit "h-".
      if (s[k] == '.' || is_digit(s[k])) break;
    }
    if (k == 0) return tlerror::Fail("time: missing unit in duration " + QuoteDuration(orig));
    std::string_view u = s.substr(0, k);
    s.remove_prefix(k);
    auto unit = UnitOf(u);
    if (!unit) {
      return tlerror::Fail("time: unknown unit " + QuoteDuration(u) + " in duration " + QuoteDuration(orig));
    }
    if (v > kLimit / *unit) return invalid();
    v *= *unit;
    if (f > 0) {
      // For "1.5s", f is 5 and scale 10, which adds 5 * (1000000000 / 10) = 500000000. The cast
      // drops any part below a nanosecond.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(*unit) / scale));
      if (v > kLimit) return invalid();
    }
    d += v;
    if (d > kLimit) return invalid();
  }
  // The unsigned negation lets a magnitude of 2^63 become the lowest int64_t.
  if (neg) return std::chrono::nanoseconds(static_cast<int64_t>(0 - d));
  if (d > kLimit - 1) return invalid();
  return std::chrono::nanoseconds(static_cast<int64_t>(d));
}

}  // namespace term
