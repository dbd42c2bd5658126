/*
 * Pins the visibility rule in both editions and the behaviour rule with and without
 * allow_immutable. The edition is switched through the process-wide override.
 */
#include "pkg/consts/should_skip.h"

#include <gtest/gtest.h>

#include <vector>

#include "pkg/consts/consts.h"

namespace consts {
namespace {

TEST(ShouldSkipVisibilityTest, PerEdition) {
  // The lower-case and comma-joined rows pin whole, case-sensitive matching: neither equals a
  // known restriction, so both stay visible in either edition.
  struct Case {
    const char* restriction;
    bool standard, admin;
  } cases[] = {
      {"KORV_ONLY", true, true}, {"INTERNAL", true, true},         {"SUPERUSER_ONLY", true, false},
      {"UI_ONLY", true, false},  {"OWNER_ONLY", false, false},     {"OUTPUT_ONLY", false, false},
      {"", false, false},        {"superuser_only", false, false}, {"SUPERUSER_ONLY,UI_ONLY", false, false},
  };
  for (const auto& c : cases) {
    SetAdminForTesting(false);
    EXPECT_EQ(ShouldSkipVisibility(c.restriction), c.standard) << c.restriction;
    SetAdminForTesting(true);
    EXPECT_EQ(ShouldSkipVisibility(c.restriction), c.admin) << c.restriction;
  }
  // Hands the answer back to the linked edition, or later tests in this process would still run as
  // admin.
  SetAdminForTesting(std::nullopt);
}

TEST(ShouldSkipFieldBehaviorTest, OutputOnlyAlwaysImmutableUnlessAllowed) {
  using google::api::FieldBehavior;
  // imm puts OPTIONAL first, so the search has to look past the first element to find IMMUTABLE.
  const std::vector<FieldBehavior> none, out{google::api::OUTPUT_ONLY},
      imm{google::api::OPTIONAL, google::api::IMMUTABLE}, req{google::api::REQUIRED};
  EXPECT_FALSE(ShouldSkipFieldBehavior(none, false));
  EXPECT_TRUE(ShouldSkipFieldBehavior(out, true));
  EXPECT_TRUE(ShouldSkipFieldBehavior(imm, false));
  EXPECT_FALSE(ShouldSkipFieldBehavior(imm, true));
  EXPECT_FALSE(ShouldSkipFieldBehavior(req, false));
}

}  // namespace
}  // namespace consts
