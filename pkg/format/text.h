#pragma once
// The text form of a message: one "Label: value" line per shown field, in schema
// declaration order, nested messages one tab deeper.
#include <google/protobuf/message.h>

#include <string>
#include <vector>

namespace format {

// Shows a fetched resource in place of one field and hides others (the inline
// block of the single-resource runner).
struct TextInline {
  std::string field_name;  // printed as `expanded` instead of its own value
  const google::protobuf::Message* expanded = nullptr;
  std::vector<std::string> suppressed_fields;  // hidden here and in nested messages, not in `expanded`
};

// Appends the text form of msg at the indentation level (tabs).
void PrintTextProto(std::string& out, const google::protobuf::Message& msg, int level = 0,
                    const TextInline* inline_arg = nullptr);

}  // namespace format
