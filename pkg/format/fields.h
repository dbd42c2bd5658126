#pragma once
// The field rules that the text and flag forms share: which fields are hidden,
// which are empty, which get no flag, how a field is labelled, and the default
// text form of a value.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <string>
#include <string_view>
#include <vector>

#include "google/api/field_behavior.pb.h"

namespace format {

// Fields that hold credentials (marked sensitive, or restricted INTERNAL): no
// output form shows them.
bool IsMasked(const google::protobuf::FieldDescriptor& field);

// The emptiness test of the printers: repeated fields without elements; float and
// double 0 (NaN is not empty); int32, int64, uint32, uint64 0; false; "". Enums,
// bytes, messages, maps and the other integer kinds are never empty.
bool IsEmpty(const google::protobuf::Message& msg, const google::protobuf::FieldDescriptor& field);

// Hidden by the visibility restriction (which wins over show_if_zero), else by
// emptiness unless show_if_zero is set.
bool ShouldSkipField(const google::protobuf::Message& msg, const google::protobuf::FieldDescriptor& field);

bool IsApiOnlyField(const google::protobuf::FieldDescriptor& field);

// No flag line: deprecated, api_only, output only or immutable.
bool IsFieldExcludedForFlags(const google::protobuf::FieldDescriptor& field);

std::vector<google::api::FieldBehavior> FieldBehaviors(const google::protobuf::FieldDescriptor& field);

// False only for a presence-tracking field that is not set.
bool IsSetOrImplicit(const google::protobuf::Message& msg, const google::protobuf::FieldDescriptor& field);

// "display_name" is labelled "Display Name", "aws_s3_config" "Aws S3 Config".
std::string PrettyFieldName(std::string_view name);

// The default text form of a singular value (index -1) or of one element: integers
// in decimal, true/false, strings as they are, bytes as "[104 105]", floats in their
// shortest form, enums by name, messages on one line in braces.
std::string ValueDefault(const google::protobuf::Message& msg, const google::protobuf::FieldDescriptor& field,
                         int index = -1);

// The entry messages of a map field, ordered by key.
std::vector<const google::protobuf::Message*> SortedMapEntries(const google::protobuf::Message& msg,
                                                               const google::protobuf::FieldDescriptor& field);

// The entries of a map field as (key, value) texts in their default form, ordered
// by key.
std::vector<std::pair<std::string, std::string>> MapEntries(const google::protobuf::Message& msg,
                                                            const google::protobuf::FieldDescriptor& field);

// A copy of msg without its masked fields, at every depth.
void ClearMaskedFields(google::protobuf::Message* msg);

}  // namespace format
