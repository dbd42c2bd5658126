/*
 * Builds the choices for an enum flag from its descriptor, leaving out names such as
 * STATE_UNSPECIFIED.
 */
#include "pkg/format/enum_names.h"

namespace format {

std::vector<std::string> AllowedEnumNames(const google::protobuf::EnumDescriptor& e) {
  std::vector<std::string> out;
  for (int i = 0; i < e.value_count(); ++i) {
    const std::string& name = e.value(i)->name();
    if (!name.ends_with("UNSPECIFIED")) out.push_back(name);
  }
  return out;
}

}  // namespace format
