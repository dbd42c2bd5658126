/*
 * Checks how cmdExec expands IDs into resource names, with a fixture whose account is my-account.
 * The kinds that share one signature are run through a table of member pointers, each with a bare
 * ID and with a full name that must pass unchanged. Account, credit code and secret names have
 * their own rules and are checked one by one. Both tests clear the account last, because the
 * fixture's settings are read at each call.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pkg/cmds/cmd_exec.h"

namespace cmds {
namespace {

using Method = std::string (cmdExec::*)(std::string_view) const;

struct Case {
  // Only const methods taking a single string_view fit this pointer, which is why accountName and
  // secretName cannot be rows of the table.
  Method method;
  std::string collection;  // of the name a bare ID becomes
};

class CmdExecNamesTest : public ::testing::Test {
 protected:
  CmdExecNamesTest() : exec_(out_) { exec_.settings.AccountId = "my-account"; }

  // Must stay declared before exec_: members are built in this order and destroyed in reverse, so
  // the stream handed to exec_ outlives it.
  std::ostringstream out_;
  cmdExec exec_;
};

TEST_F(CmdExecNamesTest, EveryKindExpandsIntoTheCurrentAccount) {
  // A new kind needs a row here. The collections are written out rather than derived from the
  // method names, since logName gives inference-logs and datasetValidationJobName gives a capital
  // D.
  const std::vector<Case> cases = {
      {&cmdExec::batchInferenceJobName, "batchInferenceJobs"},
      {&cmdExec::clusterName, "clusters"},
      {&cmdExec::datasetName, "datasets"},
      {&cmdExec::datasetValidationJobName, "DatasetValidationJobs"},
      {&cmdExec::deployedModelName, "deployedModels"},
      {&cmdExec::deploymentExperimentName, "deploymentExperiments"},
      {&cmdExec::deploymentName, "deployments"},
      {&cmdExec::deploymentShapeName, "deploymentShapes"},
      {&cmdExec::deploymentTemplateName, "deploymentTemplates"},
      {&cmdExec::dpoJobName, "dpoJobs"},
      {&cmdExec::eagleTrainingJobName, "eagleTrainingJobs"},
      {&cmdExec::evaluationJobName, "evaluationJobs"},
      {&cmdExec::evaluatorName, "evaluators"},
      {&cmdExec::featureFlagName, "featureFlags"},
      {&cmdExec::identityProviderName, "identityProviders"},
      {&cmdExec::logName, "inference-logs"},
      {&cmdExec::modelName, "models"},
      {&cmdExec::pricingPlanName, "pricingPlans"},
      {&cmdExec::quotaName, "quotas"},
      {&cmdExec::ReinforcementFineTuningJobName, "reinforcementFineTuningJobs"},
      {&cmdExec::reservationName, "reservations"},
      {&cmdExec::rlorTrainerJobName, "rlorTrainerJobs"},
      {&cmdExec::routerName, "routers"},
      {&cmdExec::supervisedFineTuningJobName, "supervisedFineTuningJobs"},
      {&cmdExec::trafficForkerName, "trafficForkers"},
      {&cmdExec::trafficGeneratorName, "trafficGenerators"},
      {&cmdExec::trailName, "trails"},
      {&cmdExec::trainingShapeName, "trainingShapes"},
      {&cmdExec::userName, "users"},
  };
  for (const auto& c : cases) {
    // The collection is streamed into the message so that a failure tells which row of the table
    // broke.
    EXPECT_EQ((exec_.*c.method)("x-1"), "accounts/my-account/" + c.collection + "/x-1") << c.collection;
    // Anything with a slash passes, whatever its kind or account.
    EXPECT_EQ((exec_.*c.method)("accounts/other/models/m"), "accounts/other/models/m") << c.collection;
  }
  // An empty account still expands and leaves an empty segment between the two slashes, rather
  // than failing or dropping the segment.
  exec_.settings.AccountId.clear();
  EXPECT_EQ(exec_.deploymentName("my-deployment"), "accounts//deployments/my-deployment");
}

TEST_F(CmdExecNamesTest, AccountCreditCodeAndSecret) {
  EXPECT_EQ(exec_.accountName(), "accounts/my-account");
  EXPECT_EQ(exec_.accountName({"other"}), "accounts/other");
  EXPECT_EQ(exec_.accountName({"accounts/other"}), "accounts/other");

  EXPECT_EQ(exec_.creditCodeName("abc123"), "creditCodes/abc123");
  EXPECT_EQ(exec_.creditCodeName("creditCodes/abc123"), "creditCodes/abc123");

  // The key is lower-cased and its underscore becomes a hyphen, so both spellings must meet in one
  // name.
  EXPECT_EQ(exec_.secretName(exec_.accountName(), "AWS_CREDS"), "accounts/my-account/secrets/aws-creds");
  EXPECT_EQ(exec_.secretName(exec_.accountName(), "aws-creds"), "accounts/my-account/secrets/aws-creds");

  exec_.settings.AccountId.clear();
  EXPECT_EQ(exec_.accountName(), "accounts/");
}

}  // namespace
}  // namespace cmds
