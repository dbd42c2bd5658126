#include "pkg/util/money.h"

#include <cmath>

namespace util {

tlerror::Result<google::type::Money> ConvertFloatToMoney(double amount) {
  // Written so that NaN fails too.
  if (!(amount > 0)) return tlerror::Failf("amount must be greater than 0, got: {:f}", amount);
  // 2^63: the first double whose whole part does not fit the units.
  if (amount >= 9223372036854775808.0) return tlerror::Failf("amount is too large, got: {:f}", amount);
  double whole = std::trunc(amount);
  auto units = static_cast<std::int64_t>(whole);
  auto nanos = static_cast<std::int64_t>(std::llround((amount - whole) * 1e9));
  if (nanos >= 1'000'000'000) {
    units += 1;
    nanos -= 1'000'000'000;
  }
  google::type::Money m;
  m.set_currency_code("USD");
  m.set_units(units);
  m.set_nanos(static_cast<std::int32_t>(nanos));
  return m;
}

}  // namespace util
