#pragma once
// JSON of schema messages in the standard mapping, written by us so that fields
// come in declaration order under their schema names with our own indentation.
// Only populated fields print; credentials (masked fields) never do.
#include <google/protobuf/message.h>

#include <string>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace format {

struct JsonOptions {
  // One level of indentation; empty writes the compact form on one line.
  std::string indent = "\t";
  // Indentation levels already in front of the document (for elements of an array).
  int base_level = 0;
  // Writes <, >, & and U+2028/U+2029 inside strings as \u escapes.
  bool html_escape = false;
};

// Appends the JSON document of msg (no final newline). Fails on values the mapping
// cannot express (invalid UTF-8, a timestamp or duration out of range, an Any of an
// unknown type, ...); out may then hold part of the document.
tlerror::Result<void> AppendJson(std::string& out, const google::protobuf::Message& msg,
                                 const JsonOptions& options = {});

}  // namespace format
