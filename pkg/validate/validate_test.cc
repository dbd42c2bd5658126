/*
 * Runs the validators directly on a command object, without executing a command, and compares the
 * full text of their errors. One table drives the count, bare ID and full name rules through the
 * same loop, so a new rule usually needs just a new row. A second test looks beneath the wrapping
 * text, to check that the underlying cause is still reachable.
 */
#include "pkg/validate/validate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/resource_name/account_name.h"
#include "common/resource_name/deployment_name.h"
#include "common/resource_name/deployment_shard_name.h"
#include "common/resource_name/model_name.h"
#include "pkg/cli/command.h"

namespace validate {
namespace {

using resource_name::AccountName;
using resource_name::DeploymentName;
using resource_name::DeploymentShardName;
using resource_name::ModelName;

// The ID rule's message for a forbidden character. It is expected bare for a lone ID, and behind a
// prefix when the ID came from a list or a full name.
const char kCharacters[] = "id must only contain lowercase a-z, 0-9, and hyphen (-)";

// One call and its expected outcome. The validator field holds plain functions such as ResourceId
// as well as the closures returned by ResourceIdOrName and ResourceIds.
struct Case {
  std::string what;
  cli::PositionalArgs validator;
  std::vector<std::string> args;
  std::string error;  // empty: accepted
};

TEST(ValidateTest, Messages) {
  // Some rows break two rules at once to fix which one is reported: "A" and "B" are both bad IDs,
  // but the count error wins. The lone hyphen also depends on its route: by itself it fails the ID
  // rule on its first character, while inside a full name it is refused as a wildcard.
  const std::vector<Case> cases = {
      // Counts come first, with the framework's messages.
      {"id-or-name, none", ResourceIdOrName<DeploymentName>(), {}, "accepts 1 arg(s), received 0"},
      {"id-or-name, two", ResourceIdOrName<DeploymentName>(), {"a", "b"}, "accepts 1 arg(s), received 2"},
      {"id-or-name, two bad", ResourceIdOrName<DeploymentName>(), {"A", "B"}, "accepts 1 arg(s), received 2"},
      {"optional, none", ResourceIdOrNameIfProvided<AccountName>(), {}, ""},
      {"optional, two",
       ResourceIdOrNameIfProvided<AccountName>(),
       {"a", "b"},
       "accepts at most 1 arg(s), received 2"},
      {"name, none", ResourceName<DeploymentShardName>(), {}, "accepts 1 arg(s), received 0"},
      {"id, none", ResourceId, {}, "accepts 1 arg(s), received 0"},
      {"id if provided, none", ResourceIdIfProvided, {}, ""},
      {"id if provided, two", ResourceIdIfProvided, {"a", "b"}, "accepts at most 1 arg(s), received 2"},
      {"ids, one of two", ResourceIds(2), {"my-account"}, "accepts 2 arg(s), received 1"},

      // Bare IDs get the ID rule's message unwrapped.
      {"id-or-name, id", ResourceIdOrName<DeploymentName>(), {"my-deployment"}, ""},
      {"id-or-name, capitals", ResourceIdOrName<DeploymentName>(), {"MY-DEPLOYMENT"}, kCharacters},
      {"id-or-name, empty", ResourceIdOrName<DeploymentName>(), {""}, "id must be at least 1 character long"},
      {"id-or-name, wildcard id",
       ResourceIdOrName<DeploymentName>(),
       {"-"},
       "first character of id must not be '-'"},
      {"optional, bad id", ResourceIdOrNameIfProvided<AccountName>(), {"my_account"}, kCharacters},
      {"optional, id", ResourceIdOrNameIfProvided<AccountName>(), {"my-account"}, ""},
      {"id", ResourceId, {"my-model"}, ""},
      {"id, full name", ResourceId, {"accounts/a/models/m"}, kCharacters},
      {"id, trailing hyphen", ResourceId, {"m-"}, "last character of id must not be '-'"},
      {"id if provided, bad", ResourceIdIfProvided, {"-a"}, "first character of id must not be '-'"},
      {"ids", ResourceIds(2), {"my-account", "my-model"}, ""},
      {"ids, second bad",
       ResourceIds(2),
       {"my-account", "my_model"},
       std::string("args[1] is not a valid resource ID: ") + kCharacters},
      {"ids, both bad",
       ResourceIds(2),
       {"", "my_model"},
       "args[0] is not a valid resource ID: id must be at least 1 character long"},

      // Anything with a slash is a name, of this kind, of any account.
      {"id-or-name, name",
       ResourceIdOrName<DeploymentName>(),
       {"accounts/my-account/deployments/my-deployment"},
       ""},
      {"id-or-name, other account", ResourceIdOrName<DeploymentName>(), {"accounts/other/deployments/d"}, ""},
      {"id-or-name, model name",
       ResourceIdOrName<DeploymentName>(),
       {"accounts/my-account/models/my-model"},
       "error parsing name: name \"accounts/my-account/models/my-model\" must be in the format: "
       "\"accounts/<accounts-id>/deployments/<deployments-id>\". Expected part [1] to be \"deployments\", "
       "but received \"models\""},
      {"id-or-name, wildcard",
       ResourceIdOrName<DeploymentName>(),
       {"accounts/my-account/deployments/-"},
       "error parsing name: wildcard \"-\" is not allowed"},
      {"id-or-name, two words",
       ResourceIdOrName<ModelName>(),
       {"my/model"},
       "error parsing name: name must be in the format: \"accounts/<accounts-id>/models/<models-id>\""},
      {"id-or-name, bad id in name",
       ResourceIdOrName<ModelName>(),
       {"accounts/a/models/My"},
       std::string("error parsing name: invalid id \"My\": ") + kCharacters},
      {"optional, name", ResourceIdOrNameIfProvided<AccountName>(), {"accounts/my-account"}, ""},
      {"optional, bad name",
       ResourceIdOrNameIfProvided<AccountName>(),
       {"users/u"},
       "error parsing name: name \"users/u\" must be in the format: \"accounts/<accounts-id>\". Expected "
       "part "
       "[0] to be \"accounts\", but received \"users\""},

      // Names only: a bare ID cannot say which parent it belongs to.
      {"name, bare id",
       ResourceName<DeploymentShardName>(),
       {"my-shard"},
       "error parsing name: name must be in the format: "
       "\"accounts/<accounts-id>/deployments/<deployments-id>/shards/<shards-id>\""},
      {"name", ResourceName<DeploymentShardName>(), {"accounts/a/deployments/d/shards/s"}, ""},
  };
  // One command serves all rows, as the validators take it by const reference.
  cli::Command cmd("get");
  for (const auto& c : cases) {
    auto r = c.validator(cmd, c.args);
    if (c.error.empty()) {
      // The error text is evaluated only if the expectation fails, so an accepted row never asks
      // for an error it does not have.
      EXPECT_TRUE(r.has_value()) << c.what << ": " << r.error().text();
    } else {
      // An assertion rather than an expectation, since the next line reads the error. A row that
      // is wrongly accepted therefore ends the whole table, and the rows after it do not run.
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().text(), c.error) << c.what;
    }
  }
}

// Wrapping must add context without losing the cause: Unwrap has to give back the inner error with
// its own text, free of the prefix.
TEST(ValidateTest, WrappedErrorsStayInspectable) {
  cli::Command cmd("get");
  // "a" passes and "B" fails at index 1, so the outer text starts with args[1] while the inner
  // error is the ID rule's message.
  auto r = ResourceIds(2)(cmd, {"a", "B"});
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(r.error().Unwrap().has_value());
  EXPECT_EQ(r.error().Unwrap()->text(), kCharacters);

  // The same check for the other prefix, "error parsing name", which is put around the name
  // parser's error.
  r = ResourceName<ModelName>()(cmd, {"accounts/a/models/-"});
  ASSERT_FALSE(r.has_value());
  ASSERT_TRUE(r.error().Unwrap().has_value());
  EXPECT_EQ(r.error().Unwrap()->text(), "wildcard \"-\" is not allowed");
}

}  // namespace
}  // namespace validate
