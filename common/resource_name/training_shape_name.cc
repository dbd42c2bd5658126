/*
 * Parses and formats trainingShapes names through one layout; these names are also the parents of
 * training shape versions.
 */
#include "common/resource_name/training_shape_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
constexpr internal::NameLayout<TrainingShapeName, 2> kLayout{
    {"accounts", "trainingShapes"}, {&TrainingShapeName::AccountId, &TrainingShapeName::TrainingShapeId}};
}  // namespace

std::vector<std::string> TrainingShapeName::CollectionIds() const { return kLayout.CollectionIds(); }
// The fields change only when the whole name parses, so an object can be reused after a failure.
tlerror::Result<void> TrainingShapeName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string TrainingShapeName::String() const { return kLayout.Format(*this); }
AccountName TrainingShapeName::Parent() const { return {.AccountId = AccountId}; }
std::string TrainingShapeName::AccountID() const { return AccountId; }

// Performs no validation; the arguments are moved straight into the fields.
TrainingShapeName NewTrainingShapeName(std::string account_id, std::string training_shape_id) {
  return {.AccountId = std::move(account_id), .TrainingShapeId = std::move(training_shape_id)};
}

}  // namespace resource_name
