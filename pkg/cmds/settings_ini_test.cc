/*
 * Exercises IniDocument from both ends: values set in memory must survive Render followed by
 * Parse, and hand-written text must parse to known entries or fail with an exact message. The
 * cases also fix the written bytes, padding and choice of quotes included, so a change of layout
 * shows up here even when the text would still read back. ParseIniBool is checked on bare strings,
 * apart from documents. No test touches a file.
 */
#include "pkg/cmds/settings_ini.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cmds {
namespace {

TEST(IniTest, ValuesReadBackAsWritten) {
  // Values that need quoting of each kind, and values that would lose a character
  // (or their quotes) if written bare.
  const std::vector<std::string> values = {
      "",
      "plain",
      "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJ1In0.c2ln",
      "a#b",
      "a;b",
      "a`b",
      "a\"b",
      "\"quoted\"",
      "'single'",
      "two\nlines",
      "ends with a line break\n",
      "  leading blanks",
      "trailing blanks  ",
      "\tleading tab",
      "  blanks # and hash",
      "back`quote # and hash",
      "multi\nline with `backquote` and \"\"\" inside",
      "x\"\"\"y\nz",
      "=starts with the delimiter",
      "https://login.example/pool?x=1&y=2",
  };
  IniDocument doc;
  // The keys run from key0 to key19, all different, because Set replaces the value of a key it
  // already holds and a repeat would hide a case.
  for (size_t i = 0; i < values.size(); ++i) doc.Set("key" + std::to_string(i), values[i]);
  auto text = doc.Render();
  ASSERT_TRUE(text) << text.error().text();
  auto back = IniDocument::Parse(*text);
  ASSERT_TRUE(back) << back.error().text() << "\n" << *text;
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(back->Get("key" + std::to_string(i)), values[i]) << "value " << i << " in\n" << *text;
  }
}

TEST(IniTest, WritesPaddedKeysAndTheUsualQuotes) {
  IniDocument doc;
  doc.Set("gateway_address", "localhost:8080");
  doc.Set("account_id", "");
  doc.Set("insecure", "true");
  doc.Set("aws_profile", "a#b");
  doc.Set("k", " x");
  doc.Set("m", "1\n2");
  auto text = doc.Render();
  ASSERT_TRUE(text);
  // The longest key, gateway_address, has 15 characters, so k is followed by 14 blanks of padding
  // before the " = ". An empty value keeps its delimiter, which leaves a blank at the end of that
  // line.
  EXPECT_EQ(*text,
            "gateway_address = localhost:8080\n"
            "account_id      = \n"
            "insecure        = true\n"
            "aws_profile     = `a#b`\n"
            "k               = \" x\"\n"
            "m               = \"\"\"1\n2\"\"\"\n");
}

TEST(IniTest, ReadsCommentsSectionsAndRepeatedKeys) {
  auto doc = IniDocument::Parse(
      "# comment\n"
      "; another\n"
      "\n"
      "  account_id=first\n"
      "account_id = second ; inline comment\n"
      "gateway_address = \"  padded  \"\n"
      "[other]\n"
      "account_id = from a section\n");
  ASSERT_TRUE(doc) << doc.error().text();
  // The last account_id before the section header wins over the first; the one under [other] must
  // not count. The inline comment is cut together with the blank before it.
  EXPECT_EQ(doc->Get("account_id"), "second");
  EXPECT_EQ(doc->Get("gateway_address"), "  padded  ");
  EXPECT_EQ(doc->Get("missing"), std::nullopt);
}

TEST(IniTest, MalformedLinesFailTheRead) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"account_id = a\ngarbage\n", "key-value delimiter not found: garbage"},
      {"[settings\naccount_id = a\n", "unclosed section: [settings"},
      {"k = \"\"\"never closed\nmore\n", "missing closing quote of the value of k"},
  };
  for (const auto& c : cases) {
    auto doc = IniDocument::Parse(c.text);
    ASSERT_FALSE(doc) << c.text;
    EXPECT_EQ(doc.error().text(), c.error);
  }
}

TEST(IniTest, TruthValues) {
  for (const char* t : {"1", "t", "T", "y", "true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON"}) {
    EXPECT_EQ(ParseIniBool(t), true) << t;
  }
  for (const char* f :
       {"0", "f", "F", "n", "false", "False", "FALSE", "no", "No", "NO", "off", "Off", "OFF"}) {
    EXPECT_EQ(ParseIniBool(f), false) << f;
  }
  // Matching is on exact spellings: y and n count in lower case but not as Y and N, mixed case
  // such as tRUE fails, and blanks are not trimmed.
  for (const char* x : {"maybe", "", "Y", "N", "tRUE", " true"})
    EXPECT_EQ(ParseIniBool(x), std::nullopt) << x;
}

TEST(IniTest, UnwritableValueFailsWithoutShowingIt) {
  IniDocument doc;
  // A line break after a triple quote and a backquote on the first line: no form
  // reads back as this value.
  doc.Set("refresh_token", "secret\"\"\"`x\nsecret");
  auto text = doc.Render();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().text(), "the value of refresh_token cannot be written in an ini file");
}

}  // namespace
}  // namespace cmds
