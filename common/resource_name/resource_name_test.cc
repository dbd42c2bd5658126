/*
 * Pins the results and error texts of the ID rule, name parsing and name formatting. The larger
 * tests walk a table of cases and compare the whole message, so a change of wording fails here
 * just as a change of rule does. Inputs that break several rules at once fix the order of the
 * checks, since the expected text tells which one came first. Smaller tests cover returned IDs,
 * the wrapped cause of an error and the order of options.
 */
#include "common/resource_name/resource_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace resource_name {
namespace {

struct IdCase {
  std::string id;
  std::string error;  // empty: valid
};

// The rows follow the checks in turn: empty, length, characters, leading hyphen, trailing hyphen.
// A row such as "--" breaks both hyphen rules and reports the leading one.
TEST(ValidateIdLegacyTest, ChecksRunInOrder) {
  const std::vector<IdCase> cases = {
      {"", "id must be at least 1 character long"},
      {"a", ""},
      {"my-deployment", ""},
      {"1abc", ""},
      {"a--b", ""},
      {std::string(63, 'a'), ""},
      {std::string(64, 'a'), "id length (64) must not exceed 63 characters"},
      // Bytes, not characters: 32 two-byte letters are 64 bytes.
      {[] {
         std::string s;
         // These two bytes are one letter in UTF-8. Counting letters would give 32, within the
         // limit, and the row would then fail on its characters instead.
         for (int i = 0; i < 32; ++i) s += "\xc3\xa9";
         return s;
       }(),
       "id length (64) must not exceed 63 characters"},
      // Length is checked before the characters.
      {std::string(64, 'A'), "id length (64) must not exceed 63 characters"},
      {"a_b", "id must only contain lowercase a-z, 0-9, and hyphen (-)"},
      {"My-deployment", "id must only contain lowercase a-z, 0-9, and hyphen (-)"},
      {"a.b", "id must only contain lowercase a-z, 0-9, and hyphen (-)"},
      {"a b", "id must only contain lowercase a-z, 0-9, and hyphen (-)"},
      {"a/b", "id must only contain lowercase a-z, 0-9, and hyphen (-)"},
      {"abc\n", "id must only contain lowercase a-z, 0-9, and hyphen (-)"},
      {std::string("a\0b", 3), "id must only contain lowercase a-z, 0-9, and hyphen (-)"},
      {"\xc3\xa9", "id must only contain lowercase a-z, 0-9, and hyphen (-)"},
      // Characters are checked before the hyphens.
      {"-ABC", "id must only contain lowercase a-z, 0-9, and hyphen (-)"},
      {"-abc", "first character of id must not be '-'"},
      {"-", "first character of id must not be '-'"},
      {"--", "first character of id must not be '-'"},
      {"abc-", "last character of id must not be '-'"},
  };
  for (const auto& c : cases) {
    auto r = ValidateIdLegacy(c.id);
    if (c.error.empty()) {
      // The streamed r.error() is evaluated only when the check fails, so it is not reached while
      // r holds a value.
      EXPECT_TRUE(r.has_value()) << c.id << ": " << r.error().text();
    } else {
      // ASSERT leaves the test here, because reading error() from a result that holds a value is
      // undefined.
      ASSERT_FALSE(r.has_value()) << c.id;
      EXPECT_EQ(r.error().text(), c.error) << c.id;
    }
  }
}

// Word lists of one, two and three levels, used by the tests below.
const std::vector<std::string> kAccounts = {"accounts"};
const std::vector<std::string> kDeployments = {"accounts", "deployments"};
const std::vector<std::string> kShards = {"accounts", "deployments", "shards"};

// Success returns the IDs alone, in name order, with the collection words left out.
TEST(ParseNameTest, ReturnsOneIdPerCollection) {
  auto one = ParseName("accounts/my-account", kAccounts);
  ASSERT_TRUE(one.has_value()) << one.error().text();
  EXPECT_EQ(*one, std::vector<std::string>{"my-account"});

  auto two = ParseName("accounts/my-account/deployments/my-deployment", kDeployments);
  ASSERT_TRUE(two.has_value()) << two.error().text();
  EXPECT_EQ(*two, (std::vector<std::string>{"my-account", "my-deployment"}));
}

// One name that must be refused against the given words, with the full error text.
struct ParseCase {
  std::string name;
  std::vector<std::string> collections;
  std::string error;
};

// Rows are refused for their part count, for a collection word or for an ID. A stray slash changes
// the count, so accounts/my-account/ has 3 parts and gets the plain format message, while
// accounts/ has the expected 2 and fails on its empty ID. With no collection words even an empty
// name fails, since it splits into 1 part where 0 are expected.
TEST(ParseNameTest, Errors) {
  // Shared by the rows that fail the count check against a single collection.
  const std::string kAccountFormat = "name must be in the format: \"accounts/<accounts-id>\"";
  const std::vector<ParseCase> cases = {
      {"", kAccounts, kAccountFormat},
      {"accounts/my-account/", kAccounts, kAccountFormat},
      {"/accounts/my-account", kAccounts, kAccountFormat},
      {"accounts", kAccounts, kAccountFormat},
      {"accounts//my-account", kAccounts, kAccountFormat},
      {"my-deployment", kShards,
       "name must be in the format: "
       "\"accounts/<accounts-id>/deployments/<deployments-id>/shards/<shards-id>\""},
      {"accounts/a/deployments/d", kShards,
       "name must be in the format: "
       "\"accounts/<accounts-id>/deployments/<deployments-id>/shards/<shards-id>\""},
      {"accounts/my-account/deployment/my-deployment", kDeployments,
       "name \"accounts/my-account/deployment/my-deployment\" must be in the format: "
       "\"accounts/<accounts-id>/deployments/<deployments-id>\". Expected part [1] to be \"deployments\", "
       "but received \"deployment\""},
      {"Accounts/my-account/deployments/my-deployment", kDeployments,
       "name \"Accounts/my-account/deployments/my-deployment\" must be in the format: "
       "\"accounts/<accounts-id>/deployments/<deployments-id>\". Expected part [0] to be \"accounts\", "
       "but received \"Accounts\""},
      // The first bad position decides, even when a later ID is also bad.
      {"accounts/BAD/deployment/my-deployment", kDeployments,
       "invalid id \"BAD\": id must only contain lowercase a-z, 0-9, and hyphen (-)"},
      {"account/BAD/deployments/my-deployment", kDeployments,
       "name \"account/BAD/deployments/my-deployment\" must be in the format: "
       "\"accounts/<accounts-id>/deployments/<deployments-id>\". Expected part [0] to be \"accounts\", "
       "but received \"account\""},
      {"accounts/-", kAccounts, "wildcard \"-\" is not allowed"},
      {"accounts/a/deployments/-", kDeployments, "wildcard \"-\" is not allowed"},
      {"accounts/", kAccounts, "invalid id \"\": id must be at least 1 character long"},
      {"accounts/a/deployments/-d", kDeployments, "invalid id \"-d\": first character of id must not be '-'"},
      // Quoted values are escaped.
      {"accounts/a/dep\"loy\nments/d", kDeployments,
       "name \"accounts/a/dep\\\"loy\\nments/d\" must be in the format: "
       "\"accounts/<accounts-id>/deployments/<deployments-id>\". Expected part [1] to be \"deployments\", "
       "but received \"dep\\\"loy\\nments\""},
      {"x/\xff\x1b[31m", kAccounts,
       "name \"x/\\xff\\x1b[31m\" must be in the format: \"accounts/<accounts-id>\". Expected part [0] "
       "to be \"accounts\", but received \"x\""},
      {"", {}, "name must be in the format: \"\""},
  };
  for (const auto& c : cases) {
    // No options are passed, so wildcards stay off and "-" is refused.
    auto r = ParseName(c.name, c.collections);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().text(), c.error) << c.name;
  }
}

// The outer message puts the ID in front of the rule's text. This checks that the rule's own error
// can still be reached without that prefix.
TEST(ParseNameTest, InvalidIdKeepsTheIdRuleErrorInspectable) {
  auto r = ParseName("accounts/a_b", kAccounts);
  ASSERT_FALSE(r.has_value());
  auto cause = r.error().Unwrap();
  // The cause is optional, so its presence is checked before it is read.
  ASSERT_TRUE(cause.has_value());
  EXPECT_EQ(cause->text(), "id must only contain lowercase a-z, 0-9, and hyphen (-)");
}

// Both options write the same flag, so the last one in the list decides. Were they applied in
// reverse, allow followed by deny would accept the wildcard.
TEST(ParseNameTest, OptionsAreAppliedInOrder) {
  ParseOption allow = [](parseOptions* o) { o->allowWildcards = true; };
  ParseOption deny = [](parseOptions* o) { o->allowWildcards = false; };

  auto allowed = ParseName("accounts/-/deployments/d", kDeployments, {allow});
  ASSERT_TRUE(allowed.has_value()) << allowed.error().text();
  // A wildcard comes back as the ID "-". The ID rule refuses that value, so it cannot be confused
  // with an ordinary ID.
  EXPECT_EQ(*allowed, (std::vector<std::string>{"-", "d"}));

  auto denied = ParseName("accounts/-/deployments/d", kDeployments, {allow, deny});
  ASSERT_FALSE(denied.has_value());
  EXPECT_EQ(denied.error().text(), "wildcard \"-\" is not allowed");

  // A wildcard is only "-" itself; the ID rule still applies to everything else.
  auto bad = ParseName("accounts/--/deployments/d", kDeployments, {allow});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "invalid id \"--\": first character of id must not be '-'");
}

struct FormatCase {
  std::vector<std::string> collections;
  std::vector<std::string> ids;
  std::string want;
};

// The word list sets the length of the result: missing IDs become UNKNOWN, surplus ones are
// dropped, and no words give an empty string. An ID that is present but empty is written as empty.
// Several results would not parse back: UNKNOWN breaks the ID rule, and the ID a/b turns accounts
// into a name of 3 parts.
TEST(FormatNameTest, JoinsWithoutChecking) {
  const std::vector<FormatCase> cases = {
      {kDeployments, {"my-account", "my-deployment"}, "accounts/my-account/deployments/my-deployment"},
      {kDeployments, {"my-account"}, "accounts/my-account/deployments/UNKNOWN"},
      {kDeployments, {}, "accounts/UNKNOWN/deployments/UNKNOWN"},
      {kAccounts, {"first", "second"}, "accounts/first"},
      {kDeployments, {"", "d"}, "accounts//deployments/d"},
      {kAccounts, {""}, "accounts/"},
      {kAccounts, {"a/b"}, "accounts/a/b"},
      {{}, {"ignored"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatName(c.collections, c.ids), c.want);
}

}  // namespace
}  // namespace resource_name
