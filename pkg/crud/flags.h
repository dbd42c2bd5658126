#pragma once
// The single-resource flags (--output/-o and --dry-run), shared by every get,
// create, update and delete command, and the selected output format.
#include <string>
#include <string_view>

#include "control_plane/pkg/tlerror/tlerror.h"
#include "pkg/cli/flag.h"
#include "pkg/cli/value.h"

namespace crud {

// "text", "json" or "flag", compared exactly.
class Output : public cli::Value {
 public:
  constexpr Output() = default;
  std::string String() const override { return std::string(value_); }
  // Fails with "invalid output: %s" and keeps the value it had.
  tlerror::Result<void> Set(std::string_view value) override;
  std::string Type() const override { return "Output"; }

  std::string_view value() const { return value_; }
  bool operator==(std::string_view s) const { return value_ == s; }

 private:
  // One of the three literals, so the variable needs no run-time initialisation.
  std::string_view value_ = "text";
};

// The output format of this process; "text" unless --output says otherwise. One
// command runs per process, so every command shares it.
extern Output Output_;

// --dry-run: print the request instead of sending it.
extern bool dryRun;

// The set holding --output and --dry-run; its flags are the shared objects that
// start-up gives to the leaves.
cli::FlagSet& FlagSet();

}  // namespace crud
