#pragma once
// One message in one of the output forms: "text", "json" or "flag".
#include <google/protobuf/message.h>

#include <string>
#include <string_view>

#include "control_plane/pkg/tlerror/tlerror.h"
#include "pkg/format/text.h"

namespace format {

// Appends msg in the named form: the text form at the level, the JSON document
// (tab-indented) followed by a newline, or the flag lines. An unknown form appends
// "unknown output format: %v\n". JSON that cannot be written is an error and
// appends nothing.
tlerror::Result<void> PrintProtoAs(std::string& out, const google::protobuf::Message& msg,
                                   std::string_view form, int level = 0);

}  // namespace format
