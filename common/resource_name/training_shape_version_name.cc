/*
 * Handles the three-level name of a training shape version, with one layout behind parsing,
 * formatting and the collection IDs.
 */
#include "common/resource_name/training_shape_version_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
constexpr internal::NameLayout<TrainingShapeVersionName, 3> kLayout{
    {"accounts", "trainingShapes", "versions"},
    {&TrainingShapeVersionName::AccountId, &TrainingShapeVersionName::TrainingShapeId,
     &TrainingShapeVersionName::VersionId}};
}  // namespace

std::vector<std::string> TrainingShapeVersionName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> TrainingShapeVersionName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string TrainingShapeVersionName::String() const { return kLayout.Format(*this); }
// Removes one level, not two: for accounts/a/trainingShapes/s/versions/v it gives account a and
// shape s. Call Parent on that result to reach the account.
TrainingShapeName TrainingShapeVersionName::Parent() const {
  return {.AccountId = AccountId, .TrainingShapeId = TrainingShapeId};
}
std::string TrainingShapeVersionName::AccountID() const { return AccountId; }

}  // namespace resource_name
