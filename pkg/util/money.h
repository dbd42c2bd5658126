#pragma once
// Dollar amounts given as floating-point flag values, as money messages.
#include "control_plane/pkg/tlerror/tlerror.h"
#include "google/type/money.pb.h"

namespace util {

// A positive amount of US dollars: whole units, and the fraction in billionths rounded
// to the nearest (halves away from zero). A fraction that rounds up to a whole unit is
// carried into the units. Errors: "amount must be greater than 0, got: %f", and
// "amount is too large, got: %f" for an amount that is infinite or beyond 64 bits.
tlerror::Result<google::type::Money> ConvertFloatToMoney(double amount);

}  // namespace util
