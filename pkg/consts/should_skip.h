#pragma once
// Which fields the text and flag forms and the editor leave out, by the field's
// visibility restriction and its field behaviours.
#include <span>
#include <string_view>

#include "google/api/field_behavior.pb.h"

namespace consts {

// True for a restriction that hides the field in this edition: "KORV_ONLY" and
// "INTERNAL" (credentials) in both, "SUPERUSER_ONLY" and "UI_ONLY" in the standard
// edition. The text is compared whole and case-sensitively.
bool ShouldSkipVisibility(std::string_view restriction);

// True when the behaviours hold OUTPUT_ONLY, or IMMUTABLE without allow_immutable.
bool ShouldSkipFieldBehavior(std::span<const google::api::FieldBehavior> behaviors, bool allow_immutable);

}  // namespace consts
