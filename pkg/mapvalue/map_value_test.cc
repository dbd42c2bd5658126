/*
 * Checks parsing, printing and use as a command-line flag, comparing both the error text and the
 * map that is left after a failure.
 */
#include "pkg/mapvalue/map_value.h"

#include <gtest/gtest.h>

#include "pkg/cli/flag.h"

namespace mapvalue {
namespace {

using Map = std::map<std::string, std::string>;

// A trailing comma makes an empty last entry, which fails while "a=1" stays stored. Quotes around
// a whole entry let its value hold a comma, blanks are kept in keys and values, and text after a
// line end is not read.
TEST(MapValueTest, Set) {
  struct Case {
    std::vector<std::string> args;
    Map want;
    std::string error;  // of the last argument
  } cases[] = {
      {{"US_TEXAS_1=3,US_NEWYORK_1=2"}, {{"US_TEXAS_1", "3"}, {"US_NEWYORK_1", "2"}}, ""},
      {{"US_TEXAS_1"}, {}, "map entry \"US_TEXAS_1\" is missing '='"},
      {{"a=1,"}, {{"a", "1"}}, "map entry \"\" is missing '='"},
      {{"\"a=1,2\""}, {{"a", "1,2"}}, ""},
      {{"a=1,b=x=y"}, {{"a", "1"}, {"b", "x=y"}}, ""},
      {{"a=1", "b=2"}, {{"a", "1"}, {"b", "2"}}, ""},
      {{"a=1", "a=2"}, {{"a", "2"}}, ""},
      {{"a=1", "", "b=2"}, {{"b", "2"}}, ""},
      {{" a = 1 ,=,k="}, {{" a ", " 1 "}, {"", ""}, {"k", ""}}, ""},
      {{"a=1\nb=2"}, {{"a", "1"}}, ""},
      {{"a=\"1"},
       {},
       "error parsing comma-separate list: parse error on line 1, column 3: bare \" in non-quoted-field"},
  };
  for (const auto& c : cases) {
    MapValue v;
    tlerror::Result<void> last;
    // All arguments go into the same value, so the cases show how occurrences add up, replace or
    // clear; only the last outcome is compared.
    for (const auto& a : c.args) last = v.Set(a);
    if (c.error.empty()) {
      // The streamed text is evaluated only when the check fails, so error() is not called on a
      // success.
      EXPECT_TRUE(last) << c.args.back() << ": " << last.error().text();
    } else {
      ASSERT_FALSE(last) << c.args.back();
      EXPECT_EQ(last.error().text(), c.error);
    }
    EXPECT_EQ(v.map(), c.want) << c.args.back();
  }
}

TEST(MapValueTest, StringIsSortedAndQuoted) {
  MapValue v;
  EXPECT_EQ(v.String(), "");
  EXPECT_EQ(v.Type(), "Map");
  ASSERT_TRUE(v.Set("b=2,\"a=x,y\",\"c=say \"\"hi\"\"\""));
  EXPECT_EQ(v.String(), "\"a=x,y\",b=2,\"c=say \"\"hi\"\"\"");
  // The text reads back as the same map.
  MapValue back;
  ASSERT_TRUE(back.Set(v.String()));
  EXPECT_EQ(back.map(), v.map());
}

TEST(MapValueTest, AsAFlag) {
  MapValue v;
  cli::FlagSet set;
  set.Var(v, "extra-values", "", "Extra values.");
  // The second occurrence fails, yet the entry from the first remains.
  auto r = set.Parse({"--extra-values", "a=1", "--extra-values", "b"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "invalid argument \"b\" for \"--extra-values\" flag: map entry \"b\" is missing '='");
  EXPECT_EQ(v.map(), (Map{{"a", "1"}}));
}

}  // namespace
}  // namespace mapvalue
