#pragma once
// Durations in the compact unit form: 1h30m0s, 6s, 1.5s, 250ms, 0s.
#include <chrono>
#include <string>
#include <string_view>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace term {

// Hours, minutes and seconds with unit letters, leading zero units left out, a
// fraction of a second with up to nine digits; under a second in ms, µs or ns.
std::string FormatDuration(std::chrono::nanoseconds d);

// The same form read back: a signed sequence of decimal numbers, each with an
// optional fraction and a unit (ns, us, µs, ms, s, m, h), such as "1h30m" or "-1.5s".
// Errors read "time: invalid duration \"x\"", "time: missing unit in duration \"1\"",
// "time: unknown unit \"d\" in duration \"1d\"".
tlerror::Result<std::chrono::nanoseconds> ParseDuration(std::string_view s);

}  // namespace term
