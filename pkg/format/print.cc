/*
 * Picks the printer by form name and appends its output to out. JSON is first built in a local
 * string, because AppendJson can fail halfway and out must then stay untouched; level matters only
 * for text.
 */
#include "pkg/format/print.h"

#include <fmt/format.h>

#include "pkg/format/flag.h"
#include "pkg/format/json.h"

namespace format {

tlerror::Result<void> PrintProtoAs(std::string& out, const google::protobuf::Message& msg,
                                   std::string_view form, int level) {
  if (form == "flag") {
    PrintFlagProto(out, msg, "");
  } else if (form == "json") {
    std::string doc;
    if (auto r = AppendJson(doc, msg); !r) return std::unexpected(r.error().Wrap("error marshaling to JSON"));
    out += doc;
    out += '\n';
  } else if (form == "text") {
    PrintTextProto(out, msg, level, nullptr);
  } else {
    out += fmt::format("unknown output format: {}\n", form);
  }
  return {};
}

}  // namespace format
