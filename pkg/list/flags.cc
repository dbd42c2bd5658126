/*
 * Defines the variables behind the list flags and the one flag set that binds them. Parsing that
 * set writes to these globals, so all its users share the same values.
 */
#include "pkg/list/flags.h"

#include "pkg/consts/consts.h"

namespace list {

bool noPaginate = false;
int32_t pageSize = 0;
std::string pageToken;
std::string Filter;
std::string OrderBy;
std::string output = "text";
bool showInternal = false;

// The set is built on the first call and never deleted, so the reference stays valid until the
// process ends.
cli::FlagSet& FlagSet() {
  static cli::FlagSet* set = [] {
    auto* s = new cli::FlagSet("list");
    s->BoolVar(&noPaginate, "no-paginate", "", false, "List all resources without pagination.");
    s->Int32Var(&pageSize, "page-size", "", 0, "The maximum number of resources to list.");
    s->StringVar(
        &pageToken, "page-token", "", "",
        "The page to list. A number from 0 to the total number of pages (number of entities / page size).");
    s->StringVar(
        &Filter, "filter", "", "",
        "Only resources satisfying the provided filter will be listed. See https://google.aip.dev/160 for "
        "the filter syntax.");
    s->StringVar(
        &OrderBy, "order-by", "", "",
        "A list of fields to order by. To specify a descending order for a field, append a \" desc\" suffix");
    s->StringVar(&output, "output", "o", "text", "Set the output format to \"text\" or \"json\".");
    // Evaluated once, during that first call: a later change of the admin setting neither adds nor
    // removes the flag. Without the flag, showInternal keeps its initial false unless other code
    // sets it.
    if (consts::IsAdmin()) {
      s->BoolVar(
          &showInternal, "show-internal", "", false,
          "If true, all resources will be shown, including intermediate resources generated internally.");
    }
    return s;
  }();
  return *set;
}

}  // namespace list
