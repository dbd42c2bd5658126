/*
 * Builds a message type at run time from schema text and hands out messages of it; a separate
 * helper switches the time zone. The first call to one of Probe's static functions creates the
 * single instance, which parses kProbeSchema, adds it to a pool laid over the compiled schema and
 * sets up a factory on that pool. Later calls share that instance: Type finds a descriptor, New
 * makes an empty message from it and Parse fills one from text. ScopedTimeZone does not depend on
 * the probe and alters the environment of the whole process while it lives.
 */
#pragma once
// Test schema for the printers: every field shape and annotation the forms treat
// differently, built at run time over the program's own schema files.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "gateway/options.pb.h"
#include "gateway/status.pb.h"
#include "google/api/field_behavior.pb.h"
#include "google/api/visibility.pb.h"

namespace format_testing {

// The field last has number 40 but is declared first, so output in declaration order differs from
// output in number order. A map is a repeated field whose entry type sets map_entry, and protobuf
// requires the entry's name to follow the field's: item_map needs ItemMapEntry. The field
// temperature is a proto3 optional, which must sit in a synthetic oneof; oneof_index 0 points to
// _temperature, and this is what tells an explicit 0 from an unset field. A new import must also
// be linked into the program, since dependencies are looked up in the compiled schema.
inline constexpr char kProbeSchema[] = R"pb(
  name: "probe/probe.proto"
  package: "probe"
  syntax: "proto3"
  dependency: "gateway/options.proto"
  dependency: "gateway/status.proto"
  dependency: "google/api/field_behavior.proto"
  dependency: "google/api/visibility.proto"
  dependency: "google/protobuf/any.proto"
  dependency: "google/protobuf/duration.proto"
  dependency: "google/protobuf/field_mask.proto"
  dependency: "google/protobuf/struct.proto"
  dependency: "google/protobuf/timestamp.proto"
  message_type {
    name: "Item"
    field { name: "id" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING }
    field { name: "count" number: 2 label: LABEL_OPTIONAL type: TYPE_INT32 }
    field { name: "shape" number: 3 label: LABEL_OPTIONAL type: TYPE_STRING }
    field { name: "child" number: 4 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".probe.Item" }
    field {
      name: "token"
      number: 5
      label: LABEL_OPTIONAL
      type: TYPE_STRING
      options {
        [gateway.sensitive]: true
      }
    }
  }
  message_type {
    name: "Probe"
    field { name: "last" number: 40 label: LABEL_OPTIONAL type: TYPE_STRING }
    field { name: "name" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING }
    field { name: "tags" number: 2 label: LABEL_REPEATED type: TYPE_STRING }
    field { name: "scores" number: 3 label: LABEL_REPEATED type: TYPE_DOUBLE }
    field { name: "items" number: 4 label: LABEL_REPEATED type: TYPE_MESSAGE type_name: ".probe.Item" }
    field {
      name: "labels"
      number: 5
      label: LABEL_REPEATED
      type: TYPE_MESSAGE
      type_name: ".probe.Probe.LabelsEntry"
    }
    field {
      name: "wait"
      number: 6
      label: LABEL_OPTIONAL
      type: TYPE_MESSAGE
      type_name: ".google.protobuf.Duration"
    }
    field { name: "status" number: 7 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".gateway.Status" }
    field {
      name: "replicas"
      number: 8
      label: LABEL_OPTIONAL
      type: TYPE_INT32
      options {
        [gateway.show_if_zero]: true
      }
    }
    field {
      name: "temperature"
      number: 9
      label: LABEL_OPTIONAL
      type: TYPE_FLOAT
      oneof_index: 0
      proto3_optional: true
      options {
        [gateway.show_if_zero]: true
      }
    }
    field {
      name: "admin_note"
      number: 10
      label: LABEL_OPTIONAL
      type: TYPE_STRING
      options {
        [google.api.field_visibility] { restriction: "SUPERUSER_ONLY" }
      }
    }
    field {
      name: "ui_note"
      number: 11
      label: LABEL_OPTIONAL
      type: TYPE_STRING
      options {
        [google.api.field_visibility] { restriction: "UI_ONLY" }
      }
    }
    field {
      name: "korv"
      number: 12
      label: LABEL_OPTIONAL
      type: TYPE_INT32
      options {
        [google.api.field_visibility] { restriction: "KORV_ONLY" }
        [gateway.show_if_zero]: true
      }
    }
    field {
      name: "owner"
      number: 13
      label: LABEL_OPTIONAL
      type: TYPE_STRING
      options {
        [google.api.field_visibility] { restriction: "OWNER_ONLY" }
      }
    }
    field {
      name: "api_key"
      number: 14
      label: LABEL_OPTIONAL
      type: TYPE_STRING
      options {
        [google.api.field_visibility] { restriction: "INTERNAL" }
      }
    }
    field {
      name: "secret"
      number: 15
      label: LABEL_OPTIONAL
      type: TYPE_STRING
      options {
        [gateway.sensitive]: true
      }
    }
    field { name: "blob" number: 16 label: LABEL_OPTIONAL type: TYPE_BYTES }
    field { name: "colors" number: 17 label: LABEL_REPEATED type: TYPE_ENUM type_name: ".probe.Color" }
    field { name: "color" number: 18 label: LABEL_OPTIONAL type: TYPE_ENUM type_name: ".probe.Color" }
    field {
      name: "out_count"
      number: 19
      label: LABEL_OPTIONAL
      type: TYPE_INT32
      options {
        [gateway.show_if_zero]: true
        [google.api.field_behavior]: OUTPUT_ONLY
      }
    }
    field {
      name: "zeros"
      number: 20
      label: LABEL_REPEATED
      type: TYPE_INT32
      options {
        [gateway.show_if_zero]: true
      }
    }
    field {
      name: "extra"
      number: 21
      label: LABEL_OPTIONAL
      type: TYPE_MESSAGE
      type_name: ".google.protobuf.Struct"
    }
    field {
      name: "mask"
      number: 22
      label: LABEL_OPTIONAL
      type: TYPE_MESSAGE
      type_name: ".google.protobuf.FieldMask"
    }
    field {
      name: "item_map"
      number: 23
      label: LABEL_REPEATED
      type: TYPE_MESSAGE
      type_name: ".probe.Probe.ItemMapEntry"
    }
    field {
      name: "any"
      number: 24
      label: LABEL_OPTIONAL
      type: TYPE_MESSAGE
      type_name: ".google.protobuf.Any"
    }
    field { name: "child" number: 25 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".probe.Item" }
    field { name: "big" number: 26 label: LABEL_OPTIONAL type: TYPE_INT64 }
    field { name: "ratio" number: 27 label: LABEL_OPTIONAL type: TYPE_DOUBLE }
    field {
      name: "when"
      number: 28
      label: LABEL_OPTIONAL
      type: TYPE_MESSAGE
      type_name: ".google.protobuf.Timestamp"
    }
    field {
      name: "old"
      number: 29
      label: LABEL_OPTIONAL
      type: TYPE_STRING
      options { deprecated: true }
    }
    field {
      name: "id_only"
      number: 30
      label: LABEL_OPTIONAL
      type: TYPE_STRING
      options {
        [gateway.api_only]: true
      }
    }
    field {
      name: "fixed"
      number: 31
      label: LABEL_OPTIONAL
      type: TYPE_STRING
      options {
        [google.api.field_behavior]: IMMUTABLE
      }
    }
    nested_type {
      name: "LabelsEntry"
      field { name: "key" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING }
      field { name: "value" number: 2 label: LABEL_OPTIONAL type: TYPE_STRING }
      options { map_entry: true }
    }
    nested_type {
      name: "ItemMapEntry"
      field { name: "key" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING }
      field { name: "value" number: 2 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".probe.Item" }
      options { map_entry: true }
    }
    oneof_decl { name: "_temperature" }
  }
  enum_type {
    name: "Color"
    value { name: "COLOR_UNSPECIFIED" number: 0 }
    value { name: "RED" number: 1 }
    value { name: "GREEN" number: 2 }
  }
)pb";

// The pool and factory live as long as the process, like the compiled schema.
class Probe {
 public:
  // Takes the full name, package included, such as probe.Item, and gives null for an unknown one.
  // Compiled types are found too, through the underlying pool. The pool owns the descriptor.
  static const google::protobuf::Descriptor* Type(const std::string& name = "probe.Probe") {
    return Instance().pool_->FindMessageTypeByName(name);
  }
  // The name must be one that Type can find, as its descriptor goes straight to the factory. The
  // factory keeps the prototype, while the caller owns the new message.
  static std::unique_ptr<google::protobuf::Message> New(const std::string& name = "probe.Probe") {
    return std::unique_ptr<google::protobuf::Message>(Instance().factory_->GetPrototype(Type(name))->New());
  }
  // A message of the probe schema from its text form.
  static std::unique_ptr<google::protobuf::Message> Parse(const std::string& text,
                                                          const std::string& name = "probe.Probe") {
    auto m = New(name);
    // A syntax error or an unknown field name makes the parse fail; the partly filled message is
    // then dropped and the caller gets null, which it has to check.
    if (!google::protobuf::TextFormat::ParseFromString(text, m.get())) return nullptr;
    return m;
  }

 private:
  // The steps depend on each other: the pool must exist before the file is built into it, and the
  // factory is made on that pool.
  Probe() {
    google::protobuf::FileDescriptorProto file;
    // Options in brackets, such as [gateway.sensitive], are extensions of the compiled option
    // messages, so the parser knows them only because their generated code is linked in.
    google::protobuf::TextFormat::ParseFromString(kProbeSchema, &file);
    // The generated pool serves as an underlay: a name missing here is looked up there. The
    // imports of the probe file thus resolve to the compiled descriptors without being added
    // again.
    pool_ = std::make_unique<google::protobuf::DescriptorPool>(
        google::protobuf::DescriptorPool::generated_pool());
    // The pool builds its own descriptors from the proto, so the local file may go away
    // afterwards.
    pool_->BuildFile(file);
    factory_ = std::make_unique<google::protobuf::DynamicMessageFactory>(pool_.get());
    // Types from the generated pool get their compiled classes instead of dynamic ones. A Duration
    // or Any inside a probe message is therefore the same class that the tests and printers use,
    // and messages can be copied between the two.
    factory_->SetDelegateToGeneratedFactory(true);
  }
  static Probe& Instance() {
    // A local static is initialized once, even with several threads calling. The object is never
    // deleted, so descriptors and messages still held during static destruction at exit stay
    // valid.
    static Probe* p = new Probe();
    return *p;
  }
  // Must outlive factory_, whose prototypes refer to its descriptors; declaring it first gives
  // that order, as members are destroyed in reverse.
  std::unique_ptr<google::protobuf::DescriptorPool> pool_;
  std::unique_ptr<google::protobuf::DynamicMessageFactory> factory_;
};

// Sets TZ for the life of the object, so local times print the same everywhere.
class ScopedTimeZone {
 public:
  // The environment belongs to the process, and setenv is not meant to run while other threads
  // read it, so create and destroy these objects when no other thread uses local time.
  explicit ScopedTimeZone(const char* tz) {
    // The value is copied before setenv, which may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library read TZ again; localtime_r, for one, is not required to do so by itself.
    tzset();
  }
  // Puts back what the constructor found. Nested objects must end in reverse order, as scopes do,
  // or an inner zone would be restored last.
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      // An absent TZ is not the same as an empty one: absent means the system's default zone, so
      // the variable is removed and not set to "".
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was not set at all, which the destructor tells apart from a set but empty value.
  std::optional<std::string> old_;
};

}  // namespace format_testing
