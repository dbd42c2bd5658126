#pragma once

namespace resource_name {

// The parent of the top-level names: nothing above them.
struct RootName {
  friend bool operator==(const RootName&, const RootName&) = default;
};

}  // namespace resource_name
