// Facts of the shared schema files that the printers, the editor and the
// call path rely on: declaration orders, presence, annotations and the wire
// numbers of the published types.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buf/validate/validate.pb.h"
#include "control_plane/protos/tests/schema_lookup.h"
#include "gateway/options.pb.h"
#include "gateway/status.pb.h"
#include "gateway/test_resource.pb.h"
#include "google/api/annotations.pb.h"
#include "google/api/field_behavior.pb.h"
#include "google/api/resource.pb.h"
#include "google/api/visibility.pb.h"
#include "google/longrunning/operations.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using schema_test::Behaviors;
using schema_test::Enum;
using schema_test::FieldNumbers;
using schema_test::Message;
using schema_test::Pool;

// Compares descriptors of the shared schema files with literal expectations: a test fixture
// message, the project's own option extensions, its status types, and the published Google and
// buf.validate types. The usual path is to look a descriptor up by full name through the
// schema_test helpers, assert that it is not null, and then walk its members by index or number.
// Two tests go further and send data through the wire format, one with an undeclared enum number
// and one with raw option bytes parsed into typed options. No test changes state that another one
// reads, so their order is free.
TEST(TestResourceSchema, FieldsInDeclarationOrderSkipSeventeen) {
  const Descriptor* res = Message("gateway.TestResource");
  ASSERT_NE(res, nullptr);
  const Descriptor& d = *res;
  // Holds 1 to 16 and 18 to 31, thirty numbers in rising order. Comparing whole vectors checks the
  // declaration order as well as the set of numbers.
  std::vector<int> want;
  for (int n = 1; n <= 31; ++n) {
    if (n != 17) want.push_back(n);
  }
  EXPECT_EQ(FieldNumbers(d), want);
  EXPECT_EQ(d.FindFieldByNumber(17), nullptr);
  // 17 is a plain gap, not a retired number.
  EXPECT_EQ(d.reserved_range_count(), 0);
  EXPECT_EQ(d.reserved_name_count(), 0);
  // Number 17 is not set aside for extensions either.
  EXPECT_EQ(d.extension_range_count(), 0);
}

TEST(TestResourceSchema, ScalarTypesOfFieldsTwoToFifteen) {
  const Descriptor* res = Message("gateway.TestResource");
  ASSERT_NE(res, nullptr);
  const Descriptor& d = *res;
  // Entry i belongs to field number i + 2: entry 0, the double, is field 2 and entry 13, the
  // string, is field 15. Inserting an entry in the middle moves all later ones to the wrong field.
  const std::vector<FieldDescriptor::Type> want = {
      FieldDescriptor::TYPE_DOUBLE,   FieldDescriptor::TYPE_FLOAT,
      FieldDescriptor::TYPE_INT32,    FieldDescriptor::TYPE_INT64,
      FieldDescriptor::TYPE_UINT32,   FieldDescriptor::TYPE_UINT64,
      FieldDescriptor::TYPE_SINT32,   FieldDescriptor::TYPE_SINT64,
      FieldDescriptor::TYPE_FIXED32,  FieldDescriptor::TYPE_FIXED64,
      FieldDescriptor::TYPE_SFIXED32, FieldDescriptor::TYPE_SFIXED64,
      FieldDescriptor::TYPE_BOOL,     FieldDescriptor::TYPE_STRING};
  for (size_t i = 0; i < want.size(); ++i) {
    // Looks up by number rather than by index, so the result does not depend on where the field is
    // declared.
    const FieldDescriptor* f = d.FindFieldByNumber(static_cast<int>(i) + 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->type(), want[i]) << f->name();
  }
  // Pairs a field with the full name of the message or enum it refers to.
  struct Typed {
    const char* field;
    const char* type;
  };
  // The type is spelled out on each element because a range loop over a bare braced list can
  // deduce its element type only if all elements have the same one.
  for (const Typed& t :
       {Typed{"f16", "google.protobuf.Timestamp"},
        Typed{"f18", "gateway.TestResource.InnerEnum"},
        Typed{"f19", "gateway.OuterEnum"},
        Typed{"f20", "gateway.TestResource.InnerMessage"},
        Typed{"f21", "gateway.OuterMessage"}, Typed{"f22", "google.type.Date"},
        Typed{"f28", "gateway.TestResource.NestedMessage"},
        Typed{"f31", "gateway.TestResource.NestedMessage"}}) {
    const FieldDescriptor* f = d.FindFieldByName(t.field);
    ASSERT_NE(f, nullptr) << t.field;
    // An enum field has no message type, so the enum name is used in that case. Rows must name
    // message or enum fields, as both pointers are null for a scalar.
    const std::string got = f->message_type() != nullptr
                                ? f->message_type()->full_name()
                                : f->enum_type()->full_name();
    EXPECT_EQ(got, t.type) << t.field;
  }
}

TEST(TestResourceSchema, NoExplicitPresenceNoOneofsPlainJsonNames) {
  const FileDescriptor* file =
      Pool().FindFileByName("gateway/test_resource.proto");
  ASSERT_NE(file, nullptr);
  // A work list of messages still to visit. It starts with the top-level ones and grows by the
  // nested types of each message taken from it, so every depth is covered.
  std::vector<const Descriptor*> todo;
  for (int i = 0; i < file->message_type_count(); ++i) {
    todo.push_back(file->message_type(i));
  }
  int messages = 0;
  while (!todo.empty()) {
    const Descriptor* d = todo.back();
    todo.pop_back();
    ++messages;
    // This count includes synthetic oneofs, so zero rules out proto3 optional fields as well as
    // written oneofs.
    EXPECT_EQ(d->oneof_decl_count(), 0) << d->full_name();
    for (int i = 0; i < d->nested_type_count(); ++i) {
      todo.push_back(d->nested_type(i));
    }
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* f = d->field(i);
      EXPECT_FALSE(f->has_optional_keyword()) << f->full_name();
      // Without presence a zero scalar and an unset one are the same.
      EXPECT_EQ(f->has_presence(), f->message_type() != nullptr)
          << f->full_name();
      // The default JSON name is the lowerCamelCase form of the field name. The two are equal only
      // while names have no underscore to remove and no differing json_name is set.
      EXPECT_EQ(f->json_name(), f->name()) << f->full_name();
    }
  }
  // The five are TestResource, OuterMessage, InnerMessage, NestedMessage and InnerNested. A map
  // field would add a generated entry message and raise the count.
  EXPECT_EQ(messages, 5);
}

// Descriptor source paths address a declaration by its index in each list, so moving a type
// changes its path. In a file, messages are field 4, and nested types are field 3 of a message,
// which makes NestedMessage {4, 0, 3, 1} and InnerNested {4, 0, 3, 1, 3, 0}.
TEST(TestResourceSchema, TypeSlotsAndIndexPaths) {
  const FileDescriptor* file =
      Pool().FindFileByName("gateway/test_resource.proto");
  ASSERT_NE(file, nullptr);
  // The count checks in this test are assertions because the indexed accesses after them need
  // those slots to exist.
  ASSERT_EQ(file->message_type_count(), 2);
  EXPECT_EQ(file->message_type(0)->name(), "TestResource");
  EXPECT_EQ(file->message_type(1)->name(), "OuterMessage");
  // Top-level enums have an index list of their own, so OuterEnum is slot 0 here no matter where
  // it stands among the messages.
  ASSERT_EQ(file->enum_type_count(), 1);
  EXPECT_EQ(file->enum_type(0)->name(), "OuterEnum");

  const Descriptor* res = file->message_type(0);
  ASSERT_EQ(res->nested_type_count(), 2);
  EXPECT_EQ(res->nested_type(0)->name(), "InnerMessage");
  EXPECT_EQ(res->nested_type(1)->name(), "NestedMessage");
  ASSERT_EQ(res->nested_type(1)->nested_type_count(), 1);
  EXPECT_EQ(res->nested_type(1)->nested_type(0)->full_name(),
            "gateway.TestResource.NestedMessage.InnerNested");
  ASSERT_EQ(res->enum_type_count(), 1);
  EXPECT_EQ(res->enum_type(0)->name(), "InnerEnum");

  // Collected in import order; the same imports written in another order would fail the
  // comparison.
  std::vector<std::string> imports;
  for (int i = 0; i < file->dependency_count(); ++i) {
    imports.push_back(file->dependency(i)->name());
  }
  EXPECT_EQ(imports,
            (std::vector<std::string>{
                "gateway/options.proto", "google/api/field_behavior.proto",
                "google/api/resource.proto", "google/protobuf/timestamp.proto",
                "google/type/date.proto"}));
}

// In protobuf, an enum value's full name is scoped beside its enum, not inside it. The two ONE
// values can coexist because one enum sits at package level and the other within TestResource; a
// second package-level enum with a ONE would clash with gateway.ONE.
TEST(TestResourceSchema, SameValueNameInTwoEnumScopes) {
  const EnumDescriptor* outer = Enum("gateway.OuterEnum");
  const EnumDescriptor* inner = Enum("gateway.TestResource.InnerEnum");
  ASSERT_NE(outer, nullptr);
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(outer->FindValueByName("ONE"), nullptr);
  ASSERT_NE(inner->FindValueByName("ONE"), nullptr);
  EXPECT_EQ(outer->FindValueByName("ONE")->full_name(), "gateway.ONE");
  EXPECT_EQ(inner->FindValueByName("ONE")->full_name(),
            "gateway.TestResource.ONE");
  EXPECT_EQ(inner->value(0)->name(), "INNER_ENUM_UNSPECIFIED");
  EXPECT_EQ(outer->value(0)->name(), "OUTER_ENUM_UNSPECIFIED");
  // Number 2 is undeclared in this enum, which is what the next test relies on when it writes a 2
  // into f18.
  EXPECT_EQ(inner->FindValueByNumber(2), nullptr);
}

TEST(TestResourceSchema, UndeclaredEnumNumberSurvivesTheWire) {
  gateway::TestResource r;
  // Reflection accepts a plain int, so a number with no generated constant can be stored without
  // casting it to the enum type.
  r.GetReflection()->SetEnumValue(&r, r.GetDescriptor()->FindFieldByName("f18"),
                                  2);
  gateway::TestResource back;
  ASSERT_TRUE(back.ParseFromString(r.SerializeAsString()));
  // Proto3 enums are open, so parsing keeps the 2 in the field itself. With a closed enum the
  // number would go to the unknown fields and f18 would read as its default.
  EXPECT_EQ(static_cast<int>(back.f18()), 2);
}

TEST(TestResourceSchema, FieldAnnotations) {
  using google::api::IMMUTABLE;
  using google::api::OUTPUT_ONLY;
  using google::api::REQUIRED;
  // The expected options of one field. The behaviours are compared as a vector, so their order
  // counts: f27 has to list REQUIRED ahead of IMMUTABLE.
  struct Case {
    const char* field;
    bool api_only;
    std::vector<google::api::FieldBehavior> behaviors;
    bool deprecated;
  };
  // Names are fully qualified so that one table can cover the resource, its nested message and the
  // message nested inside that one.
  const std::vector<Case> cases = {
      {"gateway.TestResource.name", false, {}, false},
      {"gateway.TestResource.f15", false, {}, false},
      {"gateway.TestResource.f23", true, {}, false},
      {"gateway.TestResource.f24", false, {IMMUTABLE}, false},
      {"gateway.TestResource.f25", false, {OUTPUT_ONLY}, false},
      {"gateway.TestResource.f26", false, {}, true},
      {"gateway.TestResource.f27", false, {REQUIRED, IMMUTABLE}, false},
      {"gateway.TestResource.f28", false, {}, false},
      {"gateway.TestResource.f29", true, {}, false},
      {"gateway.TestResource.f30", false, {IMMUTABLE}, false},
      {"gateway.TestResource.f31", false, {OUTPUT_ONLY}, false},
      {"gateway.TestResource.NestedMessage.baz", false, {}, false},
      {"gateway.TestResource.NestedMessage.qux", true, {}, false},
      {"gateway.TestResource.NestedMessage.quux", false, {IMMUTABLE}, false},
      {"gateway.TestResource.NestedMessage.quuz", false, {OUTPUT_ONLY}, false},
      {"gateway.TestResource.NestedMessage.corge", false, {}, true},
      {"gateway.TestResource.NestedMessage.grault", false, {}, false},
      {"gateway.TestResource.NestedMessage.InnerNested.garply",
       false,
       {},
       false},
      {"gateway.TestResource.NestedMessage.InnerNested.waldo", true, {}, false},
      {"gateway.TestResource.NestedMessage.InnerNested.fred",
       false,
       {IMMUTABLE},
       false},
  };
  for (const Case& c : cases) {
    // The pool resolves the complete dotted path, so fields at all three depths go through the
    // same lookup.
    const FieldDescriptor* f = Pool().FindFieldByName(c.field);
    ASSERT_NE(f, nullptr) << c.field;
    const auto& o = f->options();
    // Reads the option's value, with the default standing in when it is unset. The false rows
    // therefore do not distinguish an absent option from one written as false.
    EXPECT_EQ(o.GetExtension(gateway::api_only), c.api_only) << c.field;
    EXPECT_EQ(Behaviors(*f), c.behaviors) << c.field;
    EXPECT_EQ(o.deprecated(), c.deprecated) << c.field;
    // The fixture carries none of these.
    EXPECT_FALSE(o.HasExtension(gateway::show_if_zero)) << c.field;
    // Here presence is tested rather than value, so even an option written out with its default
    // would fail.
    EXPECT_FALSE(o.HasExtension(google::api::field_visibility)) << c.field;
    EXPECT_FALSE(o.HasExtension(gateway::sensitive)) << c.field;
  }
}

TEST(TestResourceSchema, ResourceDescriptors) {
  const Descriptor* res = Message("gateway.TestResource");
  ASSERT_NE(res, nullptr);
  const auto& o = res->options();
  // Asserted first because GetExtension on an unset message option returns an empty default, which
  // would turn one clear failure into several puzzling ones.
  ASSERT_TRUE(o.HasExtension(google::api::resource));
  const google::api::ResourceDescriptor& rd =
      o.GetExtension(google::api::resource);
  EXPECT_EQ(rd.type(), "tessaline.ai/TestResource");
  ASSERT_EQ(rd.pattern_size(), 1);
  EXPECT_EQ(rd.pattern(0),
            "accounts/{AccountId}/testResources/{TestResourceId}");
  EXPECT_EQ(rd.plural(), "testResources");
  EXPECT_EQ(rd.singular(), "testResource");
  EXPECT_TRUE(rd.name_field().empty());

  ASSERT_TRUE(o.HasExtension(gateway::api_resource));
  const gateway::ApiResource& ar = o.GetExtension(gateway::api_resource);
  EXPECT_EQ(ar.parent_type(), "Account");
  EXPECT_TRUE(ar.has_db_only_fields());
  // A false bool may be unset or written out; this check accepts both.
  EXPECT_FALSE(ar.skip_db_mapping());
  EXPECT_FALSE(ar.superuser_only());

  // The negative case: an ordinary message of the same file carries no resource annotation.
  const Descriptor* outer = Message("gateway.OuterMessage");
  ASSERT_NE(outer, nullptr);
  EXPECT_FALSE(outer->options().HasExtension(google::api::resource));
}

TEST(OptionsSchema, OwnExtensionsInDeclarationOrder) {
  const FileDescriptor* file = Pool().FindFileByName("gateway/options.proto");
  ASSERT_NE(file, nullptr);
  // The only import is protobuf's own descriptor.proto, so a schema that uses these options pulls
  // in no other project file through them.
  ASSERT_EQ(file->dependency_count(), 1);
  EXPECT_EQ(file->dependency(0)->name(), "google/protobuf/descriptor.proto");
  ASSERT_EQ(file->message_type_count(), 1);
  EXPECT_EQ(file->message_type(0)->name(), "ApiResource");
  EXPECT_EQ(FieldNumbers(*file->message_type(0)),
            (std::vector<int>{1, 2, 3, 4}));

  // An expected extension: its short name, its number, the full name of the options message it
  // extends, and its value type.
  struct Ext {
    const char* name;
    int number;
    const char* extends;
    FieldDescriptor::Type type;
  };
  // The rows are in declaration order, which is not numeric order: db_proto_json with 10009 stands
  // before show_if_zero with 10005. The loop below compares by index, so the rows must not be
  // sorted.
  const std::vector<Ext> want = {
      {"api_resource", 10000, "google.protobuf.MessageOptions",
       FieldDescriptor::TYPE_MESSAGE},
      {"api_only", 10003, "google.protobuf.FieldOptions",
       FieldDescriptor::TYPE_BOOL},
      {"db_json", 10004, "google.protobuf.FieldOptions",
       FieldDescriptor::TYPE_BOOL},
      {"db_proto_json", 10009, "google.protobuf.FieldOptions",
       FieldDescriptor::TYPE_BOOL},
      {"show_if_zero", 10005, "google.protobuf.FieldOptions",
       FieldDescriptor::TYPE_BOOL},
      {"db_index", 10006, "google.protobuf.FieldOptions",
       FieldDescriptor::TYPE_STRING},
      {"db_unique_index", 10007, "google.protobuf.FieldOptions",
       FieldDescriptor::TYPE_BOOL},
      {"db_unique_named_index", 10008, "google.protobuf.FieldOptions",
       FieldDescriptor::TYPE_STRING},
      {"sensitive", 10010, "google.protobuf.FieldOptions",
       FieldDescriptor::TYPE_BOOL},
  };
  // Guards want[i] in the loop; a tenth extension stops the test here until it gets a row.
  ASSERT_EQ(file->extension_count(), static_cast<int>(want.size()));
  for (int i = 0; i < file->extension_count(); ++i) {
    const FieldDescriptor* e = file->extension(i);
    EXPECT_EQ(e->name(), want[i].name);
    EXPECT_EQ(e->number(), want[i].number) << e->name();
    // For an extension field, containing_type is the message being extended, not the scope in
    // which the extension was declared.
    EXPECT_EQ(e->containing_type()->full_name(), want[i].extends) << e->name();
    EXPECT_EQ(e->type(), want[i].type) << e->name();
  }
}

// Serialized options carry extension numbers and no names, so a changed number would make existing
// descriptors unreadable as these types. Whether an extension is repeated matters too, since it
// decides if several entries form a list or the last one wins.
TEST(PublishedSchemas, ExtensionNumbers) {
  struct Ext {
    const char* name;
    int number;
    const char* extends;
    bool repeated;
  };
  // An extension number has to be unique only within the message it extends. That is why 72295727
  // can appear six times, on six different options messages, and 1159 three times.
  const std::vector<Ext> want = {
      {"google.api.field_behavior", 1052, "google.protobuf.FieldOptions", true},
      {"google.api.resource", 1053, "google.protobuf.MessageOptions", false},
      {"google.api.resource_definition", 1053, "google.protobuf.FileOptions",
       true},
      {"google.api.resource_reference", 1055, "google.protobuf.FieldOptions",
       false},
      {"google.api.field_visibility", 72295727, "google.protobuf.FieldOptions",
       false},
      {"google.api.message_visibility", 72295727,
       "google.protobuf.MessageOptions", false},
      {"google.api.enum_visibility", 72295727, "google.protobuf.EnumOptions",
       false},
      {"google.api.value_visibility", 72295727,
       "google.protobuf.EnumValueOptions", false},
      {"google.api.method_visibility", 72295727,
       "google.protobuf.MethodOptions", false},
      {"google.api.api_visibility", 72295727, "google.protobuf.ServiceOptions",
       false},
      {"google.api.http", 72295728, "google.protobuf.MethodOptions", false},
      {"google.longrunning.operation_info", 1049,
       "google.protobuf.MethodOptions", false},
      {"buf.validate.field", 1159, "google.protobuf.FieldOptions", false},
      {"buf.validate.message", 1159, "google.protobuf.MessageOptions", false},
      {"buf.validate.oneof", 1159, "google.protobuf.OneofOptions", false},
  };
  for (const Ext& w : want) {
    // Takes the full name with its package and returns null if no file in the pool declares it.
    const FieldDescriptor* e = Pool().FindExtensionByName(w.name);
    ASSERT_NE(e, nullptr) << w.name;
    EXPECT_EQ(e->number(), w.number) << w.name;
    EXPECT_EQ(e->containing_type()->full_name(), w.extends) << w.name;
    EXPECT_EQ(e->is_repeated(), w.repeated) << w.name;
  }
  // The numbers inside VisibilityRule are pinned as well, because the rule travels as nested bytes
  // within the option.
  const FieldDescriptor* rule =
      Pool().FindFieldByName("google.api.VisibilityRule.restriction");
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->number(), 2);
  EXPECT_EQ(
      Pool().FindFieldByName("google.api.VisibilityRule.selector")->number(),
      1);

  // These are the values stored on the wire for a behaviour. The next test writes 3 and 5 as bare
  // numbers and depends on them meaning OUTPUT_ONLY and IMMUTABLE.
  const EnumDescriptor* fb = Enum("google.api.FieldBehavior");
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(fb->FindValueByName("OPTIONAL")->number(), 1);
  EXPECT_EQ(fb->FindValueByName("REQUIRED")->number(), 2);
  EXPECT_EQ(fb->FindValueByName("OUTPUT_ONLY")->number(), 3);
  EXPECT_EQ(fb->FindValueByName("INPUT_ONLY")->number(), 4);
  EXPECT_EQ(fb->FindValueByName("IMMUTABLE")->number(), 5);
  EXPECT_EQ(fb->FindValueByName("IDENTIFIER")->number(), 8);
}

// A schema file built elsewhere reaches us as a serialized descriptor, its
// options as raw numbered fields; they must come out as our typed options.
TEST(PublishedSchemas, FieldOptionsFromSerializedDescriptorAreReadable) {
  google::protobuf::FieldOptions raw;
  // Adding to the unknown fields imitates a producer whose options are known only by number; no
  // typed setter is involved.
  google::protobuf::UnknownFieldSet* u =
      raw.GetReflection()->MutableUnknownFields(&raw);
  u->AddVarint(10005, 1);  // show_if_zero
  u->AddVarint(10003, 1);  // api_only
  u->AddVarint(10010, 1);  // sensitive
  // A repeated option is written as one entry for each element under the same number. The two
  // entries become a list of two, in the order they were added.
  u->AddVarint(1052, 3);   // field_behavior OUTPUT_ONLY
  u->AddVarint(1052, 5);   // field_behavior IMMUTABLE
  google::api::VisibilityRule rule;
  rule.set_restriction("SUPERUSER_ONLY");
  // A message-valued option is stored as length-prefixed bytes, so the rule is serialized first
  // and added as a blob.
  u->AddLengthDelimited(72295727, rule.SerializeAsString());

  // The smallest file that can hold the options: one proto3 message with a single int32 field.
  google::protobuf::FileDescriptorProto fp;
  fp.set_name("probe/probe.proto");
  fp.set_package("probe");
  fp.set_syntax("proto3");
  auto* m = fp.add_message_type();
  m->set_name("Probe");
  auto* f = m->add_field();
  f->set_name("count");
  f->set_number(1);
  f->set_type(google::protobuf::FieldDescriptorProto::TYPE_INT32);
  // In a descriptor this label marks a singular field. It does not stand for the proto3 optional
  // keyword, which has a separate flag.
  f->set_label(google::protobuf::FieldDescriptorProto::LABEL_OPTIONAL);
  // Serializing writes the unknown entries as ordinary tagged records. Parsing them back matches
  // each number against the extensions linked into the program, which is how they become typed
  // options.
  ASSERT_TRUE(f->mutable_options()->ParseFromString(raw.SerializeAsString()));

  // The other pool is used as an underlay: names not found locally are looked up there, while the
  // probe file is added only to this local pool. The descriptors built below belong to it and are
  // valid no longer than it is.
  DescriptorPool pool(&Pool());
  const FileDescriptor* file = pool.BuildFile(fp);
  // BuildFile returns null if the file definition does not validate, so this covers mistakes in
  // the fields set above.
  ASSERT_NE(file, nullptr);
  const FieldDescriptor* count = file->message_type(0)->field(0);
  const auto& o = count->options();
  EXPECT_TRUE(o.GetExtension(gateway::show_if_zero));
  EXPECT_TRUE(o.GetExtension(gateway::api_only));
  EXPECT_TRUE(o.GetExtension(gateway::sensitive));
  // Shows that the nested bytes were decoded too, not merely that the option is present.
  EXPECT_EQ(o.GetExtension(google::api::field_visibility).restriction(),
            "SUPERUSER_ONLY");
  EXPECT_EQ(Behaviors(*count),
            (std::vector<google::api::FieldBehavior>{google::api::OUTPUT_ONLY,
                                                     google::api::IMMUTABLE}));
}

TEST(StatusSchema, CodeDeclarationOrderDiffersFromNumbers) {
  const EnumDescriptor* code = Enum("gateway.Code");
  ASSERT_NE(code, nullptr);
  // UNAUTHENTICATED has number 16 but is declared ninth, between 7 and 8. From index 8 on, index
  // and number differ: RESOURCE_EXHAUSTED is index 9 with number 8. Code that walks the values
  // must read number() and not use the index.
  const std::vector<std::pair<std::string, int>> want = {
      {"OK", 0},
      {"CANCELLED", 1},
      {"UNKNOWN", 2},
      {"INVALID_ARGUMENT", 3},
      {"DEADLINE_EXCEEDED", 4},
      {"NOT_FOUND", 5},
      {"ALREADY_EXISTS", 6},
      {"PERMISSION_DENIED", 7},
      {"UNAUTHENTICATED", 16},
      {"RESOURCE_EXHAUSTED", 8},
      {"FAILED_PRECONDITION", 9},
      {"ABORTED", 10},
      {"OUT_OF_RANGE", 11},
      {"UNIMPLEMENTED", 12},
      {"INTERNAL", 13},
      {"UNAVAILABLE", 14},
      {"DATA_LOSS", 15},
  };
  // Gathering all pairs first lets one comparison cover count, order, names and numbers, with no
  // indexing that would need a size check.
  std::vector<std::pair<std::string, int>> got;
  for (int i = 0; i < code->value_count(); ++i) {
    got.emplace_back(code->value(i)->name(), code->value(i)->number());
  }
  EXPECT_EQ(got, want);
  // The seventeen codes fill 0 to 16, so 17 is the first number past the end.
  EXPECT_EQ(code->FindValueByNumber(17), nullptr);
}

// In contrast to Code, index and number agree here for all 25 values, 0 to 24. A new state has to
// be appended with number 25; one inserted in the middle would disturb this rule or renumber its
// successors.
TEST(StatusSchema, JobStateHasNoGaps) {
  const EnumDescriptor* js = Enum("gateway.JobState");
  ASSERT_NE(js, nullptr);
  ASSERT_EQ(js->value_count(), 25);
  for (int i = 0; i < js->value_count(); ++i) {
    EXPECT_EQ(js->value(i)->number(), i) << js->value(i)->name();
    EXPECT_FALSE(js->value(i)->options().deprecated());
  }
  // These names anchor the sequence at chosen points. Since index equals number, they also fix the
  // wire values, for example 18 for JOB_STATE_RE_QUEUEING.
  EXPECT_EQ(js->value(0)->name(), "JOB_STATE_UNSPECIFIED");
  EXPECT_EQ(js->value(2)->name(), "JOB_STATE_RUNNING");
  EXPECT_EQ(js->value(18)->name(), "JOB_STATE_RE_QUEUEING");
  EXPECT_EQ(js->value(24)->name(), "JOB_STATE_DELETED");
}

TEST(StatusSchema, FileLayout) {
  const FileDescriptor* file = Pool().FindFileByName("gateway/status.proto");
  ASSERT_NE(file, nullptr);
  // The file imports nothing, so other schemas can use its types without gaining further
  // dependencies.
  EXPECT_EQ(file->dependency_count(), 0);
  ASSERT_EQ(file->enum_type_count(), 2);
  EXPECT_EQ(file->enum_type(0)->name(), "Code");
  EXPECT_EQ(file->enum_type(1)->name(), "JobState");
  ASSERT_EQ(file->message_type_count(), 1);
  const Descriptor* status = file->message_type(0);
  EXPECT_EQ(status->name(), "Status");
  ASSERT_EQ(status->field_count(), 2);
  EXPECT_EQ(status->field(0)->name(), "code");
  // The code is typed as the enum, unlike google.rpc.Status, where the table of published fields
  // expects an int32.
  EXPECT_EQ(status->field(0)->enum_type()->full_name(), "gateway.Code");
  EXPECT_EQ(status->field(1)->name(), "message");

  // An absent status reads as OK with no message.
  const gateway::Status& none = gateway::Status::default_instance();
  // Holds because OK is number 0, the value that an unset proto3 enum field reads as.
  EXPECT_EQ(none.code(), gateway::OK);
  EXPECT_TRUE(none.message().empty());
}

TEST(PublishedSchemas, MessageFieldNumbers) {
  // One expected field. The last member defaults to false, so only rows for repeated fields have
  // to spell it out.
  struct Field {
    const char* name;
    int number;
    FieldDescriptor::Type type;
    bool repeated = false;
  };
  // Numbers need not follow the order of the rows: name is 4 in ListOperationsRequest but 1 in the
  // other request types listed here, so it cannot be assumed to be field 1 everywhere.
  const std::vector<Field> want = {
      {"google.longrunning.Operation.name", 1, FieldDescriptor::TYPE_STRING},
      {"google.longrunning.Operation.metadata", 2,
       FieldDescriptor::TYPE_MESSAGE},
      {"google.longrunning.Operation.done", 3, FieldDescriptor::TYPE_BOOL},
      {"google.longrunning.Operation.error", 4, FieldDescriptor::TYPE_MESSAGE},
      {"google.longrunning.Operation.response", 5,
       FieldDescriptor::TYPE_MESSAGE},
      {"google.longrunning.GetOperationRequest.name", 1,
       FieldDescriptor::TYPE_STRING},
      {"google.longrunning.ListOperationsRequest.name", 4,
       FieldDescriptor::TYPE_STRING},
      {"google.longrunning.ListOperationsRequest.filter", 1,
       FieldDescriptor::TYPE_STRING},
      {"google.longrunning.ListOperationsRequest.page_size", 2,
       FieldDescriptor::TYPE_INT32},
      {"google.longrunning.ListOperationsRequest.page_token", 3,
       FieldDescriptor::TYPE_STRING},
      {"google.longrunning.ListOperationsResponse.operations", 1,
       FieldDescriptor::TYPE_MESSAGE, true},
      {"google.longrunning.ListOperationsResponse.next_page_token", 2,
       FieldDescriptor::TYPE_STRING},
      {"google.longrunning.CancelOperationRequest.name", 1,
       FieldDescriptor::TYPE_STRING},
      {"google.longrunning.DeleteOperationRequest.name", 1,
       FieldDescriptor::TYPE_STRING},
      {"google.longrunning.WaitOperationRequest.name", 1,
       FieldDescriptor::TYPE_STRING},
      {"google.longrunning.WaitOperationRequest.timeout", 2,
       FieldDescriptor::TYPE_MESSAGE},
      {"google.longrunning.OperationInfo.response_type", 1,
       FieldDescriptor::TYPE_STRING},
      {"google.longrunning.OperationInfo.metadata_type", 2,
       FieldDescriptor::TYPE_STRING},
      {"google.rpc.Status.code", 1, FieldDescriptor::TYPE_INT32},
      {"google.rpc.Status.message", 2, FieldDescriptor::TYPE_STRING},
      {"google.rpc.Status.details", 3, FieldDescriptor::TYPE_MESSAGE, true},
      {"google.type.Money.currency_code", 1, FieldDescriptor::TYPE_STRING},
      {"google.type.Money.units", 2, FieldDescriptor::TYPE_INT64},
      {"google.type.Money.nanos", 3, FieldDescriptor::TYPE_INT32},
      {"google.type.Date.year", 1, FieldDescriptor::TYPE_INT32},
      {"google.type.Date.month", 2, FieldDescriptor::TYPE_INT32},
      {"google.type.Date.day", 3, FieldDescriptor::TYPE_INT32},
  };
  for (const Field& w : want) {
    const FieldDescriptor* f = Pool().FindFieldByName(w.name);
    ASSERT_NE(f, nullptr) << w.name;
    EXPECT_EQ(f->number(), w.number) << w.name;
    // For message fields this shows only that the field is a message, not which one. The exact
    // types of error and response are checked in the next test.
    EXPECT_EQ(f->type(), w.type) << w.name;
    EXPECT_EQ(f->is_repeated(), w.repeated) << w.name;
  }
}

TEST(PublishedSchemas, OperationResultIsARealOneof) {
  const Descriptor* opd = Message("google.longrunning.Operation");
  ASSERT_NE(opd, nullptr);
  const Descriptor& op = *opd;
  // Checked together with the total below: one real oneof and one oneof overall means there are no
  // synthetic ones, so no field of Operation uses the optional keyword.
  ASSERT_EQ(op.real_oneof_decl_count(), 1);
  ASSERT_EQ(op.oneof_decl_count(), 1);
  const auto* result = op.oneof_decl(0);
  EXPECT_EQ(result->name(), "result");
  // An operation can hold an error or a response but not both, and neither while nothing has been
  // set.
  ASSERT_EQ(result->field_count(), 2);
  EXPECT_EQ(result->field(0)->name(), "error");
  EXPECT_EQ(result->field(0)->message_type()->full_name(), "google.rpc.Status");
  EXPECT_EQ(result->field(1)->name(), "response");
  // A response is packed in Any, so its concrete type is known only from the type URL it carries
  // at run time.
  EXPECT_EQ(result->field(1)->message_type()->full_name(),
            "google.protobuf.Any");
}

TEST(PublishedSchemas, OperationsService) {
  const auto* svc = Pool().FindServiceByName("google.longrunning.Operations");
  ASSERT_NE(svc, nullptr);
  struct Method {
    const char* name;
    const char* in;
    const char* out;
  };
  // Kept in the service's declaration order, because the loop pairs row i with method i.
  const std::vector<Method> want = {
      {"ListOperations", "google.longrunning.ListOperationsRequest",
       "google.longrunning.ListOperationsResponse"},
      {"GetOperation", "google.longrunning.GetOperationRequest",
       "google.longrunning.Operation"},
      {"DeleteOperation", "google.longrunning.DeleteOperationRequest",
       "google.protobuf.Empty"},
      {"CancelOperation", "google.longrunning.CancelOperationRequest",
       "google.protobuf.Empty"},
      {"WaitOperation", "google.longrunning.WaitOperationRequest",
       "google.longrunning.Operation"},
  };
  ASSERT_EQ(svc->method_count(), static_cast<int>(want.size()));
  for (int i = 0; i < svc->method_count(); ++i) {
    const auto* m = svc->method(i);
    EXPECT_EQ(m->name(), want[i].name);
    EXPECT_EQ(m->input_type()->full_name(), want[i].in) << m->name();
    EXPECT_EQ(m->output_type()->full_name(), want[i].out) << m->name();
  }
  // The getter returns an empty string unless the rule's verb is GET, so this pins the verb as
  // well as the path. The template binds name to everything after "/v1/": "/v1/operations/a/b"
  // gives "operations/a/b".
  EXPECT_EQ(svc->FindMethodByName("GetOperation")
                ->options()
                .GetExtension(google::api::http)
                .get(),
            "/v1/{name=operations/**}");
}

TEST(ValidateSchema, CelRuleShape) {
  const Descriptor* cd = Message("buf.validate.Constraint");
  ASSERT_NE(cd, nullptr);
  const Descriptor& c = *cd;
  // Field numbers equal index plus one here, which the three name checks below rely on to tie id,
  // message and expression to 1, 2 and 3.
  EXPECT_EQ(FieldNumbers(c), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(c.field(0)->name(), "id");
  EXPECT_EQ(c.field(1)->name(), "message");
  EXPECT_EQ(c.field(2)->name(), "expression");
  // The rule list has a different number in each container, 3 on a message and 23 on a field, so
  // raw constraint bytes can be read only when it is known which of the two they came from.
  EXPECT_EQ(
      Pool().FindFieldByName("buf.validate.MessageConstraints.cel")->number(),
      3);
  EXPECT_EQ(
      Pool().FindFieldByName("buf.validate.FieldConstraints.cel")->number(),
      23);
}

}  // namespace
