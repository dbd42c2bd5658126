/*
 * Parses, formats and builds model names, all around a two-field record and one constant path
 * layout.
 */
#include "common/resource_name/model_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// Listed outermost first, so ModelId always fills the segment after "models".
constexpr internal::NameLayout<ModelName, 2> kLayout{{"accounts", "models"},
                                                     {&ModelName::AccountId, &ModelName::ModelId}};
}  // namespace

std::vector<std::string> ModelName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> ModelName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string ModelName::String() const { return kLayout.Format(*this); }
AccountName ModelName::Parent() const { return {.AccountId = AccountId}; }
std::string ModelName::AccountID() const { return AccountId; }

// Accepts whatever IDs it is given: an empty model_id formats as "accounts/my-account/models/"
// with nothing after the slash.
ModelName NewModelName(std::string account_id, std::string model_id) {
  return {.AccountId = std::move(account_id), .ModelId = std::move(model_id)};
}

}  // namespace resource_name
