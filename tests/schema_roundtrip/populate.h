#pragma once
// Fills a schema message completely through reflection, so that a round trip
// can show that every field of it survives: each scalar gets a value no other
// field has, each list two items, each map two entries, each oneof one member.
#include <string>
#include <vector>

#include <google/protobuf/message.h>

namespace schema_roundtrip {

struct PopulateResult {
  int values = 0;  // leaf values written
  // Fields left empty because their type already encloses them (a message
  // that holds itself); "Outer.inner.field" paths.
  std::vector<std::string> skipped;
};

// Sets every field of `message` and, recursively, of every message it holds.
// Values are distinct non-zero ones drawn from `*next`, which the call
// advances; enums take declared non-zero values. Well-known types get values
// that their JSON forms accept (timestamps in range, masks of snake-case
// paths, structs of text values).
PopulateResult Populate(google::protobuf::Message* message, int* next);

// The paths of fields that are not populated in `message` or in any message it
// holds, members of a oneof other than the one set excepted. Empty when
// Populate reached everything.
std::vector<std::string> UnpopulatedFields(const google::protobuf::Message& message);

}  // namespace schema_roundtrip
