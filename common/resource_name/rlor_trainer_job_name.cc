/*
 * Converts between the text of an rlorTrainerJobs name and its two ID fields, with parsing,
 * formatting and the collection IDs all working from one constant layout.
 */
#include "common/resource_name/rlor_trainer_job_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// The literals and member pointers pair up by position, so reorder both lists together.
constexpr internal::NameLayout<RlorTrainerJobName, 2> kLayout{
    {"accounts", "rlorTrainerJobs"}, {&RlorTrainerJobName::AccountId, &RlorTrainerJobName::RlorTrainerJobId}};
}  // namespace

std::vector<std::string> RlorTrainerJobName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> RlorTrainerJobName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string RlorTrainerJobName::String() const { return kLayout.Format(*this); }
AccountName RlorTrainerJobName::Parent() const { return {.AccountId = AccountId}; }
std::string RlorTrainerJobName::AccountID() const { return AccountId; }

}  // namespace resource_name
