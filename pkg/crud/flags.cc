#include "pkg/crud/flags.h"

#include "pkg/cmds/root.h"
#include "pkg/list/flags.h"

namespace crud {

// Constant-initialised, so flag sets built by other initialisers find them ready.
constinit Output Output_;
constinit bool dryRun = false;

tlerror::Result<void> Output::Set(std::string_view value) {
  for (std::string_view known : {"flag", "json", "text"}) {
    if (value == known) {
      value_ = known;
      return {};
    }
  }
  return tlerror::Failf("invalid output: {}", value);
}

cli::FlagSet& FlagSet() {
  static cli::FlagSet* set = [] {
    auto* s = new cli::FlagSet("crud");
    s->Var(Output_, "output", "o", "Set the output format to \"text\", \"json\", or \"flag\".");
    s->BoolVar(&dryRun, "dry-run", "", false, "Print the request proto without running it.");
    return s;
  }();
  return *set;
}

namespace {

// Start-up gives these sets to the leaves named get, create, update, delete and list.
[[maybe_unused]] const bool kRegistered = [] {
  cmds::RegisterCRUDFlagSets([] { return cmds::CRUDFlagSets{&FlagSet(), &list::FlagSet()}; });
  return true;
}();

}  // namespace

}  // namespace crud
