/*
 * Turns single protobuf values into short display texts. The overloads that take a message unpack
 * it and call the variants that take plain numbers, which lets callers that read a message through
 * reflection share the same formatting. Null pointers yield a fixed text instead of being read.
 */
#include "pkg/format/formatters.h"

#include <fmt/format.h>

#include <cmath>
#include <ctime>
#include <limits>

#include "pkg/term/duration.h"
#include "pkg/term/quote.h"
#include "pkg/term/strconv.h"

namespace format {

std::string TimestampFromParts(int64_t seconds, int32_t nanos) {
  // Nanoseconds outside a second carry into the seconds, as a time value would.
  seconds += nanos / 1000000000;
  // Division truncates toward zero, so a negative remainder needs a borrow: 0 seconds and -1 nanos
  // become second -1, shown as 23:59:59 of the day before in UTC.
  if (nanos % 1000000000 < 0) --seconds;
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // The conversion fails when the year does not fit an int; the raw seconds are shown then.
  if (localtime_r(&t, &tm) == nullptr) return fmt::format("{}", seconds);
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", static_cast<int64_t>(tm.tm_year) + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string Timestamp(const google::protobuf::Timestamp* ts) {
  return ts ? TimestampFromParts(ts->seconds(), ts->nanos()) : TimestampFromParts(0, 0);
}

std::string CodeName(int code) {
  const auto* e = gateway::Code_descriptor();
  if (const auto* v = e->FindValueByNumber(code)) return v->name();
  return std::to_string(code);
}

std::string StatusFromParts(int code, const std::string& message) {
  constexpr std::size_t kMax = 32;
  std::string m = message;
  if (m.size() > kMax) {
    // Cut at a character boundary so the text stays valid UTF-8.
    std::size_t cut = 0;
    while (cut < m.size()) {
      std::size_t w = term::DecodeRune(std::string_view(m).substr(cut)).width;
      // With 30 ASCII bytes and then a 3-byte character, 30 + 3 exceeds 32, so the cut stays at
      // 30.
      if (cut + w > kMax) break;
      cut += w;
    }
    m = m.substr(0, cut) + "...";
  }
  if (code != 0) return fmt::format("code={}; message={}", CodeName(code), m);
  return m;
}

std::string Status(const gateway::Status& status) { return StatusFromParts(status.code(), status.message()); }

int64_t DurationNanos(int64_t seconds, int32_t nanos) {
  // The product can exceed 64 bits, as 315576000000 seconds do, so it is formed in 128 bits and
  // clamped afterwards.
  __int128 n = static_cast<__int128>(seconds) * 1000000000 + nanos;
  if (n > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (n < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(n);
}

std::string Duration(const google::protobuf::Duration* d) {
  if (!d) return "";
  return term::FormatDuration(std::chrono::nanoseconds(DurationNanos(d->seconds(), d->nanos())));
}

std::string Money(const google::type::Money* m) {
  if (!m) return "0.00 ";
  double amount = static_cast<double>(m->units()) + static_cast<double>(m->nanos()) / 1e9;
  return FloatFixed2(amount) + " " + m->currency_code();
}

std::string EnumToString(const google::protobuf::EnumDescriptor& e, int number) {
  if (const auto* v = e.FindValueByNumber(number)) return v->name();
  return fmt::format("<unknown enum: {}>", number);
}

std::string FloatDefault(double v, bool is_float32) { return term::FormatFloat(v, is_float32 ? 32 : 64); }

std::string FloatFixed2(double v) {
  // The fmt library would write these as nan and inf, so they are spelled out by hand.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  return fmt::format("{:.2f}", v);
}

}  // namespace format
