/*
 * Parses and formats the three-level names of deployment shape versions, and cuts a version's name
 * back to the shape it belongs to.
 */
#include "common/resource_name/deployment_shape_version_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// N is 3 here, so both arrays need three entries, ordered from the outermost level to the
// innermost.
constexpr internal::NameLayout<DeploymentShapeVersionName, 3> kLayout{
    {"accounts", "deploymentShapes", "versions"},
    {&DeploymentShapeVersionName::AccountId, &DeploymentShapeVersionName::DeploymentShapeId,
     &DeploymentShapeVersionName::VersionId}};
}  // namespace

std::vector<std::string> DeploymentShapeVersionName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> DeploymentShapeVersionName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string DeploymentShapeVersionName::String() const { return kLayout.Format(*this); }
// Copies the first two IDs and drops VersionId, so the result is one level up, not the account.
DeploymentShapeName DeploymentShapeVersionName::Parent() const {
  return {.AccountId = AccountId, .DeploymentShapeId = DeploymentShapeId};
}
std::string DeploymentShapeVersionName::AccountID() const { return AccountId; }

}  // namespace resource_name
