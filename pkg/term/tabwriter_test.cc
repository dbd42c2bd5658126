/*
 * Checks the exact bytes TabWriter produces and when it releases them, by reading a string stream
 * beneath the writer. A table of cases runs with fixed settings; separate tests cover the stream
 * view, right alignment and very long lines.
 */
#include "pkg/term/tabwriter.h"

#include <gtest/gtest.h>

#include <sstream>

namespace term {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> writes;  // separate Write calls
  // When false, the expected text is what Write alone has released.
  bool flush;
  std::string want;
};

TEST(TabWriter, Golden) {
  const std::vector<Case> cases = {
      {"one block", {"a\tb\tc\naaa\tbbbb\tc\n"}, true, "a    b     c\naaa  bbbb  c\n"},
      {"cells across writes", {"a", "\tb", "\tc\naa", "a\tbbbb\tc\n"}, true, "a    b     c\naaa  bbbb  c\n"},
      {"plain line releases the block", {"a\tb\n", "xx\tyy\n", "plain\n"}, false, "a   b\nxx  yy\nplain\n"},
      {"held lines need a flush", {"a\tb\n", "xx\tyy\n"}, false, ""},
      {"held lines at flush", {"a\tb\n", "xx\tyy\n"}, true, "a   b\nxx  yy\n"},
      {"plain line alone passes", {"plain\n"}, false, "plain\n"},
      {"blocks split by a plain line", {"a\tb\nplain\nccc\td\n"}, true, "a  b\nplain\nccc  d\n"},
      {"characters, not bytes", {"名前\tx\nab\ty\n"}, true, "名前  x\nab  y\n"},
      {"accented", {"é\t1\nee\t2\n"}, true, "é   1\nee  2\n"},
      {"column blocks", {"a\tbb\tc\n", "aaaa\tb\n", "x\ty\tz\n"}, true, "a     bb  c\naaaa  b\nx     y  z\n"},
      {"empty first cell", {"\tb\n"}, true, "  b\n"},
      {"trailing tab", {"a\t\nbb\t\n"}, true, "a   \nbb  \n"},
      {"partial last line", {"a\tb"}, true, "a  b"},
      {"escaped text is one unit", {"\xff" "a\tb\xff\tc\nx\ty\n"}, true, "\xff" "a\tb\xff  c\nx    y\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    // No minimum width and a padding of 2: in the first case bbbb makes its column 4 + 2 = 6 wide,
    // so b is followed by five spaces.
    TabWriter w(out, 0, 0, 2, ' ', TabWriter::kNone);
    for (const auto& s : c.writes) w.Write(s);
    if (c.flush) w.Flush();
    EXPECT_EQ(out.str(), c.want);
  }
}

TEST(TabWriter, StreamAndPrint) {
  std::ostringstream out;
  TabWriter w(out, 0, 0, 2, ' ', TabWriter::kNone);
  w.stream() << "NAME\t" << 42 << "\n";
  w.Print("{}\t{}", "longer-name", 7);
  // Ends the line, but both lines contain a tab, so the flush in std::endl must leave them held.
  w.stream() << std::endl;
  EXPECT_EQ(out.str(), "");
  w.stream() << "2 items\n";
  EXPECT_EQ(out.str(), "NAME         42\nlonger-name  7\n2 items\n");
}

TEST(TabWriter, OtherSettings) {
  std::ostringstream out;
  TabWriter w(out, 6, 0, 1, '.', TabWriter::kAlignRight | TabWriter::kDebug);
  w.Write("a\tbbb\tc\n");
  w.Flush();
  // A column is as wide as the larger of 6 and its text plus 1, so a gets five dots and bbb three;
  // c is in no column.
  EXPECT_EQ(out.str(), ".....a|...bbb|c\n");
}

}  // namespace
}  // namespace term

namespace term {
namespace {

TEST(TabWriter, ManyCellsInOneLine) {
  std::ostringstream out;
  TabWriter w(out, 0, 0, 2, ' ', TabWriter::kNone);
  std::string line;
  // Each cell opens one more column, so Format goes 200000 levels deep here.
  for (int i = 0; i < 200000; i++) line += "x\t";
  w.Write(line + "\n" + line + "end\n");
  w.Flush();
  std::string cells;
  for (int i = 0; i < 200000; i++) cells += "x  ";
  EXPECT_EQ(out.str(), cells + "\n" + cells + "end\n");
}

}  // namespace
}  // namespace term
