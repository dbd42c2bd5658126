/*
 * Converts DPO job names to and from their two IDs by handing the work to one constant layout.
 */
#include "common/resource_name/dpo_job_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// Index 0 pairs "accounts" with AccountId and index 1 pairs "dpoJobs" with DpoJobId.
constexpr internal::NameLayout<DpoJobName, 2> kLayout{{"accounts", "dpoJobs"},
                                                      {&DpoJobName::AccountId, &DpoJobName::DpoJobId}};
}  // namespace

std::vector<std::string> DpoJobName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> DpoJobName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string DpoJobName::String() const { return kLayout.Format(*this); }
AccountName DpoJobName::Parent() const { return {.AccountId = AccountId}; }
std::string DpoJobName::AccountID() const { return AccountId; }

// Moves the caller's strings in unchecked, so a slash inside dpo_job_id would stay part of the
// field.
DpoJobName NewDpoJobName(std::string account_id, std::string dpo_job_id) {
  return {.AccountId = std::move(account_id), .DpoJobId = std::move(dpo_job_id)};
}

}  // namespace resource_name
