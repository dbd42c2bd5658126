/*
 * Checks flags from three sides: single values, whole command lines and the help listing. The
 * table tests build a fresh FlagSet for each row, since parsing leaves values and change marks
 * behind that would leak into the next row. Registering a flag returns a pointer to its variable,
 * and the parse tests read their results through that pointer afterwards. Errors are compared as
 * full text, so changing a message or the way it is wrapped breaks these tests.
 */
#include "pkg/cli/flag.h"

#include <gtest/gtest.h>

#include <chrono>

namespace cli {
namespace {

using namespace std::chrono_literals;

// Calls Value::Set directly instead of going through Parse, so the expected errors are the bare
// reasons, without the "invalid argument ..." wrapper that the Errors test below expects.
TEST(FlagValues, SetAndPrint) {
  struct Case {
    std::string type;
    std::vector<std::string> sets;  // applied in order
    std::string want;               // String() afterwards, or the error text
    bool fails = false;
  };
  // Several rows sit on a limit. An int32 takes -2147483648 but refuses 2147483648, one past its
  // maximum, and "010" gives 8 because a leading 0 selects octal. 100000 prints in full while 1e6
  // prints with an exponent, and 0.0001 stays plain while 0.00001 does not. CSV error columns
  // count from 1: in a"b the quote is the second character, hence column 2.
  const std::vector<Case> cases = {
      {"bool", {"false"}, "false"},
      {"bool", {"T"}, "true"},
      {"bool", {"yes"}, "strconv.ParseBool: parsing \"yes\": invalid syntax", true},
      {"int32", {"0x10"}, "16"},
      {"int32", {"1_000"}, "1000"},
      {"int32", {"010"}, "8"},
      {"int32", {"-2147483648"}, "-2147483648"},
      {"int32", {"2147483648"}, "strconv.ParseInt: parsing \"2147483648\": value out of range", true},
      {"int32", {"1_"}, "strconv.ParseInt: parsing \"1_\": invalid syntax", true},
      {"int32", {""}, "strconv.ParseInt: parsing \"\": invalid syntax", true},
      {"int64", {"9223372036854775807"}, "9223372036854775807"},
      {"float64", {"2.5"}, "2.5"},
      {"float64", {"1e6"}, "1e+06"},
      {"float64", {"0.0001"}, "0.0001"},
      {"float64", {"0.00001"}, "1e-05"},
      {"float64", {"100000"}, "100000"},
      {"float64", {"1e400"}, "strconv.ParseFloat: parsing \"1e400\": value out of range", true},
      {"float64", {" 1"}, "strconv.ParseFloat: parsing \" 1\": invalid syntax", true},
      {"float64", {"inf"}, "+Inf"},
      {"duration", {"1h30m"}, "1h30m0s"},
      {"duration", {"1.5h"}, "1h30m0s"},
      {"duration", {"90s"}, "1m30s"},
      {"duration", {"300ms"}, "300ms"},
      {"duration", {"0"}, "0s"},
      {"duration", {"1"}, "time: missing unit in duration \"1\"", true},
      {"duration", {"1d"}, "time: unknown unit \"d\" in duration \"1d\"", true},
      {"duration", {"h"}, "time: invalid duration \"h\"", true},
      {"stringSlice", {"a,b", "c"}, "[a,b,c]"},
      {"stringSlice", {"\"a,b\",c"}, "[\"a,b\",c]"},
      {"stringSlice", {""}, "[]"},
      {"stringSlice", {"a\"b"}, "parse error on line 1, column 2: bare \" in non-quoted-field", true},
      {"stringSlice", {"\"a\"b"}, "parse error on line 1, column 3: extraneous or missing \" in quoted-field", true},
      {"stringArray", {"a,b", "c"}, "[\"a,b\",c]"},
      {"stringToString", {"b=2,a=1"}, "[a=1,b=2]"},
      {"stringToString", {"a=1,2"}, "[\"a=1,2\"]"},  // one "=": the whole text is one pair
      {"stringToString", {"a=1", "b=2"}, "[a=1,b=2]"},
      {"stringToString", {"a=1,b"}, "[\"a=1,b\"]"},
      {"stringToString", {"a=1,b=2,c"}, "c must be formatted as key=value", true},
      {"stringToString", {"x"}, "x must be formatted as key=value", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + (c.sets.empty() ? "" : c.sets[0]));
    FlagSet fs("t");
    // The default is true so that the "false" row can pass only if Set really wrote the variable.
    if (c.type == "bool") fs.Bool("f", "", true, "");
    if (c.type == "int32") fs.Int32("f", "", 0, "");
    if (c.type == "int64") fs.Int64("f", "", 0, "");
    if (c.type == "float64") fs.Float64("f", "", 0, "");
    if (c.type == "duration") fs.Duration("f", "", 0s, "");
    // The list and map defaults are not empty, so a first Set that appended instead of replacing
    // would show up as an extra "default" or "z=9" in the printed text.
    if (c.type == "stringSlice") fs.StringSlice("f", "", {"default"}, "");
    if (c.type == "stringArray") fs.StringArray("f", "", {"default"}, "");
    if (c.type == "stringToString") fs.StringToString("f", "", {{"z", "9"}}, "");
    Flag* f = fs.Lookup("f");
    // A row whose type matches none of the lines above registers nothing, and this stops the test
    // before the null pointer is used.
    ASSERT_NE(f, nullptr);
    std::string err;
    for (const auto& s : c.sets) {
      auto r = f->value->Set(s);
      // Stops at the first failure. On success err stays empty, which the check for passing rows
      // relies on.
      if (!r) {
        err = r.error().text();
        break;
      }
    }
    if (c.fails) {
      EXPECT_EQ(err, c.want);
    } else {
      EXPECT_EQ(err, "");
      EXPECT_EQ(f->value->String(), c.want);
    }
  }
}

TEST(FlagSetParse, Forms) {
  FlagSet fs("t");
  std::string* out = fs.String("output", "o", "text", "");
  bool* verbose = fs.Bool("verbose", "v", false, "");
  bool* quiet = fs.Bool("quiet", "q", false, "");
  int32_t* n = fs.Int32("count", "n", 1, "");
  // "-vq" sets two switches at once and "-n5" carries its value attached. After "--" everything is
  // positional, so "-x" and "--output" end up in Args even though "output" is a registered flag.
  ASSERT_TRUE(fs.Parse({"a", "-vq", "--output=json", "b", "-n5", "--", "-x", "--output"}));
  EXPECT_EQ(*out, "json");
  EXPECT_TRUE(*verbose);
  EXPECT_TRUE(*quiet);
  EXPECT_EQ(*n, 5);
  EXPECT_EQ(fs.Args(), (std::vector<std::string>{"a", "b", "-x", "--output"}));
  // Two positionals, "a" and "b", came before the "--"; the dash itself is not counted or kept.
  EXPECT_EQ(fs.ArgsLenAtDash(), 2);
  EXPECT_TRUE(fs.Changed("output"));
  EXPECT_FALSE(fs.Changed("nope"));

  FlagSet fs2("t");
  std::string* o2 = fs2.String("output", "o", "", "");
  bool* v2 = fs2.Bool("verbose", "v", false, "");
  // In "-vo" the switch v is set first, then o ends the group and takes the next argument, "yaml".
  // Later occurrences win: "--verbose=false" undoes the v, and "-o=x" replaces "yaml" with "x",
  // dropping the "=". A lone "-" is a positional argument.
  ASSERT_TRUE(fs2.Parse({"-vo", "yaml", "--verbose=false", "-o=x", "-"}));
  EXPECT_EQ(*o2, "x");
  EXPECT_FALSE(*v2);
  EXPECT_EQ(fs2.Args(), std::vector<std::string>{"-"});
  EXPECT_FALSE(fs2.Changed("missing"));
}

// Shorthand errors quote the part of the group still unread, not the whole argument: for "-vx" the
// v is already consumed, so the message says "in -x".
TEST(FlagSetParse, Errors) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"--bogus"}, "unknown flag: --bogus"},
      {{"--bogus=1"}, "unknown flag: --bogus"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-vx"}, "unknown shorthand flag: 'x' in -x"},
      {{"-\x01"}, "unknown shorthand flag: '\\x01' in -\x01"},
      {{"--output"}, "flag needs an argument: --output"},
      {{"-o"}, "flag needs an argument: 'o' in -o"},
      {{"-vo"}, "flag needs an argument: 'o' in -o"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"--count", "many"},
       "invalid argument \"many\" for \"-n, --count\" flag: strconv.ParseInt: parsing \"many\": invalid syntax"},
      {{"--wait", "x"}, "invalid argument \"x\" for \"--wait\" flag: time: invalid duration \"x\""},
      {{"--verbose=maybe"},
       "invalid argument \"maybe\" for \"-v, --verbose\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    FlagSet fs("t");
    fs.String("output", "o", "", "");
    fs.Bool("verbose", "v", false, "");
    fs.Int32("count", "n", 0, "");
    // This flag has no shorthand, so its error names just "--wait", while count appears as "-n,
    // --count".
    fs.Duration("wait", "", std::chrono::nanoseconds(0), "");
    auto r = fs.Parse(c.args);
    // The assertion has to come before r.error(), which may be read only on a failed result.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.want);
  }
}

TEST(FlagSetParse, DeprecatedFlagsLeaveANotice) {
  FlagSet fs("t");
  fs.String("multi-region", "m", "", "");
  ASSERT_TRUE(fs.MarkDeprecated("multi-region", "use --region instead"));
  ASSERT_TRUE(fs.MarkShorthandDeprecated("multi-region", "use --multi-region"));
  // The long form adds one notice. The short form adds two, first the one for the shorthand and
  // then the one for the flag itself, which makes three lines in the order of use.
  ASSERT_TRUE(fs.Parse({"--multi-region", "x", "-m", "y"}));
  EXPECT_EQ(fs.Notices(),
            "Flag --multi-region has been deprecated, use --region instead\n"
            "Flag shorthand -m has been deprecated, use --multi-region\n"
            "Flag --multi-region has been deprecated, use --region instead\n");
  // MarkHidden is not called in this test; deprecating the flag is enough to hide it.
  EXPECT_TRUE(fs.Lookup("multi-region")->hidden);
}

// The listing is sorted by name, not by registration order, and the help column starts three
// spaces after the longest entry, "--wait-timeout duration". Zero defaults such as false, 0 and
// the empty tag list are left out, but an empty map still prints "[]".
TEST(FlagUsages, ListingAndDefaults) {
  FlagSet fs("t");
  fs.String("output", "o", "text", "Output format.");
  fs.Bool("dry-run", "", false, "Print the request only.");
  fs.Bool("wait", "", true, "Wait for it.");
  fs.Int32("page-size", "", 0, "Page size.");
  fs.Int64("limit", "", 50, "Limit.");
  fs.Duration("wait-timeout", "", std::chrono::hours(1), "How long to wait.");
  fs.StringSlice("tags", "", {}, "Tags.");
  fs.StringToString("labels", "", {}, "Labels.");
  // The word in backquotes replaces the type name in the listing and loses its quotes in the text.
  // The line after the newline is indented to the help column.
  fs.String("file", "f", "", "Read the `path` given.\nSecond line.");
  fs.String("secret", "", "", "Hidden.");
  ASSERT_TRUE(fs.MarkHidden("secret"));
  const std::string want =
      "      --dry-run                 Print the request only.\n"
      "  -f, --file path               Read the path given.\n"
      "                                Second line.\n"
      "      --labels stringToString   Labels. (default [])\n"
      "      --limit int               Limit. (default 50)\n"
      "  -o, --output string           Output format. (default \"text\")\n"
      "      --page-size int32         Page size.\n"
      "      --tags strings            Tags.\n"
      "      --wait                    Wait for it. (default true)\n"
      "      --wait-timeout duration   How long to wait. (default 1h0m0s)\n";
  EXPECT_EQ(fs.FlagUsages(), want);
}

// AddFlagSet shares the Flag objects instead of copying them: parsing through b changes the
// variable made by shared and marks the flag as changed in a too.
TEST(FlagSet, SharedFlagObjectsShareValueAndChange) {
  FlagSet shared("shared");
  std::string* out = shared.String("output", "o", "text", "");
  FlagSet a("a"), b("b");
  a.AddFlagSet(shared);
  b.AddFlagSet(shared);
  ASSERT_TRUE(b.Parse({"-o", "json"}));
  EXPECT_EQ(*out, "json");
  EXPECT_TRUE(a.Changed("output"));
  EXPECT_EQ(a.Lookup("output"), b.Lookup("output"));
}

TEST(FlagSet, CustomValue) {
  // The set works on this very object, as the check of format.v shows. It is declared before fs
  // and so outlives it.
  struct Format : Value {
    std::string v = "plain";
    std::string String() const override { return v; }
    tlerror::Result<void> Set(std::string_view s) override {
      // Checked before the assignment, so the refused "json" leaves v at "plain".
      if (s != "plain" && s != "kubectl") return tlerror::Fail("must be one of \"plain\" or \"kubectl\"");
      v = std::string(s);
      return {};
    }
    std::string Type() const override { return "TokenOutputFormat"; }
  } format;
  FlagSet fs("t");
  fs.Var(format, "format", "", "Output format.");
  auto r = fs.Parse({"--format", "json"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "invalid argument \"json\" for \"--format\" flag: must be one of \"plain\" or \"kubectl\"");
  ASSERT_TRUE(fs.Parse({"--format=kubectl"}));
  EXPECT_EQ(format.v, "kubectl");
  // The listing still says plain although the value is now kubectl, so the default text must not
  // be taken from the current value.
  EXPECT_EQ(fs.FlagUsages(), "      --format TokenOutputFormat   Output format. (default plain)\n");
}

}  // namespace
}  // namespace cli
