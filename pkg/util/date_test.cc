/*
 * Checks parseDateOrDateTime from outside, with one table of accepted texts and one list of
 * refused ones. Accepted rows compare seconds and nanos separately, so a fraction that leaked into
 * the seconds would show. Refused texts must come back in the error exactly as given.
 */
#include "pkg/util/date.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace util {
namespace {

TEST(ParseDateOrDateTimeTest, AcceptedForms) {
  struct Case {
    std::string in;
    std::int64_t seconds;
    std::int32_t nanos;
  };
  // The rows build on midnight: 07:05:09 is 25,509 seconds, so 1740787200 becomes 1740812709.
  const std::vector<Case> cases = {
      {"2025-03-01", 1740787200, 0},  // midnight UTC
      {"2025-03-01 07:05:09", 1740812709, 0},
      {"2025-03-01 7:05:09", 1740812709, 0},     // one-digit hour
      {"2025-03-01   23:59:59", 1740873599, 0},  // several blanks
      {"2025-03-01 07:05:09.25", 1740812709, 250000000},
      {"2025-03-01 07:05:09,5", 1740812709, 500000000},
      {"2025-03-01 07:05:09.123456789123", 1740812709, 123456789},
      {"2024-02-29", 1709164800, 0},  // leap year
      {"1969-12-31 23:59:59", -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto ts = parseDateOrDateTime(c.in);
    // Stops the test here on an error, because the lines below read the value.
    ASSERT_TRUE(ts) << ts.error().text();
    EXPECT_EQ(ts->seconds(), c.seconds);
    EXPECT_EQ(ts->nanos(), c.nanos);
  }
}

TEST(ParseDateOrDateTimeTest, RejectedFormsNameTheInput) {
  // Near misses of the accepted forms: impossible dates, out-of-range times, zone marks, stray
  // blanks and missing parts.
  for (std::string in :
       {"2025-02-29", "2025-3-1", "2025-03-01Z", "2025-03-01 07:05:09Z", " 2025-03-01", "2025-03-01 ",
        "2025-13-01", "2025-04-31", "2025-03-01 24:00:00", "2025-03-01 07:60:00", "2025-03-01 07:05:60",
        "2025-03-01 07:05", "2025-03-01 07:05:09.", "2025-03-01T07:05:09", "2025-03-01 123:05:09", ""}) {
    SCOPED_TRACE(in);
    auto ts = parseDateOrDateTime(in);
    ASSERT_FALSE(ts);
    EXPECT_EQ(ts.error().text(), "invalid timestamp format: " + in);
  }
}

}  // namespace
}  // namespace util
