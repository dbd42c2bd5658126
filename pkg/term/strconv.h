#pragma once
// Number and truth-value text as the platform reads and writes it. Parse errors
// read like "strconv.ParseInt: parsing \"x\": invalid syntax".
#include <cstdint>
#include <string>
#include <string_view>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace term {

// 1, t, T, TRUE, true, True and 0, f, F, FALSE, false, False.
tlerror::Result<bool> ParseBool(std::string_view s);

// Base 0 reads the prefixes 0x, 0o, 0b and a leading 0 (octal), and allows "_"
// between digits; bits is the width of the result (8 to 64). An out-of-range value
// fails with "value out of range".
tlerror::Result<int64_t> ParseInt(std::string_view s, int base, int bits);
tlerror::Result<uint64_t> ParseUint(std::string_view s, int base, int bits);

// Decimal and hexadecimal (0x1.8p3) forms, inf, infinity and nan in any case;
// bits is 32 or 64.
tlerror::Result<double> ParseFloat(std::string_view s, int bits);

// Shortest text that reads back as the same value, in %e form when the exponent is
// below -4 or at least 6 (1e+06, 2.5, 5, 1.5e-07); bits is 32 or 64.
std::string FormatFloat(double v, int bits = 64);

}  // namespace term
