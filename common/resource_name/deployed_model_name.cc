/*
 * Maps deployed model names to and from an account ID and a model ID, leaving the path work to a
 * constant layout.
 */
#include "common/resource_name/deployed_model_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// Slot 0 is the account and slot 1 the deployed model; ParseInto and Format both index the two
// arrays with the same i.
constexpr internal::NameLayout<DeployedModelName, 2> kLayout{
    {"accounts", "deployedModels"}, {&DeployedModelName::AccountId, &DeployedModelName::DeployedModelId}};
}  // namespace

std::vector<std::string> DeployedModelName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> DeployedModelName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string DeployedModelName::String() const { return kLayout.Format(*this); }
AccountName DeployedModelName::Parent() const { return {.AccountId = AccountId}; }
std::string DeployedModelName::AccountID() const { return AccountId; }

}  // namespace resource_name
