/*
 * Pins down how short IDs widen to full names, and that odd input passes through instead of
 * failing. One table drives the expanders for resource IDs, while account and secret names have
 * direct checks because their rules differ.
 */
#include "common/resource_name/expand.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/resource_name/credit_code_name.h"
#include "common/resource_name/dataset_validation_job_name.h"
#include "common/resource_name/deployment_name.h"
#include "common/resource_name/dpo_job_name.h"
#include "common/resource_name/inference_log_name.h"
#include "common/resource_name/model_name.h"

namespace resource_name {
namespace {

// One table row: expand gets account and value, and must return want. The std::function type lets
// template instances and lambdas share the table.
struct Case {
  std::function<std::string(std::string_view account, std::string_view value)> expand;
  std::string account;
  std::string value;
  std::string want;
};

// Covers ordinary, empty and slash-holding values. The top-level expander takes no account, so its
// rows wrap it in a lambda that ignores the first argument.
TEST(ExpandTest, BareIdsBecomeNamesInTheAccount) {
  const std::vector<Case> cases = {
      {ExpandBareId<DeploymentName>, "my-account", "my-deployment", "accounts/my-account/deployments/my-deployment"},
      {ExpandBareId<InferenceLogName>, "my-account", "my-log-id", "accounts/my-account/inference-logs/my-log-id"},
      {ExpandBareId<DatasetValidationJobName>, "my-account", "j", "accounts/my-account/DatasetValidationJobs/j"},
      // Nothing is checked: empty parts stay empty, bad IDs are copied.
      {ExpandBareId<DeploymentName>, "", "my-deployment", "accounts//deployments/my-deployment"},
      {ExpandBareId<ModelName>, "my-account", "", "accounts/my-account/models/"},
      {ExpandBareId<ModelName>, "my-account", "Not_An-ID", "accounts/my-account/models/Not_An-ID"},
      // A slash anywhere means a full name, whatever its kind or account.
      {ExpandBareId<ModelName>, "my-account", "accounts/my-account/models/my-model",
       "accounts/my-account/models/my-model"},
      {ExpandBareId<ModelName>, "my-account", "accounts/other/deployments/d", "accounts/other/deployments/d"},
      {ExpandBareId<DpoJobName>, "my-account", "accounts/my-account/dpoJobs/my-dpo-job",
       "accounts/my-account/dpoJobs/my-dpo-job"},
      {ExpandBareId<ModelName>, "my-account", "a/b", "a/b"},
      {ExpandBareId<ModelName>, "my-account", "/", "/"},
      {[](std::string_view, std::string_view v) { return ExpandTopLevelId<CreditCodeName>(v); }, "my-account",
       "abc123", "creditCodes/abc123"},
      {[](std::string_view, std::string_view v) { return ExpandTopLevelId<CreditCodeName>(v); }, "my-account",
       "creditCodes/abc123", "creditCodes/abc123"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed value tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(c.expand(c.account, c.value), c.want) << c.value;
}

TEST(ExpandTest, AccountName) {
  EXPECT_EQ(ExpandAccountName("my-account"), "accounts/my-account");
  EXPECT_EQ(ExpandAccountName("my-account", {"other"}), "accounts/other");
  // Only the first value is read; later ones have no effect.
  EXPECT_EQ(ExpandAccountName("my-account", {"other", "ignored"}), "accounts/other");
  EXPECT_EQ(ExpandAccountName("my-account", {"accounts/other"}), "accounts/other");
  // An empty string holds no slash, so it takes the prefix like any bare ID and leaves a trailing
  // "/".
  EXPECT_EQ(ExpandAccountName(""), "accounts/");
  EXPECT_EQ(ExpandAccountName("", {""}), "accounts/");
  // The current account is used as typed, slash rule included.
  EXPECT_EQ(ExpandAccountName("accounts/from-settings"), "accounts/from-settings");
}

TEST(ExpandTest, SecretName) {
  // The secret ID is the key name in lower case with underscores turned into hyphens.
  EXPECT_EQ(ExpandSecretName("accounts/my-account", "MY_API_KEY"), "accounts/my-account/secrets/my-api-key");
  EXPECT_EQ(ExpandSecretName("accounts/my-account", "A"), "accounts/my-account/secrets/a");
  // Key names the rule refuses are kept as typed, slashes included.
  EXPECT_EQ(ExpandSecretName("accounts/my-account", "my_key"), "accounts/my-account/secrets/my_key");
  // Unlike the other expanders, a slash doesn't mark a full name here, so the whole text lands
  // after "secrets/".
  EXPECT_EQ(ExpandSecretName("accounts/my-account", "accounts/x/secrets/y"),
            "accounts/my-account/secrets/accounts/x/secrets/y");
  EXPECT_EQ(ExpandSecretName("accounts/my-account", ""), "accounts/my-account/secrets/");
  // An account name that does not parse leaves the account empty.
  EXPECT_EQ(ExpandSecretName("my-account", "MY_KEY"), "accounts//secrets/my-key");
  // The right collection word with nothing after it ends in the same empty account segment as the
  // bare ID above.
  EXPECT_EQ(ExpandSecretName("accounts/", "MY_KEY"), "accounts//secrets/my-key");
}

}  // namespace
}  // namespace resource_name
