#pragma once
// Date and date-and-time flag values ("2025-03-01", "2025-03-01 7:05:09.25"), read as
// UTC into a timestamp message.
#include <google/protobuf/timestamp.pb.h>

#include <string_view>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace util {

// YYYY-MM-DD HH:MM:SS (one or more blanks between, a one- or two-digit hour, an
// optional fraction after "." or ","), else YYYY-MM-DD at midnight. The whole text must
// match; no zone is read. Error: "invalid timestamp format: <input>".
tlerror::Result<google::protobuf::Timestamp> parseDateOrDateTime(std::string_view dateOrDateTime);

}  // namespace util
