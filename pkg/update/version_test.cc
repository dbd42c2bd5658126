/*
 * Pins how version strings are read and compared, with literal pairs for the two comparison
 * functions and single strings for ParseVersion. Each pair goes through both comparisons, so a row
 * can show where they differ: 1.7.14 to 1.7.15 is newer, yet not a major or minor update. The
 * tests share no state.
 */
#include "pkg/update/version.h"

#include <gtest/gtest.h>

namespace update {
namespace {

TEST(UpdateVersionTest, ComparesAsTheReleaseStoreNumbersThem) {
  struct Case {
    std::string latest, current;
    bool newer, major_or_minor;
  };
  const Case cases[] = {
      {"1.7.14", "1.7.14", false, false},
      {"1.8.0", "1.7.14", true, true},
      {"1.7.15", "1.7.14", true, false},
      {"1.7.14", "1.8.0", false, false},
      {"2.0.0", "1.9.9", true, true},
      {"1.10.0", "1.9.0", true, true},  // numbers, not text
      {"1.7.9", "1.7.10", false, false},
      {"1.8", "1.7.14", true, true},          // 1.8.0
      {"v1.8.0", "1.7.14", false, false},     // a leading letter reads as 0.0.0
      {"1.7.15-rc1", "1.7.14", true, false},  // text after the third number is ignored
      {"1.7.14-rc1", "1.7.14", false, false},
      {"1.8.0", "dev", false, true},  // "dev" reads as 0.0.0 but is never behind
      {"9.9.9", "1.7.14-dev", false, true},
      {"", "1.7.14", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsLatestVersionNewer(c.latest, c.current), c.newer) << c.latest << " vs " << c.current;
    // The two functions take their arguments in opposite order, and a swap would still compile
    // because both are text.
    EXPECT_EQ(IsMajorOrMinorUpdate(c.current, c.latest), c.major_or_minor) << c.latest << " vs " << c.current;
  }
}

TEST(UpdateVersionTest, ReadsLeadingNumbersOnly) {
  EXPECT_EQ(ParseVersion("1.7.14"), (SemVer{1, 7, 14}));
  EXPECT_EQ(ParseVersion("1.8"), (SemVer{1, 8, 0}));
  EXPECT_EQ(ParseVersion("3"), (SemVer{3, 0, 0}));
  EXPECT_EQ(ParseVersion("1.x.3"), (SemVer{1, 0, 0}));
  EXPECT_EQ(ParseVersion("1.2.3.4"), (SemVer{1, 2, 3}));
  EXPECT_EQ(ParseVersion("dev"), (SemVer{0, 0, 0}));
  // The reader stops accumulating at 9999999999, the first value past the int maximum, skips the
  // remaining digits and clamps the result.
  EXPECT_EQ(ParseVersion("99999999999.1.1").major, 2147483647);
}

}  // namespace
}  // namespace update
