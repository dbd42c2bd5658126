/*
 * Set parses one flag occurrence as a CSV record and merges its entries into a sorted map; String
 * writes the map as a record that Set can read back.
 */
#include "pkg/mapvalue/map_value.h"

#include <vector>

namespace mapvalue {

std::string MapValue::String() const {
  std::vector<std::string> entries;
  entries.reserve(values_.size());
  for (const auto& [k, v] : values_) entries.push_back(k + "=" + v);
  std::string s = cli::WriteCSVRecord(entries);
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  std::size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

tlerror::Result<void> MapValue::Set(std::string_view value) {
  if (value.empty()) {
    values_.clear();
    return {};
  }
  auto fields = cli::ReadCSVRecord(value);
  if (!fields) return std::unexpected(fields.error().Wrap("error parsing comma-separate list"));
  for (const std::string& field : *fields) {
    // Only the first '=' splits: "b=x=y" stores "x=y" under "b", and a lone "=" stores an empty
    // value under an empty key.
    std::size_t eq = field.find('=');
    if (eq == std::string::npos) return tlerror::Failf("map entry \"{}\" is missing '='", field);
    values_.insert_or_assign(field.substr(0, eq), field.substr(eq + 1));
  }
  return {};
}

}  // namespace mapvalue
