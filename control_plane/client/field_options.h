#pragma once
// The field annotations that the printers and the editor act on, read from the
// field's options through the descriptors compiled into the program.
#include <google/protobuf/descriptor.h>

#include <string>

#include "google/api/field_behavior.pb.h"

namespace client {

bool HasFieldBehavior(const google::protobuf::FieldDescriptor& field, google::api::FieldBehavior behavior);
bool IsOutputOnly(const google::protobuf::FieldDescriptor& field);
bool IsImmutable(const google::protobuf::FieldDescriptor& field);
bool IsApiOnly(const google::protobuf::FieldDescriptor& field);
bool ShowIfZero(const google::protobuf::FieldDescriptor& field);
// Holds a credential.
bool IsSensitive(const google::protobuf::FieldDescriptor& field);
// The visibility restriction text ("SUPERUSER_ONLY"); empty when there is none.
std::string VisibilityRestriction(const google::protobuf::FieldDescriptor& field);

}  // namespace client
