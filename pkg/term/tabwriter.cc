#include "pkg/term/tabwriter.h"

#include <algorithm>

#include "pkg/term/quote.h"

namespace term {

TabWriter::TabWriter(std::ostream& out, int minwidth, int tabwidth, int padding, char padchar, unsigned flags)
    : out_(out), minwidth_(minwidth), tabwidth_(tabwidth), padding_(padding), padchar_(padchar), flags_(flags) {
  if (padchar_ == '\t') flags_ &= ~static_cast<unsigned>(kAlignRight);  // tab padding forces left alignment
  Reset();
}

void TabWriter::Reset() {
  buf_.clear();
  pos_ = 0;
  cell_ = Cell{};
  in_escape_ = false;
  lines_.clear();
  widths_.clear();
  AddLine();
}

void TabWriter::AddLine() { lines_.emplace_back(); }

void TabWriter::Append(std::string_view text) {
  buf_.append(text);
  cell_.size += text.size();
}

void TabWriter::UpdateWidth() {
  cell_.width += RuneCount(std::string_view(buf_).substr(pos_));
  pos_ = buf_.size();
}

std::size_t TabWriter::TerminateCell(bool htab) {
  cell_.htab = htab;
  auto& line = lines_.back();
  line.push_back(cell_);
  cell_ = Cell{};
  return line.size();
}

void TabWriter::StartEscape() { in_escape_ = true; }

void TabWriter::EndEscape() {
  UpdateWidth();
  if (!(flags_ & kStripEscape)) cell_.width -= 2;  // the escape bytes take no room
  in_escape_ = false;
}

void TabWriter::Write(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i++) {
    char ch = text[i];
    if (!in_escape_) {
      switch (ch) {
        case '\t':
        case '\v':
        case '\n':
        case '\f': {
          Append(text.substr(n, i - n));
          UpdateWidth();
          n = i + 1;
          std::size_t ncells = TerminateCell(ch == '\t');
          if (ch == '\n' || ch == '\f') {
            AddLine();
            // A line of one cell takes no part in any column: what is held can go.
            if (ch == '\f' || ncells == 1) FlushHeld();
          }
          break;
        }
        case kEscape:
          Append(text.substr(n, i - n));
          UpdateWidth();
          n = i;
          if (flags_ & kStripEscape) n++;
          StartEscape();
          break;
        default:
          break;
      }
    } else if (ch == kEscape) {
      std::size_t j = i + 1;
      if (flags_ & kStripEscape) j = i;
      Append(text.substr(n, j - n));
      n = i + 1;
      EndEscape();
    }
  }
  Append(text.substr(n));
}

void TabWriter::FlushHeld() {
  if (cell_.size > 0) {
    if (in_escape_) EndEscape();
    TerminateCell(false);
  }
  Format(0, 0, lines_.size());
  Reset();
}

void TabWriter::Flush() {
  FlushHeld();
  out_.flush();
}

std::size_t TabWriter::Format(std::size_t pos, std::size_t line0, std::size_t line1) {
  // Column by column: a block of adjacent lines that have a cell in the current
  // column gets that column's width, and its lines are then formatted for the next
  // column. Written with an explicit stack, so a line of many cells cannot exhaust
  // the call stack; frame k works on column k.
  struct Frame {
    std::size_t line0, line1, self;
  };
  std::vector<Frame> stack{{line0, line1, line0}};
  widths_.clear();
  while (!stack.empty()) {
    Frame& f = stack.back();
    const std::size_t column = stack.size() - 1;
    while (f.self < f.line1 && column + 1 >= lines_[f.self].size()) f.self++;
    if (f.self >= f.line1) {
      pos = WriteLines(pos, f.line0, f.line1);
      std::size_t done = f.line1;
      stack.pop_back();
      if (!stack.empty()) {
        widths_.pop_back();
        // The line that ended the block has no cell in the parent's column either
        // way, so the parent goes on after it.
        stack.back().line0 = done;
        stack.back().self = done + 1;
      }
      continue;
    }
    pos = WriteLines(pos, f.line0, f.self);
    f.line0 = f.self;
    std::size_t width = static_cast<std::size_t>(minwidth_);
    bool discardable = true;
    std::size_t end = f.self;
    for (; end < f.line1; end++) {
      const auto& line = lines_[end];
      if (column + 1 >= line.size()) break;
      const Cell& c = line[column];
      width = std::max(width, c.width + static_cast<std::size_t>(padding_));
      if (c.width > 0 || c.htab) discardable = false;
    }
    if (discardable && (flags_ & kDiscardEmptyColumns)) width = 0;
    widths_.push_back(width);
    std::size_t block0 = f.line0;
    stack.push_back(Frame{block0, end, block0});
  }
  return pos;
}

std::size_t TabWriter::WriteLines(std::size_t pos, std::size_t line0, std::size_t line1) {
  for (std::size_t i = line0; i < line1; i++) {
    const auto& line = lines_[i];
    bool use_tabs = flags_ & kTabIndent;
    for (std::size_t j = 0; j < line.size(); j++) {
      const Cell& c = line[j];
      if (j > 0 && (flags_ & kDebug)) out_ << '|';
      if (c.size == 0) {
        if (j < widths_.size()) WritePadding(c.width, widths_[j], use_tabs);
      } else {
        use_tabs = false;
        if (!(flags_ & kAlignRight)) {
          out_.write(buf_.data() + pos, static_cast<std::streamsize>(c.size));
          pos += c.size;
          if (j < widths_.size()) WritePadding(c.width, widths_[j], false);
        } else {
          if (j < widths_.size()) WritePadding(c.width, widths_[j], false);
          out_.write(buf_.data() + pos, static_cast<std::streamsize>(c.size));
          pos += c.size;
        }
      }
    }
    if (i + 1 == lines_.size()) {
      // The last line has no line end yet: write what it holds so far.
      out_.write(buf_.data() + pos, static_cast<std::streamsize>(cell_.size));
      pos += cell_.size;
    } else {
      out_ << '\n';
    }
  }
  return pos;
}

void TabWriter::WritePadding(std::size_t textw, std::size_t cellw, bool use_tabs) {
  if (padchar_ == '\t' || use_tabs) {
    if (tabwidth_ == 0) return;  // tabs have no width: no padding possible
    std::size_t tw = static_cast<std::size_t>(tabwidth_);
    cellw = (cellw + tw - 1) / tw * tw;
    std::size_t n = cellw > textw ? cellw - textw : 0;
    out_ << std::string((n + tw - 1) / tw, '\t');
    return;
  }
  if (cellw > textw) out_ << std::string(cellw - textw, padchar_);
}

TabWriter::Buf::int_type TabWriter::Buf::overflow(int_type ch) {
  if (ch != traits_type::eof()) {
    char c = static_cast<char>(ch);
    w_->Write(std::string_view(&c, 1));
  }
  return ch;
}

std::streamsize TabWriter::Buf::xsputn(const char* s, std::streamsize n) {
  w_->Write(std::string_view(s, static_cast<std::size_t>(n)));
  return n;
}

// Flushing the stream (std::endl, say) must not release held lines: only a line
// without a tab or an explicit Flush does.
int TabWriter::Buf::sync() { return 0; }

}  // namespace term
