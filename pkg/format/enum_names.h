#pragma once
// The names a user may give for an enumerated flag.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/generated_enum_reflection.h>

#include <string>
#include <vector>

namespace format {

// The declared value names in declaration order, without those that end with
// "UNSPECIFIED".
std::vector<std::string> AllowedEnumNames(const google::protobuf::EnumDescriptor& e);

template <class E>
std::vector<std::string> AllowedEnumNames() {
  return AllowedEnumNames(*google::protobuf::GetEnumDescriptor<E>());
}

}  // namespace format
