#pragma once
// A list of strings that a JSON document may give either as a list or as one
// comma-separated string (adapter configurations write target_modules both ways).
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace io {

struct ListOrCSV {
  std::vector<std::string> values;

  // Replaces the list with what one JSON value holds; on a decoding error the list
  // keeps its contents and the decoder's error is returned unchanged.
  tlerror::Result<void> UnmarshalJSON(std::string_view json_text);
};

std::vector<std::string> parseListOrCSV(const nlohmann::json& value);

}  // namespace io
