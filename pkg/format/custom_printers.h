#pragma once
// Per-field text printers, keyed by the field's schema name: a printer registered
// for "region" prints every field named region, in every message and at every
// depth. Printers are registered at start-up, before any command runs.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace format {

// Receives the message that holds the field and the field (read its value through
// the holder's reflection; an unset field reads as its default). An empty result
// leaves the field out.
using CustomPrinter = std::function<std::string(const google::protobuf::Message& holder,
                                                const google::protobuf::FieldDescriptor& field)>;

// Stores the printer under the name, replacing any printer already there.
void RegisterCustomPrinter(std::string field_name, CustomPrinter printer);

// Null when no printer is registered under the name.
const CustomPrinter* FindCustomPrinter(std::string_view field_name);

// Registers a printer for the life of the object and then puts back what was there.
class ScopedCustomPrinterForTesting {
 public:
  ScopedCustomPrinterForTesting(std::string field_name, CustomPrinter printer);
  ~ScopedCustomPrinterForTesting();
  ScopedCustomPrinterForTesting(const ScopedCustomPrinterForTesting&) = delete;
  ScopedCustomPrinterForTesting& operator=(const ScopedCustomPrinterForTesting&) = delete;

 private:
  std::string name_;
  std::optional<CustomPrinter> previous_;
};

}  // namespace format
