/*
 * Parses, formats and builds generic deployment type names, with one constant describing the path
 * for all of these uses.
 */
#include "common/resource_name/generic_deployment_type_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// AccountId belongs to the first word and GenericDeploymentTypeId to the second; parsing and
// formatting both rely on that order.
constexpr internal::NameLayout<GenericDeploymentTypeName, 2> kLayout{
    {"accounts", "genericDeploymentTypes"},
    {&GenericDeploymentTypeName::AccountId, &GenericDeploymentTypeName::GenericDeploymentTypeId}};
}  // namespace

std::vector<std::string> GenericDeploymentTypeName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> GenericDeploymentTypeName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string GenericDeploymentTypeName::String() const { return kLayout.Format(*this); }
AccountName GenericDeploymentTypeName::Parent() const { return {.AccountId = AccountId}; }
std::string GenericDeploymentTypeName::AccountID() const { return AccountId; }

// Both parameters are strings, so swapped arguments would compile; the account comes first, as in
// the path. No ID is validated.
GenericDeploymentTypeName NewGenericDeploymentTypeName(std::string account_id,
                                                       std::string generic_deployment_type_id) {
  return {.AccountId = std::move(account_id),
          .GenericDeploymentTypeId = std::move(generic_deployment_type_id)};
}

}  // namespace resource_name
