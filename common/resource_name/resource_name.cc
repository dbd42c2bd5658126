#include "common/resource_name/resource_name.h"

#include <fmt/format.h>
#include <re2/re2.h>

namespace resource_name {

namespace {

constexpr std::size_t kMaxIdLength = 63;

// Compiled once; RE2 is safe to share between threads.
bool isValidChars(std::string_view s) {
  static const RE2* const kValidChars = [] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);  // byte semantics
    return new RE2("^[a-z0-9-]+$", options);
  }();
  return RE2::FullMatch(s, *kValidChars);
}

std::vector<std::string_view> SplitOnSlash(std::string_view s) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = s.find('/', start);
    if (slash == std::string_view::npos) {
      tokens.push_back(s.substr(start));
      return tokens;
    }
    tokens.push_back(s.substr(start, slash - start));
    start = slash + 1;
  }
}

std::string ExpectedFormat(std::span<const std::string_view> collections) {
  std::string out;
  for (std::string_view c : collections) {
    if (!out.empty()) out += '/';
    out += fmt::format("{}/<{}-id>", c, c);
  }
  return out;
}

// Length of the UTF-8 sequence at s[i] and its code point, or 0 when it is not valid.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t* rune) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  std::size_t len;
  char32_t r;
  if (c < 0x80) {
    *rune = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    len = 2, r = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, r = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, r = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    r = (r << 6) | (b(k) & 0x3F);
  }
  if ((len == 3 && r < 0x800) || (len == 4 && (r < 0x10000 || r > 0x10FFFF)) ||
      (r >= 0xD800 && r <= 0xDFFF)) {
    return 0;
  }
  *rune = r;
  return len;
}

// Runes that print nothing visible or reorder the text around them.
bool IsInvisible(char32_t r) {
  return (r >= 0x80 && r <= 0x9F) || r == 0xAD || (r >= 0x200B && r <= 0x200F) ||
         (r >= 0x2028 && r <= 0x202E) || (r >= 0x2060 && r <= 0x206F) || r == 0xFEFF;
}

}  // namespace

tlerror::Result<void> ValidateIdLegacy(std::string_view id) {
  if (id.empty()) return tlerror::Fail("id must be at least 1 character long");
  if (id.size() > kMaxIdLength) {
    return tlerror::Failf("id length ({}) must not exceed {} characters", id.size(), kMaxIdLength);
  }
  if (!isValidChars(id)) return tlerror::Fail("id must only contain lowercase a-z, 0-9, and hyphen (-)");
  if (id.front() == '-') return tlerror::Fail("first character of id must not be '-'");
  if (id.back() == '-') return tlerror::Fail("last character of id must not be '-'");
  return {};
}

namespace internal {

tlerror::Result<std::vector<std::string>> ParseName(std::string_view name,
                                                    std::span<const std::string_view> collections,
                                                    const ParseOptions& opts) {
  parseOptions options;
  for (const ParseOption& opt : opts) {
    if (opt) opt(&options);
  }

  std::vector<std::string_view> tokens = SplitOnSlash(name);
  if (tokens.size() != 2 * collections.size()) {
    return tlerror::Failf("name must be in the format: \"{}\"", ExpectedFormat(collections));
  }

  std::vector<std::string> ids;
  ids.reserve(collections.size());
  for (std::size_t i = 0; i < collections.size(); ++i) {
    std::string_view collection = tokens[2 * i];
    std::string_view id = tokens[2 * i + 1];
    if (collection != collections[i]) {
      return tlerror::Failf("name {} must be in the format: {}. Expected part [{}] to be {}, but received {}",
                            Quote(name), Quote(ExpectedFormat(collections)), i, Quote(collections[i]),
                            Quote(collection));
    }
    if (id == "-") {
      if (!options.allowWildcards) return tlerror::Fail("wildcard \"-\" is not allowed");
    } else if (auto valid = ValidateIdLegacy(id); !valid) {
      return std::unexpected(valid.error().Wrap(fmt::format("invalid id \"{}\"", id)));
    }
    ids.emplace_back(id);
  }
  return ids;
}

std::string FormatName(std::span<const std::string_view> collections, std::span<const std::string_view> ids) {
  std::string out;
  for (std::size_t i = 0; i < collections.size(); ++i) {
    if (!out.empty()) out += '/';
    out += collections[i];
    out += '/';
    out += i < ids.size() ? ids[i] : std::string_view("UNKNOWN");
  }
  return out;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    char32_t r;
    std::size_t len = DecodeUtf8(s, i, &r);
    if (len == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    switch (r) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (r < 0x20 || r == 0x7F) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
        } else if (IsInvisible(r)) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
        } else {
          out.append(s.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace internal

tlerror::Result<std::vector<std::string>> ParseName(std::string_view name,
                                                    const std::vector<std::string>& collections,
                                                    const ParseOptions& opts) {
  std::vector<std::string_view> words(collections.begin(), collections.end());
  return internal::ParseName(name, words, opts);
}

std::string FormatName(const std::vector<std::string>& collections, const std::vector<std::string>& ids) {
  std::vector<std::string_view> words(collections.begin(), collections.end());
  std::vector<std::string_view> values(ids.begin(), ids.end());
  return internal::FormatName(words, values);
}

}  // namespace resource_name
