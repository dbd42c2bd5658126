/*
 * Decides whether a field is left out, from its visibility text or its behaviours; only the
 * visibility rule depends on the edition.
 */
#include "pkg/consts/should_skip.h"

#include <algorithm>

#include "pkg/consts/consts.h"

namespace consts {

bool ShouldSkipVisibility(std::string_view restriction) {
  // INTERNAL marks fields that hold credentials: no edition shows them.
  if (restriction == "KORV_ONLY" || restriction == "INTERNAL") return true;
  if (restriction == "SUPERUSER_ONLY" || restriction == "UI_ONLY") return !IsAdmin();
  // Unlisted text, the empty string included, hides nothing, so a new restriction has no effect
  // until named above.
  return false;
}

bool ShouldSkipFieldBehavior(std::span<const google::api::FieldBehavior> behaviors, bool allow_immutable) {
  auto has = [&](google::api::FieldBehavior b) { return std::ranges::find(behaviors, b) != behaviors.end(); };
  return has(google::api::OUTPUT_ONLY) || (!allow_immutable && has(google::api::IMMUTABLE));
}

}  // namespace consts
