#pragma once
// Lookups between the names and numbers of schema enumerations, read from their
// descriptors: flag values become numbers, list cells and error texts show names.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/generated_enum_reflection.h>

#include <optional>
#include <string>
#include <string_view>

namespace client {

// The enum by its full name ("gateway.Deployment.Precision"); null when absent.
const google::protobuf::EnumDescriptor* FindEnum(std::string_view full_name);

// The value's name, or for a number the enum does not declare, the number in
// decimal: 99 gives "99".
std::string EnumText(const google::protobuf::EnumDescriptor& e, int number);

// The number-to-name table: empty for a number the enum does not declare.
std::string EnumName(const google::protobuf::EnumDescriptor& e, int number);

// The name-to-number table: exact and case-sensitive.
std::optional<int> EnumNumber(const google::protobuf::EnumDescriptor& e, std::string_view name);

// The whole number-to-name table as "map[0:A 1:B]", ascending by number.
std::string EnumTableText(const google::protobuf::EnumDescriptor& e);

template <class E>
std::string EnumText(E value) {
  return EnumText(*google::protobuf::GetEnumDescriptor<E>(), static_cast<int>(value));
}
template <class E>
std::string EnumName(E value) {
  return EnumName(*google::protobuf::GetEnumDescriptor<E>(), static_cast<int>(value));
}
template <class E>
std::optional<E> EnumNumber(std::string_view name) {
  auto n = EnumNumber(*google::protobuf::GetEnumDescriptor<E>(), name);
  if (!n) return std::nullopt;
  return static_cast<E>(*n);
}
template <class E>
std::string EnumTableText() {
  return EnumTableText(*google::protobuf::GetEnumDescriptor<E>());
}

}  // namespace client
