/*
 * Keeps one process-wide table from field name to printer, which registration fills and lookup
 * reads. It has no lock, so registration must not overlap with lookups on other threads.
 */
#include "pkg/format/custom_printers.h"

#include <map>

namespace format {

namespace {

std::map<std::string, CustomPrinter, std::less<>>& Registry() {
  // Created on first use and never freed, so it also works during static initialisation and at
  // exit.
  static auto* registry = new std::map<std::string, CustomPrinter, std::less<>>();
  return *registry;
}

}  // namespace

void RegisterCustomPrinter(std::string field_name, CustomPrinter printer) {
  Registry()[std::move(field_name)] = std::move(printer);
}

const CustomPrinter* FindCustomPrinter(std::string_view field_name) {
  auto& r = Registry();
  auto it = r.find(field_name);
  return it == r.end() ? nullptr : &it->second;
}

ScopedCustomPrinterForTesting::ScopedCustomPrinterForTesting(std::string field_name, CustomPrinter printer)
    : name_(std::move(field_name)) {
  // Copied before the registration below overwrites it.
  if (const CustomPrinter* p = FindCustomPrinter(name_)) previous_ = *p;
  RegisterCustomPrinter(name_, std::move(printer));
}

ScopedCustomPrinterForTesting::~ScopedCustomPrinterForTesting() {
  if (previous_) {
    Registry()[name_] = std::move(*previous_);
  } else {
    Registry().erase(name_);
  }
}

}  // namespace format
