/*
 * Compares whole printed strings, so a change in order, spacing or visibility of any tested line
 * fails a case. Most cases parse a probe message from text, print it through ProbeText or Text at
 * level 0, and check the result against a literal; the full fixture is checked against a golden
 * file. The admin setting is shared by the process, so TextTest cases set it before they print and
 * TearDown clears it.
 */
#include "pkg/format/text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "pkg/consts/consts.h"
#include "pkg/format/custom_printers.h"
#include "pkg/format/fields.h"
#include "pkg/format/test_probe.h"
#include "pkg/format/test_resource_fixture.h"

namespace format {
namespace {

using format_testing::Probe;

// The stream is not checked: an unreadable file gives an empty string, and the golden comparison
// then fails against empty text.
std::string ReadGolden(const std::string& name) {
  std::ifstream in(std::string(TESSCTL_SOURCE_DIR) + "/pkg/format/testdata/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Text(const google::protobuf::Message& m, const TextInline* in = nullptr) {
  std::string out;
  PrintTextProto(out, m, 0, in);
  return out;
}

// Text that does not parse records a failure and yields "", so the remaining rows of a table still
// run.
std::string ProbeText(const std::string& text) {
  auto m = Probe::Parse(text);
  EXPECT_NE(m, nullptr) << text;
  return m ? Text(*m) : "";
}

// Lines that an empty probe always prints: show_if_zero fields, an enum at its
// zero value, and bytes, which never count as empty.
constexpr char kEmptyProbe[] = "Replicas: 0\nBlob: []\nColor: COLOR_UNSPECIFIED\nOut Count: 0\nZeros: []\n";

class TextTest : public ::testing::Test {
 protected:
  // Drops the override, so that a later test does not inherit the edition chosen here.
  void TearDown() override { consts::SetAdminForTesting(std::nullopt); }
  // Held as a member so the zone lasts for the whole test; the expected time of `when` depends on
  // it.
  format_testing::ScopedTimeZone utc_{"UTC"};
};

TEST_F(TextTest, TestResourceGolden) {
  consts::SetAdminForTesting(false);
  EXPECT_EQ(Text(format_testing::FullTestResource()), ReadGolden("test_resource.text"));
}

TEST_F(TextTest, ZeroValues) {
  consts::SetAdminForTesting(false);
  EXPECT_EQ(Text(*Probe::New("probe.Item")), "");
  // An empty probe still prints five lines, while the empty probe.Item above prints none.
  EXPECT_EQ(ProbeText(""), kEmptyProbe);
  // The fixture's zero sint/fixed integers print, its int32, bool and string do not.
  gateway::TestResource r;
  EXPECT_EQ(Text(r),
            "F8: 0\nF9: 0\nF10: 0\nF11: 0\nF12: 0\nF13: 0\nF18: INNER_ENUM_UNSPECIFIED\nF19: "
            "OUTER_ENUM_UNSPECIFIED\n");
}

TEST_F(TextTest, FieldShapes) {
  consts::SetAdminForTesting(false);
  struct Case {
    const char* probe;
    std::string want;  // what prints before the lines of an empty probe
  } cases[] = {
      {R"(last: "z" name: "n")", "Last: z\nName: n\n"},
      {R"(tags: "a" tags: "b")", "Tags: [a, b]\n"},
      {R"(scores: 1234.5678 scores: 2)", "Scores: [1234.5678, 2]\n"},
      {R"(items { id: "a" } items { id: "b" count: 2 })",
       "Items: \n\t[{\n\t\tId: a\n\t}, \n\t{\n\t\tId: b\n\t\tCount: 2\n\t}]\n"},
      {R"(items {})", "Items: \n\t[{\n\t}]\n"},
      {R"(labels { key: "b" value: "2" } labels { key: "a" value: "1" })", "Labels:\n\ta=1\n\tb=2\n"},
      {R"(wait { seconds: 5400 })", "Wait: 1h30m0s\n"},
      {R"(wait { nanos: 1500000 })", "Wait: 1.5ms\n"},
      {R"(status { code: NOT_FOUND message: "gone" })", "Status:\n\tCode: NOT_FOUND\n\tMessage: gone\n"},
      {R"(status { code: OK message: "fine" })", ""},
      {R"(status { })", "Status: OK\n"},
      {R"(status { code: NOT_FOUND })", "Status: NOT_FOUND\n"},
      {R"(temperature: 0.5)", "Temperature: 0.50\n"},
  };
  for (const auto& c : cases) {
    std::string got = ProbeText(c.probe);
    // The empty-probe lines keep their place among the others; compare without them.
    std::string rest;
    std::istringstream lines(got);
    for (std::string line; std::getline(lines, line);) {
      // Drops a line when it occurs, with its newline, anywhere in kEmptyProbe. A bare newline
      // occurs there too, so empty lines are kept explicitly. The match is on substrings: a line
      // "0" would also vanish, so no wanted text may rely on such a line.
      if (std::string(kEmptyProbe).find(line + "\n") == std::string::npos || line.empty())
        rest += line + "\n";
    }
    EXPECT_EQ(rest, c.want) << c.probe;
  }
}

TEST_F(TextTest, ValuesInPlace) {
  consts::SetAdminForTesting(false);
  // An explicit zero prints, though an empty probe shows no temperature: here presence decides,
  // not the value. The line lands between Replicas and Blob.
  EXPECT_EQ(ProbeText(R"(temperature: 0)"),
            "Replicas: 0\nTemperature: 0.00\nBlob: []\nColor: COLOR_UNSPECIFIED\nOut Count: 0\nZeros: []\n");
  // Bytes print as decimal numbers ("hi" is 104 105), enum numbers without a name print as
  // unknown, and ratio is rounded to two decimals.
  EXPECT_EQ(ProbeText(R"(blob: "hi" color: 99 colors: RED colors: 7 ratio: 1234.5678 big: -5 zeros: 0)"),
            "Replicas: 0\nBlob: [104 105]\nColors: [RED, <unknown enum: 7>]\nColor: <unknown enum: 99>\n"
            "Out Count: 0\nZeros: [0]\nBig: -5\nRatio: 1234.57\n");
  EXPECT_EQ(ProbeText(R"(child { id: "c" } when { seconds: 86400 })"),
            std::string(kEmptyProbe) + "Child:\n\tId: c\nWhen: 1970-01-02 00:00:00\n");
  // Message values of a map print on one line, without credentials.
  EXPECT_EQ(ProbeText(R"(item_map { key: "k" value { id: "x" token: "s3cret" } })"),
            std::string(kEmptyProbe) + "Item Map:\n\tk={id: \"x\"}\n");
}

TEST_F(TextTest, VisibilityPerEdition) {
  const char* all = R"(admin_note: "a" ui_note: "u" korv: 3 owner: "o" api_key: "k" secret: "s")";
  consts::SetAdminForTesting(false);
  // The same input is printed under both settings, so the setting alone explains the difference:
  // admin adds Admin Note and Ui Note, while korv, api_key and secret show in neither.
  std::string standard = ProbeText(all);
  consts::SetAdminForTesting(true);
  std::string admin = ProbeText(all);
  EXPECT_EQ(standard, "Replicas: 0\nOwner: o\nBlob: []\nColor: COLOR_UNSPECIFIED\nOut Count: 0\nZeros: []\n");
  EXPECT_EQ(
      admin,
      "Replicas: 0\nAdmin Note: a\nUi Note: u\nOwner: o\nBlob: []\nColor: COLOR_UNSPECIFIED\nOut Count: 0\n"
      "Zeros: []\n");
}

TEST_F(TextTest, CustomPrinterRunsForEveryFieldOfThatName) {
  consts::SetAdminForTesting(false);
  ScopedCustomPrinterForTesting shape(
      "shape",
      [](const google::protobuf::Message& holder, const google::protobuf::FieldDescriptor& f) -> std::string {
        std::string v = holder.GetReflection()->GetString(holder, &f);
        // An empty result hides the field, as the item with "skip" shows. The child's unset shape
        // still reaches the printer and gives "<>".
        if (v == "skip") return "";
        return "<" + v + ">";
      });
  auto m = Probe::Parse(R"(child { id: "c" child { shape: "deep" } } items { shape: "skip" })");
  EXPECT_EQ(Text(*m),
            "Items: \n\t[{\n\t}]\nReplicas: 0\nBlob: []\nColor: COLOR_UNSPECIFIED\nOut Count: 0\nZeros: []\n"
            "Child:\n\tId: c\n\tShape: <>\n\tChild:\n\t\tShape: <deep>\n");
}

TEST_F(TextTest, InlineBlockAndSuppressedFields) {
  consts::SetAdminForTesting(false);
  auto primary = Probe::Parse(
      R"(name: "accounts/a/probes/p" child { id: "c" count: 3 } items { count: 4 shape: "s" } replicas: 2)");
  auto expanded = Probe::Parse(R"(id: "e" count: 9)", "probe.Item");
  // `expanded` is a borrowed pointer, so the message must outlive the Text call. Suppressing
  // "count" hides the 3 and the 4 of the primary, but the 9 inside the expanded message stays.
  TextInline in{"name", expanded.get(), {"count", "replicas", "blob", "color", "out_count", "zeros"}};
  EXPECT_EQ(Text(*primary, &in),
            "Name:\n\tId: e\n\tCount: 9\nItems: \n\t[{\n\t\tShape: s\n\t}]\nChild:\n\tId: c\n");
}

TEST(PrettyFieldNameTest, TitleCasedWords) {
  EXPECT_EQ(PrettyFieldName("display_name"), "Display Name");
  // Words split at underscores only, so a digit stays with its letter: "s3" becomes "S3".
  EXPECT_EQ(PrettyFieldName("aws_s3_config"), "Aws S3 Config");
  EXPECT_EQ(PrettyFieldName("id"), "Id");
  EXPECT_EQ(PrettyFieldName("f2"), "F2");
}

}  // namespace
}  // namespace format
