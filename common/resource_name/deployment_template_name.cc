/*
 * Parses and formats deployment template names, with the path shape stated once and shared by both
 * directions.
 */
#include "common/resource_name/deployment_template_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// ParseInto assigns through these member pointers only after the whole name has parsed, so a
// failure can't leave a new AccountId beside an old DeploymentTemplateId.
constexpr internal::NameLayout<DeploymentTemplateName, 2> kLayout{
    {"accounts", "deploymentTemplates"},
    {&DeploymentTemplateName::AccountId, &DeploymentTemplateName::DeploymentTemplateId}};
}  // namespace

std::vector<std::string> DeploymentTemplateName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> DeploymentTemplateName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string DeploymentTemplateName::String() const { return kLayout.Format(*this); }
AccountName DeploymentTemplateName::Parent() const { return {.AccountId = AccountId}; }
std::string DeploymentTemplateName::AccountID() const { return AccountId; }

}  // namespace resource_name
