/*
 * Pins the display texts with tables of inputs and exact outputs, mostly at the edges: the 32-byte
 * message cut, clamped durations, rounding, null pointers and numbers without an enum name. The
 * last test covers the enum name lists instead of a formatter. Local-time results depend on the
 * process time zone, so that test sets it explicitly.
 */
#include "pkg/format/formatters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gateway/deployment.pb.h"
#include "gateway/test_resource.pb.h"
#include "pkg/format/enum_names.h"
#include "pkg/format/test_probe.h"

namespace format {
namespace {

TEST(StatusFormatterTest, CutsLongMessagesAndNamesTheCode) {
  const std::string forty(40, 'x');
  struct Case {
    int code;
    std::string message;
    std::string want;
  } cases[] = {
      {5, forty, "code=NOT_FOUND; message=" + std::string(32, 'x') + "..."},
      {0, forty, std::string(32, 'x') + "..."},
      {0, std::string(32, 'y'), std::string(32, 'y')},
      {0, std::string(33, 'y'), std::string(32, 'y') + "..."},
      {0, "", ""},
      {99, "gone", "code=99; message=gone"},
      // A cut never splits a character: 31 bytes and a 2-byte letter give 31 bytes.
      {3, std::string(31, 'a') + "\xC3\xA9" + "zz",
       "code=INVALID_ARGUMENT; message=" + std::string(31, 'a') + "..."},
  };
  for (const auto& c : cases) {
    gateway::Status s;
    // The cast lets the table carry 99, a number without a name, which must then show up as
    // digits.
    s.set_code(static_cast<gateway::Code>(c.code));
    s.set_message(c.message);
    EXPECT_EQ(Status(s), c.want) << c.code << " " << c.message;
  }
}

TEST(MoneyFormatterTest, TwoDecimalsAndTheCurrency) {
  google::type::Money m;
  m.set_currency_code("USD");
  m.set_units(12);
  m.set_nanos(500000000);
  EXPECT_EQ(Money(&m), "12.50 USD");
  m.set_units(1);
  // 1 unit and 999999999 nanos make 1.999999999, which two decimals round up to 2.00.
  m.set_nanos(999999999);
  EXPECT_EQ(Money(&m), "2.00 USD");
  EXPECT_EQ(Money(nullptr), "0.00 ");
}

// Lower units stay visible once a higher one is present, so 3600 seconds give 1h0m0s. A negative
// value gets one sign in front: -90 seconds are -1m30s.
TEST(DurationFormatterTest, CompactUnits) {
  struct Case {
    int64_t seconds;
    int32_t nanos;
    std::string want;
  } cases[] = {
      {5400, 0, "1h30m0s"},
      {1, 500000000, "1.5s"},
      {0, 1500000, "1.5ms"},
      {0, 0, "0s"},
      {-90, 0, "-1m30s"},
      {0, 999, "999ns"},
      {3600, 0, "1h0m0s"},
      // Beyond what 64 bits of nanoseconds hold: clamped, not wrapped.
      {315576000000, 0, "2562047h47m16.854775807s"},
  };
  for (const auto& c : cases) {
    google::protobuf::Duration d;
    d.set_seconds(c.seconds);
    d.set_nanos(c.nanos);
    EXPECT_EQ(Duration(&d), c.want) << c.seconds << "s " << c.nanos << "ns";
  }
  EXPECT_EQ(Duration(nullptr), "");
}

TEST(TimestampFormatterTest, LocalTimeWithoutZone) {
  format_testing::ScopedTimeZone utc("UTC");
  google::protobuf::Timestamp ts;
  ts.set_seconds(1700000000);
  // Nearly a full second of nanos must not round the time up; it still ends in :20.
  ts.set_nanos(999999999);
  EXPECT_EQ(Timestamp(&ts), "2023-11-14 22:13:20");
  EXPECT_EQ(Timestamp(nullptr), "1970-01-01 00:00:00");
  // This guard is destroyed before the UTC one, so the two zones unwind in reverse order. Tokyo is
  // nine hours ahead: 22:13:20 becomes 07:13:20 on the next day.
  format_testing::ScopedTimeZone tokyo("Asia/Tokyo");
  EXPECT_EQ(Timestamp(&ts), "2023-11-15 07:13:20");
}

TEST(FloatFormatterTest, DefaultFormAndTwoDecimals) {
  EXPECT_EQ(FloatDefault(1234.5678, false), "1234.5678");
  EXPECT_EQ(FloatDefault(0.0001, false), "0.0001");
  EXPECT_EQ(FloatDefault(0.00001, false), "1e-05");
  EXPECT_EQ(FloatDefault(1000000, false), "1e+06");
  // Widened to double, 0.1f is about 0.10000000149; the float32 flag is what brings the text back
  // to 0.1.
  EXPECT_EQ(FloatDefault(0.1f, true), "0.1");
  EXPECT_EQ(FloatFixed2(1234.5678), "1234.57");
  EXPECT_EQ(FloatFixed2(0.5), "0.50");
  EXPECT_EQ(FloatFixed2(std::numeric_limits<double>::infinity()), "+Inf");
  EXPECT_EQ(FloatFixed2(std::nan("")), "NaN");
}

TEST(EnumFormatterTest, NamesAndUnknownNumbers) {
  const auto& e = *gateway::TestResource::InnerEnum_descriptor();
  EXPECT_EQ(EnumToString(e, 0), "INNER_ENUM_UNSPECIFIED");
  EXPECT_EQ(EnumToString(e, 99), "<unknown enum: 99>");
}

TEST(AllowedEnumNamesTest, DeclarationOrderWithoutUnspecified) {
  EXPECT_EQ(AllowedEnumNames<gateway::SchedulingOptions::ReliabilityLevel>(),
            (std::vector<std::string>{"DEFAULT", "HIGH", "MAX"}));
  EXPECT_EQ(AllowedEnumNames<gateway::OuterEnum>(), (std::vector<std::string>{"ONE"}));
  // Declaration order, not number order: gateway.Code declares UNAUTHENTICATED (16) early.
  auto codes = AllowedEnumNames<gateway::Code>();
  // ASSERT stops the test here, because reading index 8 of a shorter vector would be undefined.
  ASSERT_GT(codes.size(), 8u);
  EXPECT_EQ(codes[8], "UNAUTHENTICATED");
}

}  // namespace
}  // namespace format
