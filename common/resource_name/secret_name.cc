/*
 * Formats a secret's resource name through a constant layout, where "accounts" goes with AccountId
 * and "secrets" with SecretId by their position in the lists.
 */
#include "common/resource_name/secret_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
constexpr internal::NameLayout<SecretName, 2> kLayout{{"accounts", "secrets"},
                                                      {&SecretName::AccountId, &SecretName::SecretId}};
}  // namespace

std::vector<std::string> SecretName::CollectionIds() const { return kLayout.CollectionIds(); }
std::string SecretName::String() const { return kLayout.Format(*this); }

}  // namespace resource_name
