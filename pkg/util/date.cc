/*
 * Turns date text into UTC timestamps with small readers that share one cursor, pos, into the
 * input. A reader moves pos past what it matched and the next one continues from there, so the
 * order of the calls is the grammar. ParseDateTime and ParseDateOnly each start again at 0 and
 * require pos to finish at the end of the text, which is how trailing characters are refused.
 */
#include "pkg/util/date.h"

#include <chrono>
#include <optional>

namespace util {
namespace {

// Reads exactly n digits at pos.
std::optional<int> Digits(std::string_view s, std::size_t& pos, std::size_t n) {
  // Must come before the indexing below. On failure pos stays where it was, since it moves only
  // after n digits have passed.
  if (pos + n > s.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  pos += n;
  return v;
}

bool Expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

std::optional<std::chrono::sys_days> ParseDate(std::string_view s, std::size_t& pos) {
  auto y = Digits(s, pos, 4);
  if (!y || !Expect(s, pos, '-')) return std::nullopt;
  auto m = Digits(s, pos, 2);
  if (!m || !Expect(s, pos, '-')) return std::nullopt;
  auto d = Digits(s, pos, 2);
  if (!d) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*m)),
                                  std::chrono::day(static_cast<unsigned>(*d))};
  if (!ymd.ok()) return std::nullopt;  // month range, day within the month, leap years
  return std::chrono::sys_days(ymd);
}

struct TimeOfDay {
  std::chrono::seconds secs{0};
  int nanos = 0;
};

std::optional<TimeOfDay> ParseTime(std::string_view s, std::size_t& pos) {
  // One or two digits of hour.
  auto h = Digits(s, pos, 1);
  if (!h) return std::nullopt;
  // Takes a second hour digit if there is one: "07:" gives 0 * 10 + 7. A third digit is left for
  // the colon check, which fails on it.
  if (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') h = *h * 10 + (s[pos++] - '0');
  if (!Expect(s, pos, ':')) return std::nullopt;
  auto mi = Digits(s, pos, 2);
  if (!mi || !Expect(s, pos, ':')) return std::nullopt;
  auto se = Digits(s, pos, 2);
  if (!se || *h > 23 || *mi > 59 || *se > 59) return std::nullopt;
  TimeOfDay t{std::chrono::hours(*h) + std::chrono::minutes(*mi) + std::chrono::seconds(*se), 0};
  if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
    ++pos;
    std::size_t first = pos;
    int scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past nanoseconds are read and dropped.
      if (scale > 0) {
        // The first digit is worth 100,000,000 ns and each further one a tenth of that: ".25"
        // gives 200,000,000 + 50,000,000. After nine digits scale is 0.
        t.nanos += (s[pos] - '0') * scale;
        scale /= 10;
      }
      ++pos;
    }
    // A separator with no digit after it is an error, not a zero fraction.
    if (pos == first) return std::nullopt;
  }
  return t;
}

std::optional<google::protobuf::Timestamp> ParseDateTime(std::string_view s) {
  std::size_t pos = 0;
  auto day = ParseDate(s, pos);
  if (!day) return std::nullopt;
  std::size_t blanks = pos;
  while (pos < s.size() && s[pos] == ' ') ++pos;
  if (pos == blanks) return std::nullopt;
  auto t = ParseTime(s, pos);
  if (!t || pos != s.size()) return std::nullopt;
  google::protobuf::Timestamp ts;
  // Days before 1970 count negative while the time of day still adds forward: 1969-12-31 23:59:59
  // is -86400 + 86399 = -1.
  ts.set_seconds((day->time_since_epoch() + t->secs).count());
  ts.set_nanos(t->nanos);
  return ts;
}

std::optional<google::protobuf::Timestamp> ParseDateOnly(std::string_view s) {
  std::size_t pos = 0;
  auto day = ParseDate(s, pos);
  if (!day || pos != s.size()) return std::nullopt;
  google::protobuf::Timestamp ts;
  ts.set_seconds(std::chrono::duration_cast<std::chrono::seconds>(day->time_since_epoch()).count());
  return ts;
}

}  // namespace

tlerror::Result<google::protobuf::Timestamp> parseDateOrDateTime(std::string_view dateOrDateTime) {
  // A bare date fails here for want of a blank after the day, then gets its chance as a date
  // alone.
  if (auto ts = ParseDateTime(dateOrDateTime)) return *ts;
  if (auto ts = ParseDateOnly(dateOrDateTime)) return *ts;
  return tlerror::Failf("invalid timestamp format: {}", dateOrDateTime);
}

}  // namespace util
