#pragma once
// The flag form of a message: one shell-quoted "--name=value \" line per field that
// a user could set on the command line, so the lines paste back as one command.
#include <google/protobuf/message.h>

#include <string>
#include <string_view>

namespace format {

// Appends the flag lines of msg; nested messages pass their flag name as prefix.
void PrintFlagProto(std::string& out, const google::protobuf::Message& msg, std::string_view prefix = "");

// "scale_up_window" under "autoscaling-policy" gives "autoscaling-policy-scale-up-window".
std::string FieldNameToFlagName(std::string_view field_name, std::string_view prefix);

// The value as one word for a POSIX shell: unchanged when it holds only letters,
// digits and _@%+=:,./- ; "" when empty; otherwise in single quotes, each single
// quote written as '\''.
std::string ShellEscape(std::string_view s);

}  // namespace format
