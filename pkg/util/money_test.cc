/*
 * Checks the conversion of floating-point dollars to units and nanos, and the messages for refused
 * amounts. The accepted rows concentrate on rounding, where binary fractions are inexact and a
 * fraction may carry into the units. The refused rows cover both limits and the values that are
 * not ordinary numbers.
 */
#include "pkg/util/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace util {
namespace {

TEST(ConvertFloatToMoneyTest, UnitsAndRoundedNanos) {
  struct Case {
    double amount;
    std::int64_t units;
    std::int32_t nanos;
  };
  // For 2.9999999999 the fraction rounds to 1,000,000,000 nanos, which becomes one more unit: 2 +
  // 1 = 3 and 0 nanos. The amount 0.0000000004 passes the check for being positive, yet yields
  // zero units and zero nanos.
  const std::vector<Case> cases = {
      {12.5, 12, 500000000}, {0.1, 0, 100000000},  // the inexact 0.1 is absorbed by the rounding
      {0.000000001, 0, 1},   {3, 3, 0},           {19.99, 19, 990000000}, {1234567.891, 1234567, 891000000},
      {0.0000000004, 0, 0},  // under half a nano rounds down
      {2.9999999999, 3, 0},  // a fraction that rounds to a whole unit carries
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    auto m = ConvertFloatToMoney(c.amount);
    ASSERT_TRUE(m) << m.error().text();
    EXPECT_EQ(m->currency_code(), "USD");
    EXPECT_EQ(m->units(), c.units);
    EXPECT_EQ(m->nanos(), c.nanos);
  }
}

TEST(ConvertFloatToMoneyTest, RejectsAmountsThatAreNotPositiveOrTooLarge) {
  struct Case {
    double amount;
    std::string error;
  };
  // NaN compares false with everything, so it gets the "greater than 0" message, while infinity
  // passes that check and fails the upper limit. 1e19 is finite but above 2^63, about 9.22e18.
  const std::vector<Case> cases = {
      {0, "amount must be greater than 0, got: 0.000000"},
      {-1, "amount must be greater than 0, got: -1.000000"},
      {-5, "amount must be greater than 0, got: -5.000000"},
      {std::nan(""), "amount must be greater than 0, got: nan"},
      {std::numeric_limits<double>::infinity(), "amount is too large, got: inf"},
      {1e19, "amount is too large, got: 10000000000000000000.000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto m = ConvertFloatToMoney(c.amount);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().text(), c.error);
  }
}

}  // namespace
}  // namespace util
