/*
 * Compares exact output strings: probe messages are parsed from text form, printed and matched
 * against the wanted document, while a generated resource is matched against a golden file and
 * read back by protobuf's own parser. Small cases go through ProbeJson and Json, which report
 * trouble with non-fatal expectations. The golden, default and failure cases call PrintProtoAs, so
 * they also cover its final newline and its error prefix.
 */
#include "pkg/format/json.h"

#include <google/protobuf/any.pb.h>
#include <google/protobuf/duration.pb.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "pkg/consts/consts.h"
#include "pkg/format/print.h"
#include "pkg/format/test_probe.h"
#include "pkg/format/test_resource_fixture.h"

namespace format {
namespace {

using format_testing::Probe;

// The error is read only when the result holds none of its value, because error() is not valid on
// a success. After a failed print the partial document is returned and the caller's comparison
// goes on.
std::string Json(const google::protobuf::Message& m, JsonOptions o = {}) {
  std::string out;
  auto r = AppendJson(out, m, o);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  return out;
}

// Compact by default, unlike Json, which takes the tab from JsonOptions. Text that does not parse
// fails the expectation and yields an empty string instead of dereferencing null.
std::string ProbeJson(const std::string& text, JsonOptions o = {.indent = ""}) {
  auto m = Probe::Parse(text);
  EXPECT_NE(m, nullptr) << text;
  return m ? Json(*m, o) : "";
}

TEST(JsonTest, TestResourceGolden) {
  // An unreadable file leaves want empty, and the comparison then fails, since the printed form
  // ends at least in a newline.
  std::ifstream in(std::string(TESSCTL_SOURCE_DIR) + "/pkg/format/testdata/test_resource.json");
  std::stringstream want;
  want << in.rdbuf();
  std::string out;
  ASSERT_TRUE(PrintProtoAs(out, format_testing::FullTestResource(), "json"));
  EXPECT_EQ(out, want.str());
}

TEST(JsonTest, DefaultsGiveAnEmptyObject) {
  std::string out;
  ASSERT_TRUE(PrintProtoAs(out, gateway::TestResource(), "json"));
  EXPECT_EQ(out, "{}\n");
}

TEST(JsonTest, ValueForms) {
  // An explicit temperature of 0 prints because the field tracks presence. The 64-bit integer
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it is quoted. Color 99 has no
  // name in the enum and stays a number, and the bytes 68 69 3F of "hi?" become aGk/ in base64.
  struct Case {
    const char* probe;
    // Fractions of a second take three or six digits here: 500000000 nanos give .500 and -1000
    // give .000001. Map entries are wanted sorted by key although the probe lists b before a.
    std::string want;
  } cases[] = {
      {R"(name: "n" last: "l")", R"({"last":"l","name":"n"})"},
      {R"(temperature: 0)", R"({"temperature":0})"},
      {R"(big: 9007199254740993 blob: "hi?" color: 99 colors: RED)",
       R"({"blob":"aGk/","colors":["RED"],"color":99,"big":"9007199254740993"})"},
      {R"(ratio: 1e-7)", R"({"ratio":1e-7})"},
      {R"(ratio: 1e21)", R"({"ratio":1e+21})"},
      {R"(ratio: 123456789.5)", R"({"ratio":123456789.5})"},
      {R"(ratio: nan)", R"({"ratio":"NaN"})"},
      {R"(ratio: -inf)", R"({"ratio":"-Infinity"})"},
      {R"(wait { seconds: 1 nanos: 500000000 })", R"({"wait":"1.500s"})"},
      {R"(wait { seconds: -2 nanos: -1000 })", R"({"wait":"-2.000001s"})"},
      {R"(when { seconds: 1700000000 nanos: 10000000 })", R"({"when":"2023-11-14T22:13:20.010Z"})"},
      {R"(labels { key: "b" value: "2" } labels { key: "a" value: "1" })", R"({"labels":{"a":"1","b":"2"}})"},
      {R"(item_map { key: "k" value { id: "x" token: "t" } })", R"({"item_map":{"k":{"id":"x"}}})"},
      {R"(mask { paths: "display_name" paths: "a.b_c" })", R"({"mask":"displayName,a.bC"})"},
      {R"(extra { fields { key: "n" value { number_value: 2 } } fields { key: "l" value { list_value { values { null_value: NULL_VALUE } values { bool_value: true } } } } })",
       R"({"extra":{"l":[null,true],"n":2}})"},
      {R"(status { code: NOT_FOUND message: "a\"b\\c\n\x01" })",
       R"({"status":{"code":"NOT_FOUND","message":"a\"b\\c\n\u0001"}})"},
      {R"(name: "<a&b> \342\200\250")", "{\"name\":\"<a&b> \xE2\x80\xA8\"}"},
      // Credentials never print, whatever the edition; restricted fields always do.
      {R"(secret: "s" api_key: "k" admin_note: "a" korv: 1)", R"({"admin_note":"a","korv":1})"},
  };
  consts::SetAdminForTesting(false);
  for (const auto& c : cases) EXPECT_EQ(ProbeJson(c.probe), c.want) << c.probe;
  // EXPECT_EQ does not leave the function, so this call is reached even when rows fail.
  consts::SetAdminForTesting(std::nullopt);
}

TEST(JsonTest, HtmlEscapingForLists) {
  // The raw string hands the octal escapes to the text parser, which turns them into the UTF-8
  // bytes of U+2028 and U+2029.
  EXPECT_EQ(ProbeJson(R"(name: "<a&b> \342\200\250\342\200\251")", {.indent = "", .html_escape = true}),
            R"({"name":"\u003ca\u0026b\u003e \u2028\u2029"})");
}

TEST(JsonTest, AnyCarriesItsType) {
  gateway::Status s;
  s.set_code(gateway::NOT_FOUND);
  google::protobuf::Duration d;
  d.set_seconds(3);
  auto m = Probe::New();
  auto* any = m->GetReflection()->MutableMessage(m.get(), m->GetDescriptor()->FindFieldByName("any"));
  google::protobuf::Any packed;
  packed.PackFrom(s);
  // CopyFrom needs both sides to share one descriptor. They do, because the probe's pool takes Any
  // from the compiled schema.
  any->CopyFrom(packed);
  EXPECT_EQ(Json(*m, {.indent = ""}),
            R"({"any":{"@type":"type.googleapis.com/gateway.Status","code":"NOT_FOUND"}})");
  // Duration has a JSON form of its own, a string, so it goes under "value"; the fields of Status
  // stand directly beside "@type".
  packed.PackFrom(d);
  any->CopyFrom(packed);
  EXPECT_EQ(Json(*m, {.indent = ""}),
            R"({"any":{"@type":"type.googleapis.com/google.protobuf.Duration","value":"3s"}})");
}

TEST(JsonTest, IndentedLayout) {
  // Passing {} selects the JsonOptions defaults, hence tabs. Empty messages stay {} on one line,
  // and extra precedes child as in the schema, not as in the input.
  EXPECT_EQ(ProbeJson(R"(tags: "a" tags: "b" child { } extra { })", {}),
            "{\n\t\"tags\": [\n\t\t\"a\",\n\t\t\"b\"\n\t],\n\t\"extra\": {},\n\t\"child\": {}\n}");
  // With base_level 1 the opening brace gets no tab, the field gets 1 + 1 = 2 and the closing
  // brace gets 1.
  EXPECT_EQ(ProbeJson(R"(name: "n")", {.indent = "\t", .base_level = 1}), "{\n\t\t\"name\": \"n\"\n\t}");
}

TEST(JsonTest, OutputReadsBackWithTheStandardParser) {
  auto r = format_testing::FullTestResource();
  std::string doc = Json(r);
  gateway::TestResource back;
  ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(doc, &back).ok()) << doc;
  // Comparing serialized bytes reveals a field that was dropped or changed on the way through
  // JSON.
  EXPECT_EQ(back.SerializeAsString(), r.SerializeAsString());
}

TEST(JsonTest, FailuresAreErrors) {
  // 253402300800 is the first second of year 10000, one past the timestamp range. The duration
  // mixes signs, fooBar would not survive the change to camel case and back, and the Value has no
  // kind set.
  const char* bad[] = {
      "name: \"\\377\"",
      "when { seconds: 253402300800 }",
      "wait { seconds: 1 nanos: -1 }",
      "mask { paths: \"fooBar\" }",
      "extra { fields { key: \"x\" value { } } }",
      "any { type_url: \"type.googleapis.com/no.Such\" }",
  };
  for (const char* p : bad) {
    auto m = Probe::Parse(p);
    ASSERT_NE(m, nullptr) << p;
    std::string out;
    EXPECT_FALSE(AppendJson(out, *m).has_value()) << p;
    std::string printed;
    auto r = PrintProtoAs(printed, *m, "json");
    ASSERT_FALSE(r.has_value()) << p;
    EXPECT_TRUE(r.error().text().starts_with("error marshaling to JSON: ")) << r.error().text();
    // AppendJson may leave part of a document behind, but PrintProtoAs must append nothing on
    // failure.
    EXPECT_EQ(printed, "");
  }
}

}  // namespace
}  // namespace format
