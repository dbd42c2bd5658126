/*
 * Reads annotations off a field descriptor's options: behaviours from a repeated extension, the
 * flags and the visibility text from single-valued ones. Nothing is cached here, so each call
 * reads the options afresh.
 */
#include "control_plane/client/field_options.h"

#include <algorithm>

#include "gateway/options.pb.h"
#include "google/api/visibility.pb.h"

namespace client {

namespace pb = google::protobuf;

bool HasFieldBehavior(const pb::FieldDescriptor& field, google::api::FieldBehavior behavior) {
  const auto& opts = field.options();
  // A field may carry several behaviours, so the list is searched until one matches; a field
  // without the annotation has size 0 and gives false.
  int n = opts.ExtensionSize(google::api::field_behavior);
  for (int i = 0; i < n; ++i) {
    if (opts.GetExtension(google::api::field_behavior, i) == behavior) return true;
  }
  return false;
}

bool IsOutputOnly(const pb::FieldDescriptor& field) { return HasFieldBehavior(field, google::api::OUTPUT_ONLY); }
bool IsImmutable(const pb::FieldDescriptor& field) { return HasFieldBehavior(field, google::api::IMMUTABLE); }
bool IsApiOnly(const pb::FieldDescriptor& field) { return field.options().GetExtension(gateway::api_only); }
bool ShowIfZero(const pb::FieldDescriptor& field) { return field.options().GetExtension(gateway::show_if_zero); }
bool IsSensitive(const pb::FieldDescriptor& field) { return field.options().GetExtension(gateway::sensitive); }

std::string VisibilityRestriction(const pb::FieldDescriptor& field) {
  const auto& opts = field.options();
  if (!opts.HasExtension(google::api::field_visibility)) return "";
  // A visibility rule without restriction text also gives an empty string, so callers cannot tell
  // it from no rule.
  return opts.GetExtension(google::api::field_visibility).restriction();
}

}  // namespace client
