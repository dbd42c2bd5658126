#pragma once
// Elastic tab stops for command output. The text before each tab is a cell; within
// a block of adjacent lines that have a cell in the same column, the column is as
// wide as its widest cell plus the padding. Text after a line's last tab is not
// aligned. Lines with a tab are held until a line without one ends (which writes
// everything held, aligned, and then that line) or until Flush. Widths count
// characters, not bytes.
#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace term {

class TabWriter {
 public:
  enum Flags : unsigned {
    kNone = 0,
    kFilterHTML = 1 << 0,   // not supported; accepted for completeness
    kStripEscape = 1 << 1,  // drop the 0xff escape bytes from the output
    kAlignRight = 1 << 2,
    kDiscardEmptyColumns = 1 << 3,
    kTabIndent = 1 << 4,  // pad leading empty cells with tabs
    kDebug = 1 << 5,      // print '|' between columns
  };
  // Text between two 0xff bytes is one unit: tabs and line ends in it are text.
  static constexpr char kEscape = '\xff';

  TabWriter(std::ostream& out, int minwidth, int tabwidth, int padding, char padchar, unsigned flags);
  TabWriter(const TabWriter&) = delete;
  TabWriter& operator=(const TabWriter&) = delete;

  void Write(std::string_view text);
  template <typename... Args>
  void Print(fmt::format_string<Args...> f, Args&&... args) {
    Write(fmt::format(f, std::forward<Args>(args)...));
  }
  // Writes whatever is held and flushes the stream beneath.
  void Flush();

  // The writer as a stream, for code that prints with <<. Flushing the stream does
  // not flush the writer.
  std::ostream& stream() { return stream_; }

 private:
  struct Cell {
    std::size_t size = 0;   // bytes
    std::size_t width = 0;  // characters
    bool htab = false;      // ended by a tab
  };
  class Buf : public std::streambuf {
   public:
    explicit Buf(TabWriter* w) : w_(w) {}

   protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    TabWriter* w_;
  };

  void Reset();
  void AddLine();
  void Append(std::string_view text);
  void UpdateWidth();
  std::size_t TerminateCell(bool htab);
  void StartEscape();
  void EndEscape();
  void FlushHeld();
  std::size_t Format(std::size_t pos, std::size_t line0, std::size_t line1);
  std::size_t WriteLines(std::size_t pos, std::size_t line0, std::size_t line1);
  void WritePadding(std::size_t textw, std::size_t cellw, bool use_tabs);

  std::ostream& out_;
  int minwidth_;
  int tabwidth_;
  int padding_;
  char padchar_;
  unsigned flags_;

  std::string buf_;
  std::size_t pos_ = 0;  // start of the text not yet counted in cell_.width
  Cell cell_;
  bool in_escape_ = false;
  std::vector<std::vector<Cell>> lines_;
  std::vector<std::size_t> widths_;

  Buf sbuf_{this};
  std::ostream stream_{&sbuf_};
};

}  // namespace term
