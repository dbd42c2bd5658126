/*
 * Converts between enum numbers and value names through protobuf descriptors, keeping no state
 * between calls.
 */
#include "control_plane/client/enums.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace client {

namespace pb = google::protobuf;

const pb::EnumDescriptor* FindEnum(std::string_view full_name) {
  return pb::DescriptorPool::generated_pool()->FindEnumTypeByName(std::string(full_name));
}

std::string EnumText(const pb::EnumDescriptor& e, int number) {
  if (const auto* v = e.FindValueByNumber(number)) return v->name();
  return std::to_string(number);
}

std::string EnumName(const pb::EnumDescriptor& e, int number) {
  if (const auto* v = e.FindValueByNumber(number)) return v->name();
  return "";
}

std::optional<int> EnumNumber(const pb::EnumDescriptor& e, std::string_view name) {
  if (const auto* v = e.FindValueByName(std::string(name))) return v->number();
  return std::nullopt;
}

std::string EnumTableText(const pb::EnumDescriptor& e) {
  // The map sorts by number, and emplace keeps the first entry: were 1 declared as A and then as
  // B, the text would show 1:A, the name FindValueByNumber also picks. The views point into the
  // descriptor's own strings, which outlive this call.
  std::map<int, std::string_view> table;
  for (int i = 0; i < e.value_count(); ++i) table.emplace(e.value(i)->number(), e.value(i)->name());
  std::string out = "map[";
  bool first = true;
  for (const auto& [number, name] : table) {
    if (!first) out += ' ';
    first = false;
    fmt::format_to(std::back_inserter(out), "{}:{}", number, name);
  }
  out += ']';
  return out;
}

}  // namespace client
