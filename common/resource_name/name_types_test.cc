/*
 * Runs one set of checks over a table of resource name types, then spells out a few types by hand.
 * K<T> hides each type's operations behind std::function fields, so the looping tests work on
 * plain Kind values without knowing T. AllKinds builds the table once, and the loops read it for
 * round trips, mutual refusal of names, failed parses, and parent and account lookups. The later
 * tests pin literal strings, error texts and constructor results. SecretName is not in the table;
 * its formatting and collection words are checked there without parsing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/resource_name/abuse_rule_name.h"
#include "common/resource_name/account_name.h"
#include "common/resource_name/batch_inference_job_name.h"
#include "common/resource_name/blocked_image_tag_rule_name.h"
#include "common/resource_name/cluster_name.h"
#include "common/resource_name/credit_code_name.h"
#include "common/resource_name/credit_redemption_name.h"
#include "common/resource_name/dataset_name.h"
#include "common/resource_name/dataset_validation_job_name.h"
#include "common/resource_name/deployed_model_name.h"
#include "common/resource_name/deployment_experiment_name.h"
#include "common/resource_name/deployment_name.h"
#include "common/resource_name/deployment_shape_name.h"
#include "common/resource_name/deployment_shape_version_name.h"
#include "common/resource_name/deployment_shard_name.h"
#include "common/resource_name/deployment_template_name.h"
#include "common/resource_name/dpo_job_name.h"
#include "common/resource_name/eagle_training_job_name.h"
#include "common/resource_name/evaluation_job_name.h"
#include "common/resource_name/evaluator_name.h"
#include "common/resource_name/evaluator_version_name.h"
#include "common/resource_name/feature_flag_name.h"
#include "common/resource_name/generic_deployment_type_name.h"
#include "common/resource_name/identity_provider_name.h"
#include "common/resource_name/inference_log_name.h"
#include "common/resource_name/model_name.h"
#include "common/resource_name/pricing_plan_name.h"
#include "common/resource_name/quota_name.h"
#include "common/resource_name/reinforcement_fine_tuning_job_name.h"
#include "common/resource_name/reservation_name.h"
#include "common/resource_name/reservation_usage_name.h"
#include "common/resource_name/rlor_trainer_job_name.h"
#include "common/resource_name/router_name.h"
#include "common/resource_name/secret_name.h"
#include "common/resource_name/supervised_fine_tuning_job_name.h"
#include "common/resource_name/traffic_forker_name.h"
#include "common/resource_name/traffic_generator_name.h"
#include "common/resource_name/trail_name.h"
#include "common/resource_name/training_shape_name.h"
#include "common/resource_name/training_shape_version_name.h"
#include "common/resource_name/user_name.h"

namespace resource_name {
namespace {

// One parseable kind, its operations erased so that one table covers them all.
struct Kind {
  // Used as the label in failure messages, so a failing loop iteration tells which row it came
  // from.
  std::string type;
  // Every ID here has to satisfy the ID rule, and the last part has to be an ID, because the
  // failed-parse test replaces whatever follows the last slash.
  std::string sample;  // a full name of this kind, written out by hand
  std::string parent;  // String of the sample's Parent; empty for RootName or no Parent
  bool has_account;    // AccountID gives the first ID
  std::function<std::vector<std::string>()> collections;
  // Parses into a throwaway record, so a caller sees success or the error but not the IDs.
  std::function<tlerror::Result<void>(std::string_view)> parse;
  // Parses into a record that already holds IDs; true when a failure left them in place.
  std::function<bool(std::string_view)> failure_keeps_fields;
  std::function<std::string(std::string_view)> round_trip;  // parse, then format
  std::function<std::string(std::string_view)> parent_of;
  std::function<std::string(std::string_view)> account_of;
};

// Builds the table row for T. The lambdas capture nothing and each makes its own T, so calls do
// not affect one another and may come in any order. Operations that a type may lack are looked up
// with a requires expression inside if constexpr, which discards the branch that would not compile
// for that T.
template <typename T>
Kind K(std::string type, std::string sample, std::string parent, bool has_account) {
  // The std::function members start out empty and are filled in below. One left unset would throw
  // std::bad_function_call when a test calls it.
  Kind k{std::move(type), std::move(sample), std::move(parent), has_account};
  // A default record is enough, since the collection words belong to the type and not to the IDs
  // it holds.
  k.collections = [] { return T{}.CollectionIds(); };
  k.parse = [](std::string_view name) { return T{}.ParseFrom(name); };
  // The record is first filled by a parse that must succeed, because on an empty record untouched
  // fields could not be told from cleared ones. The second parse then has to fail and leave the
  // record equal to its copy. A name that parses makes this return false.
  k.failure_keeps_fields = [](std::string_view name) {
    T t;
    // One "x" per collection word gives a valid name whatever the depth of T; DeploymentName gets
    // accounts/x/deployments/x.
    std::vector<std::string> xs(t.CollectionIds().size(), "x");
    EXPECT_TRUE(t.ParseFrom(FormatName(t.CollectionIds(), xs)).has_value());
    const T before = t;
    // The last comparison guards the setup: had the first parse stored nothing, the record would
    // equal its copy without proving anything.
    return !t.ParseFrom(name).has_value() && t == before && !(t == T{});
  };
  k.round_trip = [](std::string_view name) -> std::string {
    T t;
    auto r = t.ParseFrom(name);
    // The error text becomes the result, so a comparison with the sample fails and prints the
    // reason.
    if (!r) return "error: " + r.error().text();
    if constexpr (requires { t.String(); }) {
      return t.String();
    } else {
      // Naming CreditRedemptionId means this branch compiles only for a type with that field.
      // Another type without String() would need its own branch here.
      return FormatName(t.CollectionIds(), {t.AccountId, t.CreditRedemptionId});
    }
  };
  // The return type is spelled out because the two returns, a std::string and a literal, would not
  // deduce to one type.
  k.parent_of = [](std::string_view name) -> std::string {
    T t;
    EXPECT_TRUE(t.ParseFrom(name).has_value());
    // The requires test covers the whole chain, so a type with no Parent, or with a Parent that
    // has no String(), falls through to the empty string.
    if constexpr (requires { t.Parent().String(); }) return t.Parent().String();
    return "";
  };
  k.account_of = [](std::string_view name) -> std::string {
    T t;
    EXPECT_TRUE(t.ParseFrom(name).has_value());
    // Types without AccountID() end in the empty string, which is what rows with has_account false
    // expect.
    if constexpr (requires { t.AccountID(); }) return t.AccountID();
    return "";
  };
  return k;
}

// Picks the collection words out of a name by keeping parts 0, 2, 4 and so on;
// accounts/acct/users/u1 gives accounts and users. It shares no code with the library's parser, so
// the expected words are worked out independently.
std::vector<std::string> EvenTokens(const std::string& name) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (int i = 0;; ++i) {
    std::size_t slash = name.find('/', start);
    // When no slash is left, slash is npos and the count is at least as long as what remains, so
    // substr returns the rest of the string.
    if (i % 2 == 0) words.push_back(name.substr(start, slash - start));
    if (slash == std::string::npos) return words;
    // One past a found slash is at most name.size(), a start that substr still accepts, so a
    // trailing slash yields an empty part and does not throw.
    start = slash + 1;
  }
}

// Built on the first call and kept until the program ends, so row addresses stay fixed, which
// NoKindParsesAnotherKindsName relies on. A new type is covered by adding a row; its sample must
// not be parseable by the type of another row, or that test fails.
const std::vector<Kind>& AllKinds() {
  static const std::vector<Kind> kinds = {
      K<AbuseRuleName>("AbuseRuleName", "abuse_rules/r1", "", false),
      K<AccountName>("AccountName", "accounts/acct", "", true),
      K<BatchInferenceJobName>("BatchInferenceJobName", "accounts/acct/batchInferenceJobs/j1",
                               "accounts/acct", true),
      K<BlockedImageTagRuleName>("BlockedImageTagRuleName", "blockedImageTagRules/r1", "", false),
      K<ClusterName>("ClusterName", "accounts/acct/clusters/c1", "accounts/acct", true),
      K<CreditCodeName>("CreditCodeName", "creditCodes/abc123", "", false),
      K<CreditRedemptionName>("CreditRedemptionName", "accounts/acct/creditRedemptions/r1", "", true),
      K<DatasetName>("DatasetName", "accounts/acct/datasets/d1", "accounts/acct", true),
      K<DatasetValidationJobName>("DatasetValidationJobName", "accounts/acct/DatasetValidationJobs/j1",
                                  "accounts/acct", true),
      K<DeployedModelName>("DeployedModelName", "accounts/acct/deployedModels/m1", "accounts/acct", true),
      K<DeploymentExperimentName>("DeploymentExperimentName", "accounts/acct/deploymentExperiments/e1",
                                  "accounts/acct", true),
      K<DeploymentName>("DeploymentName", "accounts/acct/deployments/d1", "accounts/acct", true),
      K<DeploymentShapeName>("DeploymentShapeName", "accounts/acct/deploymentShapes/s1", "accounts/acct",
                             true),
      K<DeploymentShapeVersionName>("DeploymentShapeVersionName",
                                    "accounts/acct/deploymentShapes/s1/versions/v1",
                                    "accounts/acct/deploymentShapes/s1", true),
      K<DeploymentShardName>("DeploymentShardName", "accounts/acct/deployments/d1/shards/s1",
                             "accounts/acct/deployments/d1", true),
      K<DeploymentTemplateName>("DeploymentTemplateName", "accounts/acct/deploymentTemplates/t1",
                                "accounts/acct", true),
      K<DpoJobName>("DpoJobName", "accounts/acct/dpoJobs/j1", "accounts/acct", true),
      K<EagleTrainingJobName>("EagleTrainingJobName", "accounts/acct/eagleTrainingJobs/j1", "accounts/acct",
                              true),
      K<EvaluationJobName>("EvaluationJobName", "accounts/acct/evaluationJobs/j1", "accounts/acct", true),
      K<EvaluatorName>("EvaluatorName", "accounts/acct/evaluators/e1", "accounts/acct", true),
      K<EvaluatorVersionName>("EvaluatorVersionName", "accounts/acct/evaluators/e1/versions/v1",
                              "accounts/acct/evaluators/e1", true),
      K<FeatureFlagName>("FeatureFlagName", "accounts/acct/featureFlags/f1", "accounts/acct", true),
      K<GenericDeploymentTypeName>("GenericDeploymentTypeName", "accounts/acct/genericDeploymentTypes/g1",
                                   "accounts/acct", true),
      K<IdentityProviderName>("IdentityProviderName", "accounts/acct/identityProviders/p1", "accounts/acct",
                              true),
      K<InferenceLogName>("InferenceLogName", "accounts/acct/inference-logs/l1", "accounts/acct", true),
      K<ModelName>("ModelName", "accounts/acct/models/m1", "accounts/acct", true),
      K<PricingPlanName>("PricingPlanName", "accounts/acct/pricingPlans/p1", "accounts/acct", true),
      K<QuotaName>("QuotaName", "accounts/acct/quotas/q1", "accounts/acct", true),
      K<ReinforcementFineTuningJobName>("ReinforcementFineTuningJobName",
                                        "accounts/acct/reinforcementFineTuningJobs/j1", "accounts/acct",
                                        true),
      K<ReservationName>("ReservationName", "accounts/acct/reservations/r1", "accounts/acct", true),
      K<ReservationUsageName>("ReservationUsageName", "accounts/acct/reservations/r1/usages/u1",
                              "accounts/acct/reservations/r1", true),
      K<RlorTrainerJobName>("RlorTrainerJobName", "accounts/acct/rlorTrainerJobs/j1", "accounts/acct", true),
      K<RouterName>("RouterName", "accounts/acct/routers/r1", "accounts/acct", true),
      K<SupervisedFineTuningJobName>("SupervisedFineTuningJobName",
                                     "accounts/acct/supervisedFineTuningJobs/j1", "accounts/acct", true),
      K<TrafficForkerName>("TrafficForkerName", "accounts/acct/trafficForkers/f1", "accounts/acct", true),
      K<TrafficGeneratorName>("TrafficGeneratorName", "accounts/acct/trafficGenerators/g1", "accounts/acct",
                              true),
      K<TrailName>("TrailName", "accounts/acct/trails/t1", "accounts/acct", true),
      K<TrainingShapeName>("TrainingShapeName", "accounts/acct/trainingShapes/s1", "accounts/acct", true),
      K<TrainingShapeVersionName>("TrainingShapeVersionName", "accounts/acct/trainingShapes/s1/versions/v1",
                                  "accounts/acct/trainingShapes/s1", true),
      K<UserName>("UserName", "accounts/acct/users/u1", "accounts/acct", true),
  };
  return kinds;
}

// A type whose words are spelled differently from its sample fails at the parse, and the mismatch
// then shows the parser's error text. The second check compares the words directly.
TEST(NameTypesTest, EveryKindRoundTripsItsOwnNames) {
  for (const Kind& k : AllKinds()) {
    EXPECT_EQ(k.round_trip(k.sample), k.sample) << k.type;
    EXPECT_EQ(k.collections(), EvenTokens(k.sample)) << k.type;
  }
}

// Tries each ordered pair, because one type refusing another's name says nothing about the
// reverse. Samples of equal depth differ in at least one collection word, and samples of different
// depth differ in their number of parts.
TEST(NameTypesTest, NoKindParsesAnotherKindsName) {
  for (const Kind& k : AllKinds()) {
    for (const Kind& other : AllKinds()) {
      // Compared by address, so a row is skipped only against itself. The same type entered twice
      // would be tested against its copy and fail.
      if (&k != &other)
        EXPECT_FALSE(k.parse(other.sample).has_value()) << k.type << " parsed " << other.sample;
    }
  }
}

// Each type gets three bad names that fail at different points: too many parts, too few parts and
// a bad last ID.
TEST(NameTypesTest, FailedParseLeavesFieldsAsTheyWere) {
  for (const Kind& k : AllKinds()) {
    // One more word makes the number of parts odd, for example 5 instead of 4, so the count alone
    // refuses the name.
    EXPECT_TRUE(k.failure_keeps_fields(k.sample + "/extra")) << k.type;
    // An empty name still splits into one empty part, while even the shortest sample has two.
    EXPECT_TRUE(k.failure_keeps_fields("")) << k.type;
    // Fails only at the last ID, after every earlier ID would have been accepted.
    std::string bad_last = k.sample.substr(0, k.sample.rfind('/') + 1) + "BAD";
    // For accounts/acct/models/m1 the name is accounts/acct/models/BAD, refused for its capitals.
    // A parser that stored IDs as it went would by then have replaced the "x" in AccountId with
    // "acct", and the comparison would catch it.
    EXPECT_TRUE(k.failure_keeps_fields(bad_last)) << k.type;
  }
}

// Samples with an account all use acct as its ID, so one literal serves for those rows. Parents
// are compared as text, which leaves their types unchecked here; ShardWalksUpToTheAccount covers
// that for one chain.
TEST(NameTypesTest, ParentAndAccount) {
  for (const Kind& k : AllKinds()) {
    EXPECT_EQ(k.parent_of(k.sample), k.parent) << k.type;
    std::string account = k.account_of(k.sample);
    if (k.has_account) {
      EXPECT_EQ(account, "acct") << k.type;
    } else {
      // Holds for a type that lacks AccountID() and also for one whose AccountID() returns an
      // empty string.
      EXPECT_EQ(account, "") << k.type;
    }
  }
}

TEST(NameTypesTest, DeploymentName) {
  DeploymentName d;
  // Empty IDs are written as nothing between the slashes, so an unset record gives a text that the
  // ID rule would refuse on parsing.
  EXPECT_EQ(d.String(), "accounts//deployments/");
  ASSERT_TRUE(d.ParseFrom("accounts/my-account/deployments/my-deployment").has_value());
  EXPECT_EQ(d.AccountId, "my-account");
  EXPECT_EQ(d.DeploymentId, "my-deployment");
  EXPECT_EQ(d.String(), "accounts/my-account/deployments/my-deployment");
  EXPECT_EQ(d.Parent().String(), "accounts/my-account");
  EXPECT_EQ(d.AccountID(), "my-account");
  EXPECT_EQ(d.CollectionIds(), (std::vector<std::string>{"accounts", "deployments"}));
  // The account's own parent is the root, which ends the chain.
  EXPECT_EQ(d.Parent().Parent(), RootName{});
}

// The typed variable d ties the test to what Parent() returns as well as to its text. Going up
// drops the shard ID and carries the other two IDs along.
TEST(NameTypesTest, ShardWalksUpToTheAccount) {
  DeploymentShardName s;
  ASSERT_TRUE(s.ParseFrom("accounts/a/deployments/d/shards/s").has_value());
  DeploymentName d = s.Parent();
  EXPECT_EQ(d.String(), "accounts/a/deployments/d");
  EXPECT_EQ(d.Parent().String(), "accounts/a");
}

// The form of the message depends on which check fails first. With the right number of parts it
// quotes the name and the first wrong word; with the wrong number it gives the format alone.
TEST(NameTypesTest, WrongShapeErrors) {
  ModelName m;
  auto r = m.ParseFrom("accounts/my-account/deployments/my-deployment");
  ASSERT_FALSE(r.has_value());
  // The index counts collection words, not slash-separated parts: deployments is the third part of
  // the name but word 1.
  EXPECT_EQ(r.error().text(),
            "name \"accounts/my-account/deployments/my-deployment\" must be in the format: "
            "\"accounts/<accounts-id>/models/<models-id>\". Expected part [1] to be \"models\", "
            "but received \"deployments\"");

  DeploymentShardName s;
  // Four parts where six are needed, so no word is compared and the name is not quoted.
  r = s.ParseFrom("accounts/my-account/deployments/my-deployment");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(),
            "name must be in the format: "
            "\"accounts/<accounts-id>/deployments/<deployments-id>/shards/<shards-id>\"");

  DatasetValidationJobName j;
  // Words are compared byte for byte, so a lower-case d is enough to refuse the name. In the table
  // this is the one type whose last word starts with a capital.
  r = j.ParseFrom("accounts/a/datasetValidationJobs/j");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(),
            "name \"accounts/a/datasetValidationJobs/j\" must be in the format: "
            "\"accounts/<accounts-id>/DatasetValidationJobs/<DatasetValidationJobs-id>\". Expected part [1] "
            "to be \"DatasetValidationJobs\", but received \"datasetValidationJobs\"");
}

// The New functions used here take IDs in name order, outermost first. Distinct letters for each
// ID make swapped arguments visible in the text.
TEST(NameTypesTest, ConstructorsAndSecretNames) {
  EXPECT_EQ(NewAccountName("a").String(), "accounts/a");
  EXPECT_EQ(NewAbuseRuleName("r").String(), "abuse_rules/r");
  EXPECT_EQ(NewBlockedImageTagRuleName("r").String(), "blockedImageTagRules/r");
  // A kind that lies outside any account has the root as its direct parent.
  EXPECT_EQ(NewBlockedImageTagRuleName("r").Parent(), RootName{});
  EXPECT_EQ(NewClusterName("a", "c").String(), "accounts/a/clusters/c");
  EXPECT_EQ(NewReinforcementFineTuningJobName("a", "j").String(), "accounts/a/reinforcementFineTuningJobs/j");
  EXPECT_EQ(NewTrainingShapeName("a", "s").String(), "accounts/a/trainingShapes/s");

  // Designated initializers must follow the declaration order of the fields, so reordering them in
  // SecretName breaks this line.
  SecretName secret{.AccountId = "a", .SecretId = "aws-creds"};
  EXPECT_EQ(secret.String(), "accounts/a/secrets/aws-creds");
  EXPECT_EQ(SecretName{}.String(), "accounts//secrets/");
  EXPECT_EQ(secret.CollectionIds(), (std::vector<std::string>{"accounts", "secrets"}));

  DeploymentShapeVersionName v{.AccountId = "a", .DeploymentShapeId = "s", .VersionId = "v"};
  EXPECT_EQ(v.String(), "accounts/a/deploymentShapes/s/versions/v");
}

}  // namespace
}  // namespace resource_name
