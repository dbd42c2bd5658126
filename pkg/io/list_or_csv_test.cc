/*
 * Checks UnmarshalJSON on the accepted shapes and on broken input, comparing the whole list each
 * time.
 */
#include "pkg/io/list_or_csv.h"

#include <gtest/gtest.h>

namespace io {
namespace {

TEST(ListOrCSV, ReadsListsStringsAndOtherValues) {
  struct Case {
    const char* json;
    std::vector<std::string> want;
  } cases[] = {
      {R"(["q_proj","v_proj"])", {"q_proj", "v_proj"}},
      {R"("q_proj, v_proj")", {"q_proj", "v_proj"}},
      {R"("q_proj")", {"q_proj"}},
      {R"("a,,b")", {"a", "", "b"}},
      {R"("")", {""}},
      {R"(" a \n, b ")", {"a", "b"}},
      {R"([5, 2.5, 1000000, true, "x"])", {"5", "2.5", "1e+06", "true", "x"}},
      {"null", {"<nil>"}},
      {"7", {"7"}},
      {"false", {"false"}},
  };
  for (const auto& c : cases) {
    ListOrCSV l;
    // Stops the test when decoding fails, since the values would then say nothing.
    ASSERT_TRUE(l.UnmarshalJSON(c.json)) << c.json;
    EXPECT_EQ(l.values, c.want) << c.json;
  }
}

TEST(ListOrCSV, DecodingErrorKeepsTheList) {
  ListOrCSV l{{"kept"}};
  // The array is cut off, so parsing fails before the list is assigned.
  EXPECT_FALSE(l.UnmarshalJSON("[1,"));
  EXPECT_EQ(l.values, std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace io
