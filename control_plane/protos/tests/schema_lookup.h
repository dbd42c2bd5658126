// Descriptor lookups shared by the schema tests. Lookups by name fail the
// running test when the name is missing and hand back nullptr, so a caller
// can ASSERT on the result or skip the entry.

#ifndef CONTROL_PLANE_PROTOS_TESTS_SCHEMA_LOOKUP_H_
#define CONTROL_PLANE_PROTOS_TESTS_SCHEMA_LOOKUP_H_

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "google/api/field_behavior.pb.h"
#include "google/api/visibility.pb.h"

namespace schema_test {

inline const google::protobuf::DescriptorPool& Pool() {
  return *google::protobuf::DescriptorPool::generated_pool();
}

inline const google::protobuf::Descriptor* Message(const std::string& name) {
  const google::protobuf::Descriptor* d = Pool().FindMessageTypeByName(name);
  EXPECT_NE(d, nullptr) << "no message " << name;
  return d;
}

inline const google::protobuf::EnumDescriptor* Enum(const std::string& name) {
  const google::protobuf::EnumDescriptor* e = Pool().FindEnumTypeByName(name);
  EXPECT_NE(e, nullptr) << "no enum " << name;
  return e;
}

inline const google::protobuf::FileDescriptor* File(const std::string& name) {
  const google::protobuf::FileDescriptor* f = Pool().FindFileByName(name);
  EXPECT_NE(f, nullptr) << "no schema file " << name;
  return f;
}

// By full name, "package.Message.field".
inline const google::protobuf::FieldDescriptor* Field(
    const std::string& full_name) {
  const google::protobuf::FieldDescriptor* f =
      Pool().FindFieldByName(full_name);
  EXPECT_NE(f, nullptr) << "no field " << full_name;
  return f;
}

inline const google::protobuf::FieldDescriptor* Field(
    const std::string& message, const std::string& field) {
  const google::protobuf::Descriptor* d = Message(message);
  if (d == nullptr) return nullptr;
  const google::protobuf::FieldDescriptor* f = d->FindFieldByName(field);
  EXPECT_NE(f, nullptr) << "no field " << message << "." << field;
  return f;
}

// A fresh message of a generated type, reached by name only.
inline std::unique_ptr<google::protobuf::Message> New(const std::string& name) {
  const google::protobuf::Descriptor* d = Message(name);
  if (d == nullptr) return nullptr;
  const google::protobuf::Message* prototype =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(d);
  if (prototype == nullptr) return nullptr;
  return std::unique_ptr<google::protobuf::Message>(prototype->New());
}

// Field numbers in declaration order.
inline std::vector<int> FieldNumbers(const google::protobuf::Descriptor& d) {
  std::vector<int> out;
  for (int i = 0; i < d.field_count(); ++i) out.push_back(d.field(i)->number());
  return out;
}

inline std::vector<google::api::FieldBehavior> Behaviors(
    const google::protobuf::FieldDescriptor& f) {
  std::vector<google::api::FieldBehavior> out;
  const auto& opts = f.options();
  for (int i = 0; i < opts.ExtensionSize(google::api::field_behavior); ++i) {
    out.push_back(opts.GetExtension(google::api::field_behavior, i));
  }
  return out;
}

inline std::string Restriction(const google::protobuf::FieldDescriptor& f) {
  return f.options().GetExtension(google::api::field_visibility).restriction();
}

// Messages of a file, nested ones included, map entries left out.
inline std::vector<const google::protobuf::Descriptor*> AllMessages(
    const google::protobuf::FileDescriptor& file) {
  std::vector<const google::protobuf::Descriptor*> todo;
  for (int i = 0; i < file.message_type_count(); ++i) {
    todo.push_back(file.message_type(i));
  }
  std::vector<const google::protobuf::Descriptor*> out;
  while (!todo.empty()) {
    const google::protobuf::Descriptor* d = todo.back();
    todo.pop_back();
    if (d->options().map_entry()) continue;
    out.push_back(d);
    for (int i = 0; i < d->nested_type_count(); ++i) {
      todo.push_back(d->nested_type(i));
    }
  }
  return out;
}

// Calls fn on a message and its nested ones, parents first, map entries left
// out.
template <typename Fn>
void ForEachMessage(const google::protobuf::Descriptor* d, Fn&& fn) {
  if (d->options().map_entry()) return;
  fn(d);
  for (int i = 0; i < d->nested_type_count(); ++i) {
    ForEachMessage(d->nested_type(i), fn);
  }
}

// Calls fn on every message of the file, in declaration order.
template <typename Fn>
void ForEachMessage(const google::protobuf::FileDescriptor* f, Fn&& fn) {
  for (int i = 0; i < f->message_type_count(); ++i) {
    ForEachMessage(f->message_type(i), fn);
  }
}

// Full names of the fields of the given files that satisfy pred. A missing
// file fails the test and is skipped.
template <typename Pred>
std::set<std::string> FieldsWhere(const std::vector<std::string>& files,
                                  Pred pred) {
  std::set<std::string> out;
  for (const std::string& name : files) {
    const google::protobuf::FileDescriptor* file = File(name);
    if (file == nullptr) continue;
    for (const google::protobuf::Descriptor* d : AllMessages(*file)) {
      for (int i = 0; i < d->field_count(); ++i) {
        if (pred(*d->field(i))) out.insert(d->field(i)->full_name());
      }
    }
  }
  return out;
}

// proto3 `optional`: a synthetic oneof of one field.
inline bool HasExplicitPresence(const google::protobuf::FieldDescriptor& f) {
  return f.real_containing_oneof() == nullptr &&
         f.containing_oneof() != nullptr;
}

// The JSON name protoc derives from a field name.
inline std::string LowerCamel(const std::string& name) {
  std::string out;
  bool upper = false;
  for (char c : name) {
    if (c == '_') {
      upper = true;
    } else {
      out +=
          upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                : c;
      upper = false;
    }
  }
  return out;
}

// Each file is a plain proto3 file of package gateway: no services, no extensions.
inline void ExpectPlainGatewayFiles(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const google::protobuf::FileDescriptor* file = File(name);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), "gateway") << name;
    EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3) << name;
    EXPECT_EQ(file->service_count(), 0) << name;
    EXPECT_EQ(file->extension_count(), 0) << name;
  }
}

}  // namespace schema_test

#endif  // CONTROL_PLANE_PROTOS_TESTS_SCHEMA_LOOKUP_H_
