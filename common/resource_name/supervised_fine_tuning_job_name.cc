/*
 * Ties the text of a supervisedFineTuningJobs name to its two ID fields. One layout drives
 * parsing, formatting and the collection IDs, while the parent and account accessors read the
 * fields directly.
 */
#include "common/resource_name/supervised_fine_tuning_job_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
constexpr internal::NameLayout<SupervisedFineTuningJobName, 2> kLayout{
    {"accounts", "supervisedFineTuningJobs"},
    {&SupervisedFineTuningJobName::AccountId, &SupervisedFineTuningJobName::SupervisedFineTuningJobId}};
}  // namespace

std::vector<std::string> SupervisedFineTuningJobName::CollectionIds() const {
  return kLayout.CollectionIds();
}
tlerror::Result<void> SupervisedFineTuningJobName::ParseFrom(std::string_view name,
                                                             const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string SupervisedFineTuningJobName::String() const { return kLayout.Format(*this); }
AccountName SupervisedFineTuningJobName::Parent() const { return {.AccountId = AccountId}; }
std::string SupervisedFineTuningJobName::AccountID() const { return AccountId; }

// Takes both strings by value and moves them in, so temporaries are not copied. The IDs are not
// checked: an empty one is stored as it is.
SupervisedFineTuningJobName NewSupervisedFineTuningJobName(std::string account_id,
                                                           std::string supervised_fine_tuning_job_id) {
  return {.AccountId = std::move(account_id),
          .SupervisedFineTuningJobId = std::move(supervised_fine_tuning_job_id)};
}

}  // namespace resource_name
