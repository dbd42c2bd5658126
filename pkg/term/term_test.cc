/*
 * Checks the term helpers against tables of literal inputs and expected results: durations,
 * quoting, number parsing, the logger's line layout and the colour decision. Error texts are
 * compared in full, so rewording one in the library fails a test here. The logger gets a fixed
 * clock and each Terminal is built from given facts, so neither the current time nor the terminal
 * running the tests affects the outcome.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "pkg/term/duration.h"
#include "pkg/term/logger.h"
#include "pkg/term/quote.h"
#include "pkg/term/strconv.h"
#include "pkg/term/terminal.h"

namespace term {
namespace {

using namespace std::chrono_literals;

// From one second up, the text starts at the largest non-zero unit and runs down to seconds with
// the zeros kept, so 1h gives "1h0m0s". Below a second a single smaller unit is used, with a
// fraction if needed: 1500us is "1.5ms". INT64_MIN is in the table because its negation does not
// fit in 64 signed bits, so a formatter that simply flips the sign would break on it.
TEST(Duration, Format) {
  const std::vector<std::pair<std::chrono::nanoseconds, std::string>> cases = {
      {0ns, "0s"},
      {1h, "1h0m0s"},
      {30min, "30m0s"},
      {6s, "6s"},
      {1h + 30min, "1h30m0s"},
      {1500ms, "1.5s"},
      {1s + 1ns, "1.000000001s"},
      {250ms, "250ms"},
      {1500us, "1.5ms"},
      {2us, "2\xC2\xB5s"},
      {7ns, "7ns"},
      {-90s, "-1m30s"},
      {100h, "100h0m0s"},
      {std::chrono::nanoseconds(INT64_MIN), "-2562047h47m16.854775808s"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(FormatDuration(d), want);
}

// A sign covers the whole text and the terms add up, so "1h30m" and "1.5h" are both 90 minutes.
// 2562047h is the largest whole number of hours that 64-bit nanoseconds can hold; 3000000h
// overflows and is reported as an invalid duration.
TEST(Duration, Parse) {
  const std::vector<std::pair<std::string, std::chrono::nanoseconds>> ok = {
      {"1h30m", 90min}, {"1.5h", 90min}, {"-1.5s", -1500ms}, {"+5m", 5min}, {"0", 0ns},
      {"1h0m0s", 1h},   {".5s", 500ms},  {"1us", 1us},       {"1\xC2\xB5s", 1us}, {"2562047h", 2562047h},
  };
  for (const auto& [s, want] : ok) {
    auto r = ParseDuration(s);
    // ASSERT stops the test before *r is read from a failed result. The streamed text is evaluated
    // only on failure, so r.error() is not touched when r holds a value.
    ASSERT_TRUE(r) << s << ": " << r.error().text();
    EXPECT_EQ(*r, want) << s;
  }
  // A number without a unit and an unknown unit have messages of their own. The input is echoed
  // with non-ASCII bytes escaped one by one, so é appears as \xc3\xa9, whereas Quote leaves it
  // readable.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"", "time: invalid duration \"\""},
      {"1", "time: missing unit in duration \"1\""},
      {"1d", "time: unknown unit \"d\" in duration \"1d\""},
      {".s", "time: invalid duration \".s\""},
      {"-", "time: invalid duration \"-\""},
      {"3000000h", "time: invalid duration \"3000000h\""},
      {"1hé", "time: unknown unit \"h\\xc3\\xa9\" in duration \"1h\\xc3\\xa9\""},
  };
  for (const auto& [s, want] : bad) {
    auto r = ParseDuration(s);
    ASSERT_FALSE(r) << s;
    EXPECT_EQ(r.error().text(), want);
  }
}

TEST(Quote, Strings) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc", "\"abc\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\n", "\"tab\\there\\n\""},
      {"\x01\x7f", "\"\\x01\\x7f\""},
      {"héllo 名前", "\"héllo 名前\""},
      {"\xff", "\"\\xff\""},
      {"\xc2\xa0", "\"\\u00a0\""},
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},  // an encoded surrogate is not UTF-8
  };
  for (const auto& [s, want] : cases) EXPECT_EQ(Quote(s), want);
  EXPECT_EQ(QuoteRune('x'), "'x'");
  EXPECT_EQ(QuoteRune('\''), "'\\''");
  EXPECT_EQ(QuoteRune(1), "'\\x01'");
  EXPECT_EQ(QuoteBackquoted("abc"), "`abc`");
  // A backquoted string has no way to escape a backquote, so such text falls back to double
  // quotes.
  EXPECT_EQ(QuoteBackquoted("a`b"), "\"a`b\"");
  // Two characters of three bytes each, then a and b, then one stray byte that counts as a single
  // rune.
  EXPECT_EQ(RuneCount("名前ab\xff"), 5u);
}

TEST(Strconv, FormatFloat) {
  const std::vector<std::pair<double, std::string>> cases = {
      {5, "5"},         {2.5, "2.5"},         {1000000, "1e+06"},  {123456, "123456"}, {0.0001, "0.0001"},
      {0.00001, "1e-05"}, {-1.5e-7, "-1.5e-07"}, {0, "0"},           {1e21, "1e+21"},    {0.1 + 0.2, "0.30000000000000004"},
      {1.25e100, "1.25e+100"},
  };
  // The table brackets both switches to exponent form: 123456 and 0.0001 stay plain, 1000000 and
  // 0.00001 do not. Digits are the fewest that read back to the same double, hence the long text
  // for 0.1 + 0.2.
  for (const auto& [v, want] : cases) EXPECT_EQ(FormatFloat(v), want) << want;
  // Widened to double, 0.1f is about 0.100000001490116; the 32 asks for the digits that identify
  // the float, not the double.
  EXPECT_EQ(FormatFloat(0.1f, 32), "0.1");
}

TEST(Strconv, ParseNumbers) {
  // Base 0 takes the base from the prefix and allows underscores: 1F is 16 + 15, so the result is
  // -31.
  EXPECT_EQ(*ParseInt("-0x_1F", 0, 64), -31);
  EXPECT_EQ(*ParseInt("0b101", 0, 8), 5);
  EXPECT_EQ(*ParseInt("0o17", 0, 64), 15);
  // Eight signed bits run from -128 to 127, so 128 is out of range while -128 below still fits.
  EXPECT_EQ(ParseInt("128", 0, 8).error().text(), "strconv.ParseInt: parsing \"128\": value out of range");
  EXPECT_EQ(*ParseInt("-128", 0, 8), -128);
  EXPECT_EQ(ParseInt("0x", 0, 64).error().text(), "strconv.ParseInt: parsing \"0x\": invalid syntax");
  EXPECT_EQ(ParseUint("-1", 0, 64).error().text(), "strconv.ParseUint: parsing \"-1\": invalid syntax");
  EXPECT_EQ(*ParseFloat("1_000.5", 64), 1000.5);
  EXPECT_EQ(*ParseFloat("0x1.8p1", 64), 3.0);
  EXPECT_EQ(*ParseFloat("-Infinity", 64), -std::numeric_limits<double>::infinity());
  EXPECT_FALSE(ParseFloat("0x1.8", 64));  // a hex mantissa needs its exponent
  EXPECT_FALSE(ParseFloat("1e", 64));
  EXPECT_FALSE(ParseFloat("+nan", 64));
  // A value too small for a double becomes zero without an error, while one too large for the
  // requested width is an error: 1e39 exceeds the float maximum of about 3.4e38.
  EXPECT_EQ(*ParseFloat("1e-400", 64), 0.0);
  EXPECT_EQ(ParseFloat("1e39", 32).error().text(), "strconv.ParseFloat: parsing \"1e39\": value out of range");
  EXPECT_EQ(*ParseBool("T"), true);
  EXPECT_EQ(ParseBool("yes").error().text(), "strconv.ParseBool: parsing \"yes\": invalid syntax");
}

TEST(Logger, PrefixAndLineEnd) {
  std::ostringstream out;
  Logger log(&out);
  auto t = std::chrono::system_clock::from_time_t(1700000000);
  log.SetClockForTesting([t] { return t; });
  log.Printf("Failed to execute: {}", "boom");
  log.Print("two\n");
  std::string prefix = Logger::Prefix(t);
  // Each call gets its own prefix. A missing line end is added, and one already present is not
  // doubled.
  EXPECT_EQ(out.str(), prefix + "Failed to execute: boom\n" + prefix + "two\n");
  // "2006/01/02 15:04:05 "
  ASSERT_EQ(prefix.size(), 20u);
  // Only the length and the separators are checked, which holds in whatever time zone the prefix
  // is rendered.
  EXPECT_EQ(prefix[4], '/');
  EXPECT_EQ(prefix[7], '/');
  EXPECT_EQ(prefix[10], ' ');
  EXPECT_EQ(prefix[13], ':');
  EXPECT_EQ(prefix[19], ' ');
}

TEST(Terminal, ColourRule) {
  auto env = [](std::map<std::string, std::string> vars) {
    // The map is captured by value because the returned function is used after the argument is
    // gone.
    return [vars](std::string_view k) -> std::optional<std::string> {
      auto it = vars.find(std::string(k));
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  };
  struct Case {
    bool tty;
    std::map<std::string, std::string> vars;
    bool want;
  };
  // NO_COLOR set to an empty string counts as unset, unlike "1". With no TERM at all, colour stays
  // on.
  const std::vector<Case> cases = {
      {true, {}, true},
      {false, {}, false},
      {true, {{"NO_COLOR", "1"}}, false},
      {true, {{"NO_COLOR", ""}}, true},
      {true, {{"TERM", "dumb"}}, false},
      {true, {{"TERM", "xterm"}}, true},
  };
  for (const auto& c : cases) {
    Terminal t(false, c.tty, false, 80, env(c.vars));
    EXPECT_EQ(t.ColorEnabled(), c.want);
  }
  std::ostringstream a, b;
  Terminal(false, true, false, 80, env({})).ColorLine(a, Color::kYellow, "warning");
  Terminal(false, false, false, 80, env({})).ColorLine(b, Color::kYellow, "warning\n");
  // The added line end falls inside the coloured part, before the reset code.
  EXPECT_EQ(a.str(), "\x1b[33mwarning\n\x1b[0m");
  EXPECT_EQ(b.str(), "warning\n");
}

}  // namespace
}  // namespace term
