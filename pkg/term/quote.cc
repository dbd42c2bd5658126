/*
 * Decodes, encodes and escapes UTF-8 text for messages. Quote walks the input one sequence at a
 * time through DecodeRune, and AppendEscaped decides whether a decoded character is written as
 * itself, as a short escape or as hex. The width that DecodeRune returns moves the loops forward,
 * so it must be at least 1 for non-empty input. QuoteBackquoted leaves the text as it is, or falls
 * back to Quote at the first character it cannot accept.
 */
#include "pkg/term/quote.h"

namespace term {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHexByte(std::string& out, unsigned char b) {
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

// The quote and the backslash are handled before the IsPrint test: both are printable, and
// unescaped they would end the text early or start an escape. Only the quote in use is escaped, so
// Quote leaves a single quote alone and QuoteRune a double one.
void AppendEscaped(std::string& out, char32_t r, char quote) {
  if (r == static_cast<char32_t>(quote) || r == U'\\') {
    out += '\\';
    AppendRune(out, r);
    return;
  }
  if (IsPrint(r)) {
    AppendRune(out, r);
    return;
  }
  switch (r) {
    case U'\a': out += "\\a"; return;
    case U'\b': out += "\\b"; return;
    case U'\f': out += "\\f"; return;
    case U'\n': out += "\\n"; return;
    case U'\r': out += "\\r"; return;
    case U'\t': out += "\\t"; return;
    case U'\v': out += "\\v"; return;
    default: break;
  }
  if (r < U' ' || r == 0x7F) {
    AppendHexByte(out, static_cast<unsigned char>(r));
    return;
  }
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x10000) {
    out += "\\u";
    // Takes four bits at a time from the top, so U+00A0 gives 00a0 with its leading zeros.
    for (int s = 12; s >= 0; s -= 4) out += kHex[(r >> s) & 0xF];
  } else {
    out += "\\U";
    for (int s = 28; s >= 0; s -= 4) out += kHex[(r >> s) & 0xF];
  }
}

}  // namespace

Rune DecodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  auto cont = [&](std::size_t i) {
    return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
  };
  auto at = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i]) & 0x3F); };
  // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (cont(1)) return {(static_cast<char32_t>(b0 & 0x1F) << 6) | at(1), 2};
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (cont(1) && cont(2)) {
      char32_t r = (static_cast<char32_t>(b0 & 0x0F) << 12) | (at(1) << 6) | at(2);
      // Rejects overlong forms and surrogates: E0 80 80 decodes to 0, below 0x800, and falls
      // through to the error result.
      if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) return {r, 3};
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (cont(1) && cont(2) && cont(3)) {
      char32_t r = (static_cast<char32_t>(b0 & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
      if (r >= 0x10000 && r <= 0x10FFFF) return {r, 4};
    }
  }
  return {kRuneError, 1};
}

std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  while (!s.empty()) {
    auto b = static_cast<unsigned char>(s[0]);
    std::size_t w = b < 0x80 ? 1 : DecodeRune(s).width;
    s.remove_prefix(w);
    ++n;
  }
  return n;
}

void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  if (r < 0xA1) return false;  // C1 controls and the no-break space
  if (r == 0xAD) return false;  // soft hyphen
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return false;
  // Spaces other than U+0020, format characters, separators, private use and
  // non-characters: the classes that never print as themselves.
  if (r == 0x1680 || (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F) ||
      (r >= 0x205F && r <= 0x206F) || r == 0x3000 || r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB))
    return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;
  // Matches the last two code points of every plane, such as U+FFFE and U+1FFFF.
  if ((r & 0xFFFE) == 0xFFFE) return false;
  if (r >= 0xFDD0 && r <= 0xFDEF) return false;
  if (r >= 0xE0000) return false;  // tags, variation selectors supplement, private planes
  return true;
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    // Width 1 marks a bad byte; a real U+FFFD in the text has the same value but width 3, and is
    // kept as a character.
    if (r.width == 1 && r.value == kRuneError) {
      AppendHexByte(out, static_cast<unsigned char>(s[0]));
    } else {
      AppendEscaped(out, r.value, '"');
    }
    s.remove_prefix(r.width);
  }
  out += '"';
  return out;
}

std::string QuoteRune(char32_t r) {
  std::string out = "'";
  if (r > 0x10FFFF) r = kRuneError;
  AppendEscaped(out, r, '\'');
  out += '\'';
  return out;
}

std::string QuoteBackquoted(std::string_view s) {
  std::string_view rest = s;
  while (!rest.empty()) {
    Rune r = DecodeRune(rest);
    // Falls back with the whole of s, not rest, since nothing has been written yet.
    if (r.width == 1 && r.value == kRuneError) return Quote(s);
    if (r.value == U'`' || r.value == 0xFEFF) return Quote(s);
    if (r.value < U' ' && r.value != U'\t') return Quote(s);
    if (r.value == 0x7F) return Quote(s);
    rest.remove_prefix(r.width);
  }
  return "`" + std::string(s) + "`";
}

}  // namespace term
