/*
 * Expands short IDs into full resource names for cmdExec. Most methods hand settings.AccountId and
 * the given text to the shared template rn::ExpandBareId and differ only in the name type, which
 * selects the collection: x-1 becomes accounts/my-account/clusters/x-1 for a cluster. Nothing is
 * cached; the account is read from settings at each call, so settings must hold the wanted account
 * before a name is built. Credit codes and secrets take other routes, the first without an
 * account, the second with an account name from the caller.
 */
#include "common/resource_name/batch_inference_job_name.h"
#include "common/resource_name/cluster_name.h"
#include "common/resource_name/credit_code_name.h"
#include "common/resource_name/dataset_name.h"
#include "common/resource_name/dataset_validation_job_name.h"
#include "common/resource_name/deployed_model_name.h"
#include "common/resource_name/deployment_experiment_name.h"
#include "common/resource_name/deployment_name.h"
#include "common/resource_name/deployment_shape_name.h"
#include "common/resource_name/deployment_template_name.h"
#include "common/resource_name/dpo_job_name.h"
#include "common/resource_name/eagle_training_job_name.h"
#include "common/resource_name/evaluation_job_name.h"
#include "common/resource_name/evaluator_name.h"
#include "common/resource_name/expand.h"
#include "common/resource_name/feature_flag_name.h"
#include "common/resource_name/identity_provider_name.h"
#include "common/resource_name/inference_log_name.h"
#include "common/resource_name/model_name.h"
#include "common/resource_name/pricing_plan_name.h"
#include "common/resource_name/quota_name.h"
#include "common/resource_name/reinforcement_fine_tuning_job_name.h"
#include "common/resource_name/reservation_name.h"
#include "common/resource_name/rlor_trainer_job_name.h"
#include "common/resource_name/router_name.h"
#include "common/resource_name/supervised_fine_tuning_job_name.h"
#include "common/resource_name/traffic_forker_name.h"
#include "common/resource_name/traffic_generator_name.h"
#include "common/resource_name/trail_name.h"
#include "common/resource_name/training_shape_name.h"
#include "common/resource_name/user_name.h"
#include "pkg/cmds/cmd_exec.h"

namespace cmds {

namespace rn = resource_name;

// With no args the result names the current account; an argument takes its place, either as a bare
// ID or as a full name, so other and accounts/other both give accounts/other. An empty AccountId
// is not rejected and gives accounts/ with nothing after it.
std::string cmdExec::accountName(const std::vector<std::string>& args) const {
  return rn::ExpandAccountName(settings.AccountId, args);
}

// A value that contains a slash counts as a full name and comes back unchanged, even for another
// account or kind: accounts/other/models/m passes through as it is. A caller therefore cannot rely
// on the result naming a batch inference job. The same holds for the other methods built on
// ExpandBareId.
std::string cmdExec::batchInferenceJobName(std::string_view value) const {
  return rn::ExpandBareId<rn::BatchInferenceJobName>(settings.AccountId, value);
}

std::string cmdExec::clusterName(std::string_view value) const {
  return rn::ExpandBareId<rn::ClusterName>(settings.AccountId, value);
}

std::string cmdExec::datasetName(std::string_view value) const {
  return rn::ExpandBareId<rn::DatasetName>(settings.AccountId, value);
}

// The collection is spelled DatasetValidationJobs, with a capital D unlike the other kinds, so a
// name put together by hand in the usual style would not match.
std::string cmdExec::datasetValidationJobName(std::string_view value) const {
  return rn::ExpandBareId<rn::DatasetValidationJobName>(settings.AccountId, value);
}

std::string cmdExec::deployedModelName(std::string_view value) const {
  return rn::ExpandBareId<rn::DeployedModelName>(settings.AccountId, value);
}

std::string cmdExec::deploymentExperimentName(std::string_view value) const {
  return rn::ExpandBareId<rn::DeploymentExperimentName>(settings.AccountId, value);
}

// An empty AccountId is not caught: my-deployment then becomes
// accounts//deployments/my-deployment, with an empty account segment.
std::string cmdExec::deploymentName(std::string_view value) const {
  return rn::ExpandBareId<rn::DeploymentName>(settings.AccountId, value);
}

std::string cmdExec::deploymentShapeName(std::string_view value) const {
  return rn::ExpandBareId<rn::DeploymentShapeName>(settings.AccountId, value);
}

std::string cmdExec::deploymentTemplateName(std::string_view value) const {
  return rn::ExpandBareId<rn::DeploymentTemplateName>(settings.AccountId, value);
}

std::string cmdExec::dpoJobName(std::string_view value) const {
  return rn::ExpandBareId<rn::DpoJobName>(settings.AccountId, value);
}

std::string cmdExec::eagleTrainingJobName(std::string_view value) const {
  return rn::ExpandBareId<rn::EagleTrainingJobName>(settings.AccountId, value);
}

std::string cmdExec::evaluationJobName(std::string_view value) const {
  return rn::ExpandBareId<rn::EvaluationJobName>(settings.AccountId, value);
}

std::string cmdExec::evaluatorName(std::string_view value) const {
  return rn::ExpandBareId<rn::EvaluatorName>(settings.AccountId, value);
}

std::string cmdExec::featureFlagName(std::string_view value) const {
  return rn::ExpandBareId<rn::FeatureFlagName>(settings.AccountId, value);
}

std::string cmdExec::identityProviderName(std::string_view value) const {
  return rn::ExpandBareId<rn::IdentityProviderName>(settings.AccountId, value);
}

// Method and type differ in wording: the collection is inference-logs, hyphenated where other
// collections use camel case.
std::string cmdExec::logName(std::string_view value) const {
  return rn::ExpandBareId<rn::InferenceLogName>(settings.AccountId, value);
}

std::string cmdExec::modelName(std::string_view value) const {
  return rn::ExpandBareId<rn::ModelName>(settings.AccountId, value);
}

std::string cmdExec::pricingPlanName(std::string_view value) const {
  return rn::ExpandBareId<rn::PricingPlanName>(settings.AccountId, value);
}

std::string cmdExec::quotaName(std::string_view value) const {
  return rn::ExpandBareId<rn::QuotaName>(settings.AccountId, value);
}

// The method is spelled exactly like the name type, so the rn:: qualifier matters: without it the
// name would find this member function instead of the type.
std::string cmdExec::ReinforcementFineTuningJobName(std::string_view value) const {
  return rn::ExpandBareId<rn::ReinforcementFineTuningJobName>(settings.AccountId, value);
}

std::string cmdExec::reservationName(std::string_view value) const {
  return rn::ExpandBareId<rn::ReservationName>(settings.AccountId, value);
}

std::string cmdExec::rlorTrainerJobName(std::string_view value) const {
  return rn::ExpandBareId<rn::RlorTrainerJobName>(settings.AccountId, value);
}

std::string cmdExec::routerName(std::string_view value) const {
  return rn::ExpandBareId<rn::RouterName>(settings.AccountId, value);
}

std::string cmdExec::supervisedFineTuningJobName(std::string_view value) const {
  return rn::ExpandBareId<rn::SupervisedFineTuningJobName>(settings.AccountId, value);
}

std::string cmdExec::trafficForkerName(std::string_view value) const {
  return rn::ExpandBareId<rn::TrafficForkerName>(settings.AccountId, value);
}

std::string cmdExec::trafficGeneratorName(std::string_view value) const {
  return rn::ExpandBareId<rn::TrafficGeneratorName>(settings.AccountId, value);
}

std::string cmdExec::trailName(std::string_view value) const {
  return rn::ExpandBareId<rn::TrailName>(settings.AccountId, value);
}

std::string cmdExec::trainingShapeName(std::string_view value) const {
  return rn::ExpandBareId<rn::TrainingShapeName>(settings.AccountId, value);
}

std::string cmdExec::userName(std::string_view value) const {
  return rn::ExpandBareId<rn::UserName>(settings.AccountId, value);
}

// No account goes into this name: abc123 becomes creditCodes/abc123 whatever settings holds, and
// creditCodes/abc123 is returned unchanged.
std::string cmdExec::creditCodeName(std::string_view value) const {
  return rn::ExpandTopLevelId<rn::CreditCodeName>(value);
}

// account_name is a full name, such as the result of accountName(), not a bare ID. The key is
// rewritten on the way: AWS_CREDS and aws-creds under accounts/my-account both give
// accounts/my-account/secrets/aws-creds.
std::string cmdExec::secretName(std::string_view account_name, std::string_view key_name) const {
  return rn::ExpandSecretName(account_name, key_name);
}

}  // namespace cmds
