#pragma once
// The INI form of settings.ini and auth.ini: `key = value` lines before any section
// header. Reading keeps the last value of a key; comments and sections are skipped.
// Writing pads keys to the longest one and quotes a value only when it must:
// """...""" for a line break or a backquote, `...` for "#" or ";", "..." for leading
// or trailing blanks.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace cmds {

class IniDocument {
 public:
  // Fails with "key-value delimiter not found: %s" or "unclosed section: %s".
  static tlerror::Result<IniDocument> Parse(std::string_view text);

  std::optional<std::string> Get(std::string_view key) const;
  // Replaces the key's value, or adds the key at the end.
  void Set(std::string_view key, std::string value);
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

  // The file's text. Fails when a value has no form that reads back as itself (one
  // holding both a line break and every kind of quote); the message names the key only.
  tlerror::Result<std::string> Render() const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// The truth values the files accept (1, t, T, y, true, True, TRUE, yes, Yes, YES, on,
// On, ON and their opposites); nullopt for anything else.
std::optional<bool> ParseIniBool(std::string_view s);

// The value as it appears after " = ", quoted when needed; nullopt when no form reads
// back as the value.
std::optional<std::string> QuoteIniValue(std::string_view value);

}  // namespace cmds
