/*
 * Checks the flag form at two levels: ShellEscape alone on single words, and PrintFlagProto on
 * small probe messages written as text and on a full resource compared with a golden file. The
 * probe tests go through Flags and expect the lines of kAlways around those of the field under
 * test. The admin setting and the time zone are process-wide inputs, so the fixture controls both.
 */
#include "pkg/format/flag.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "pkg/consts/consts.h"
#include "pkg/format/test_probe.h"
#include "pkg/format/test_resource_fixture.h"

namespace format {
namespace {

using format_testing::Probe;

// EXPECT_NE does not stop the test, so the null check keeps a probe that fails to parse from being
// dereferenced.
std::string Flags(const std::string& probe) {
  auto m = Probe::Parse(probe);
  EXPECT_NE(m, nullptr) << probe;
  std::string out;
  if (m) PrintFlagProto(out, *m);
  return out;
}

// Every probe prints these: show_if_zero, an enum at zero and bytes.
constexpr char kAlways[] = "--replicas=0 \\\n--blob='[]' \\\n--color=COLOR_UNSPECIFIED \\\n";

class FlagTest : public ::testing::Test {
 protected:
  // Drops the admin value a test has set, so that it does not carry over into the next one.
  void TearDown() override { consts::SetAdminForTesting(std::nullopt); }
  // Timestamps print in local time, so the expected 1970-01-01 00:00:00 holds just with the zone
  // pinned.
  format_testing::ScopedTimeZone utc_{"UTC"};
};

TEST(ShellEscapeTest, QuotesEverythingOutsideTheSafeSet) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"abc", "abc"},
      {"a=b,c:d/e.f@g%h+i_j-k", "a=b,c:d/e.f@g%h+i_j-k"},
      {"", "\"\""},
      {"hello world", "'hello world'"},
      {"it's", "'it'\\''s'"},
      {"say \"hi\" it's", "'say \"hi\" it'\\''s'"},
      {"$HOME", "'$HOME'"},
      {"`id`", "'`id`'"},
      {"a\nb", "'a\nb'"},
      {"a\tb", "'a\tb'"},
      {"#not-a-comment", "'#not-a-comment'"},
      {"!!", "'!!'"},
      {"x;rm -rf ~", "'x;rm -rf ~'"},
      {"caf\xC3\xA9", "'caf\xC3\xA9'"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShellEscape(c.in), c.want) << c.in;
}

// If the golden file cannot be opened, want stays empty and the comparison below reports it.
TEST_F(FlagTest, TestResourceGolden) {
  consts::SetAdminForTesting(false);
  std::ifstream in(std::string(TESSCTL_SOURCE_DIR) + "/pkg/format/testdata/test_resource.flag");
  std::stringstream want;
  want << in.rdbuf();
  std::string out;
  PrintFlagProto(out, format_testing::FullTestResource());
  EXPECT_EQ(out, want.str());
}

TEST_F(FlagTest, FieldShapes) {
  consts::SetAdminForTesting(false);
  struct Case {
    const char* probe;
    std::string want;  // the lines after kAlways, or before it for fields declared first
    bool before = false;
  } cases[] = {
      {R"(name: "n" tags: "a" tags: "" tags: "b c")",
       "--name=n \\\n--tags=a \\\n--tags=\"\" \\\n--tags='b c' \\\n", true},
      {R"(items { id: "a" } items { id: "b" })", "", true},
      {R"(labels { key: "b" value: "2" } labels { key: "a" value: "x y" })", "--labels='a=x y,b=2' \\\n",
       true},
      {R"(wait { seconds: 5400 })", "--wait=1h30m0s \\\n", true},
      {R"(status { code: NOT_FOUND })", "--status=NOT_FOUND \\\n", true},
      {R"(status { code: OK message: "fine" })", "", true},
      {R"(child { id: "c" child { id: "d" } })", "--child-id=c \\\n--child-child-id=d \\\n"},
      {R"(child { })", ""},
      {R"(ratio: 0.0001)", "--ratio=0.0001 \\\n"},
      {R"(ratio: 0.00001)", "--ratio=1e-05 \\\n"},
      {R"(ratio: 2.5)", "--ratio=2.5 \\\n"},
      {R"(when { seconds: 0 })", "--when='1970-01-01 00:00:00' \\\n"},
      {R"(out_count: 0 old: "o" id_only: "i" fixed: "f")", ""},
      {R"(secret: "s" api_key: "k" admin_note: "a" owner: "me")", ""},
  };
  for (const auto& c : cases) {
    std::string want = c.before ? c.want + kAlways : std::string(kAlways) + c.want;
    // The owner line falls between replicas and blob, so neither putting it before nor after
    // kAlways fits and the expected text is written out whole.
    if (std::string(c.probe).find("owner") != std::string::npos) {
      want = "--replicas=0 \\\n--owner=me \\\n--blob='[]' \\\n--color=COLOR_UNSPECIFIED \\\n";
    }
    EXPECT_EQ(Flags(c.probe), want) << c.probe;
  }
}

// An optional field explicitly set to 0 still gets its line. Switching the admin value to true
// brings out admin_note, which the false cases above expect to be absent, while secret stays
// hidden in both.
TEST_F(FlagTest, OptionalZeroAndEditions) {
  consts::SetAdminForTesting(false);
  EXPECT_EQ(Flags(R"(temperature: 0)"),
            "--replicas=0 \\\n--temperature=0 \\\n--blob='[]' \\\n--color=COLOR_UNSPECIFIED \\\n");
  consts::SetAdminForTesting(true);
  EXPECT_EQ(Flags(R"(admin_note: "a" korv: 1 secret: "s")"),
            "--replicas=0 \\\n--admin-note=a \\\n--blob='[]' \\\n--color=COLOR_UNSPECIFIED \\\n");
}

}  // namespace
}  // namespace format
