/*
 * Converts creditCodes/{CreditCodeId} names to and from their struct through one shared layout.
 */
#include "common/resource_name/credit_code_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// Changing the collection text here changes what is listed, parsed and formatted alike.
constexpr internal::NameLayout<CreditCodeName, 1> kLayout{{"creditCodes"}, {&CreditCodeName::CreditCodeId}};
}  // namespace

std::vector<std::string> CreditCodeName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> CreditCodeName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string CreditCodeName::String() const { return kLayout.Format(*this); }

}  // namespace resource_name
