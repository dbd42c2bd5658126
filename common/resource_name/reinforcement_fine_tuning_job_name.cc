/*
 * Ties the two IDs of a ReinforcementFineTuningJobName to text such as
 * accounts/a/reinforcementFineTuningJobs/j, using one constant layout for both directions.
 */
#include "common/resource_name/reinforcement_fine_tuning_job_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// The 2 is the number of levels, matched by two words and two fields.
constexpr internal::NameLayout<ReinforcementFineTuningJobName, 2> kLayout{
    {"accounts", "reinforcementFineTuningJobs"},
    {&ReinforcementFineTuningJobName::AccountId,
     &ReinforcementFineTuningJobName::ReinforcementFineTuningJobId}};
}  // namespace

std::vector<std::string> ReinforcementFineTuningJobName::CollectionIds() const {
  return kLayout.CollectionIds();
}
tlerror::Result<void> ReinforcementFineTuningJobName::ParseFrom(std::string_view name,
                                                                const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string ReinforcementFineTuningJobName::String() const { return kLayout.Format(*this); }
AccountName ReinforcementFineTuningJobName::Parent() const { return {.AccountId = AccountId}; }
std::string ReinforcementFineTuningJobName::AccountID() const { return AccountId; }

// Checks nothing: an empty ID is stored as given, and String() then writes a name that ParseFrom
// refuses. The strings are taken by value and moved on, so passing temporaries costs no copy.
ReinforcementFineTuningJobName NewReinforcementFineTuningJobName(
    std::string account_id, std::string reinforcement_fine_tuning_job_id) {
  return {.AccountId = std::move(account_id),
          .ReinforcementFineTuningJobId = std::move(reinforcement_fine_tuning_job_id)};
}

}  // namespace resource_name
