#pragma once
// The value of flags that take key=value pairs (--extra-values a=1,b=2): each
// occurrence is one comma-separated record; entries add up over occurrences and an
// empty occurrence clears them.
#include <map>
#include <string>
#include <string_view>

#include "control_plane/pkg/tlerror/tlerror.h"
#include "pkg/cli/value.h"

namespace mapvalue {

class MapValue : public cli::Value {
 public:
  MapValue() = default;

  // Keys in byte order, "k=v" entries as one CSV record; empty for an empty map.
  std::string String() const override;
  // Fails with "error parsing comma-separate list: %w" or "map entry \"%s\" is
  // missing '='"; entries before a bad one are kept.
  tlerror::Result<void> Set(std::string_view value) override;
  std::string Type() const override { return "Map"; }

  const std::map<std::string, std::string>& map() const { return values_; }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace mapvalue
