#pragma once
// Text quoting as the platform's messages print it: %q is a string in double quotes
// with escapes, a single character in single quotes.
#include <cstddef>
#include <string>
#include <string_view>

namespace term {

// Decodes one UTF-8 sequence at the start of s. Invalid or short sequences give
// U+FFFD with width 1, so every byte is consumed exactly once.
struct Rune {
  char32_t value;
  std::size_t width;
};
inline constexpr char32_t kRuneError = 0xFFFD;
Rune DecodeRune(std::string_view s);

// Number of characters (code points; an invalid byte counts as one).
std::size_t RuneCount(std::string_view s);

// Appends the UTF-8 encoding of r (U+FFFD for values that are no code point).
void AppendRune(std::string& out, char32_t r);

// Whether r prints as itself inside a quoted string.
bool IsPrint(char32_t r);

// "text" with escapes: \n \t \" \\, \xNN for bad bytes and control bytes,
// \uNNNN / \UNNNNNNNN for other characters that do not print.
std::string Quote(std::string_view s);

// 'c' with the same escapes.
std::string QuoteRune(char32_t r);

// `text` when the text can be written between back quotes, else Quote(s).
std::string QuoteBackquoted(std::string_view s);

}  // namespace term
