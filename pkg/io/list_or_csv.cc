/*
 * Turns one JSON value into a list of strings: an array gives one string per element, a string is
 * split at commas, and any other value gives a list of one. UnmarshalJSON parses first and assigns
 * only after success, which is what keeps the old list on an error.
 */
#include "pkg/io/list_or_csv.h"

#include <nlohmann/json.hpp>

#include "pkg/term/strconv.h"

namespace io {
namespace {

// The default text form of one decoded JSON value.
std::string DefaultText(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::string:
      return v.get<std::string>();
    case nlohmann::json::value_t::boolean:
      return v.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      // JSON numbers are read as double precision, so 1000000 prints as 1e+06.
      return term::FormatFloat(v.get<double>());
    case nlohmann::json::value_t::null:
      return "<nil>";
    default:
      // Nested arrays and objects come out as compact JSON text.
      return v.dump();
  }
}

std::string TrimBlanks(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  auto b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return "";
  auto e = s.find_last_not_of(kBlanks);
  return std::string(s.substr(b, e - b + 1));
}

// Gives at least one element: "" yields one empty string, and "a,,b" keeps its empty middle.
std::vector<std::string> splitCSV(std::string_view s) {
  std::vector<std::string> out;
  while (true) {
    auto comma = s.find(',');
    out.push_back(TrimBlanks(s.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace

std::vector<std::string> parseListOrCSV(const nlohmann::json& value) {
  if (value.is_array()) {
    std::vector<std::string> out;
    out.reserve(value.size());
    // Strings inside an array are not split, so ["a,b"] stays one element.
    for (const auto& e : value) out.push_back(DefaultText(e));
    return out;
  }
  if (value.is_string()) return splitCSV(value.get<std::string>());
  return {DefaultText(value)};
}

tlerror::Result<void> ListOrCSV::UnmarshalJSON(std::string_view json_text) {
  auto parsed = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return tlerror::Fail("invalid JSON value");
  values = parseListOrCSV(parsed);
  return {};
}

}  // namespace io
