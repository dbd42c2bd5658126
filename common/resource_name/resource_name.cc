/*
 * Splits a full resource name into checked IDs and joins IDs back into a name. The logic sits in
 * the internal functions, which work on spans of views; the public ParseName and FormatName build
 * views of their vectors and forward. Parsing applies the options, counts the parts, then takes
 * word and ID pair by pair and stops at the first bad one. Formatting checks nothing, so its
 * output need not parse.
 */
#include "common/resource_name/resource_name.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include "pkg/term/quote.h"

namespace resource_name {

namespace {

constexpr std::size_t kMaxIdLength = 63;

// Compiled once; RE2 is safe to share between threads.
bool isValidChars(std::string_view s) {
  // Never deleted, so the pattern stays usable while other static objects are being destroyed.
  static const RE2* const kValidChars = [] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);  // byte semantics
    return new RE2("^[a-z0-9-]+$", options);
  }();
  return RE2::FullMatch(s, *kValidChars);
}

// Keeps empty tokens and returns one more than there are slashes: "accounts/" gives "accounts" and
// "". The tokens are views into s, which must outlive them.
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

}  // namespace

tlerror::Result<void> ValidateIdLegacy(std::string_view id) {
  // Has to come first, because front() and back() below are undefined on an empty view.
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
    // A later option overrides an earlier one. Empty functions are skipped, as calling one would
    // throw.
    if (opt) opt(&options);
  }

  std::vector<std::string_view> tokens = SplitOnSlash(name);
  // Two words need exactly 4 tokens. This check also keeps the loop's indexes in range.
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
                            term::Quote(name), term::Quote(ExpectedFormat(collections)), i,
                            term::Quote(collections[i]), term::Quote(collection));
    }
    // Tested before the ID rule, which would refuse "-" for its leading hyphen.
    if (id == "-") {
      if (!options.allowWildcards) return tlerror::Fail("wildcard \"-\" is not allowed");
    } else if (auto valid = ValidateIdLegacy(id); !valid) {
      // Wrapping keeps the rule's own error reachable through Unwrap.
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

}  // namespace internal

tlerror::Result<std::vector<std::string>> ParseName(std::string_view name,
                                                    const std::vector<std::string>& collections,
                                                    const ParseOptions& opts) {
  // These views borrow from collections for the length of the call; the returned IDs are separate
  // strings.
  std::vector<std::string_view> words(collections.begin(), collections.end());
  return internal::ParseName(name, words, opts);
}

std::string FormatName(const std::vector<std::string>& collections, const std::vector<std::string>& ids) {
  std::vector<std::string_view> words(collections.begin(), collections.end());
  std::vector<std::string_view> values(ids.begin(), ids.end());
  return internal::FormatName(words, values);
}

}  // namespace resource_name
