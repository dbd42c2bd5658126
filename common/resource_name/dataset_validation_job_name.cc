/*
 * Parses and formats dataset validation job names through one shared layout table, and derives the
 * owning account's name by dropping the last ID.
 */
#include "common/resource_name/dataset_validation_job_name.h"

#include "common/resource_name/name_layout.h"

namespace resource_name {

namespace {
// The collection word starts with a capital D, and Format writes it exactly so:
// "accounts/my-account/DatasetValidationJobs/j". Changing its case changes every name produced
// here.
constexpr internal::NameLayout<DatasetValidationJobName, 2> kLayout{
    {"accounts", "DatasetValidationJobs"},
    {&DatasetValidationJobName::AccountId, &DatasetValidationJobName::DatasetValidationJobId}};
}  // namespace

std::vector<std::string> DatasetValidationJobName::CollectionIds() const { return kLayout.CollectionIds(); }
tlerror::Result<void> DatasetValidationJobName::ParseFrom(std::string_view name, const ParseOptions& opts) {
  return kLayout.ParseInto(*this, name, opts);
}
std::string DatasetValidationJobName::String() const { return kLayout.Format(*this); }
AccountName DatasetValidationJobName::Parent() const { return {.AccountId = AccountId}; }
std::string DatasetValidationJobName::AccountID() const { return AccountId; }

}  // namespace resource_name
