/*
 * Shows a list on the terminal and turns key presses into a choice. Run switches the terminal to
 * raw mode and then loops: read delivers bytes, DecodeKeys makes keys of them, Press moves the
 * cursor and the window, and Render gives the text that replaces the last drawing. Those three
 * helpers touch no file descriptor, so they work without a terminal. Between reads Run keeps the
 * unfinished bytes and the text last drawn.
 */
#include "pkg/cmds/prompt.h"

#include <fmt/format.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cmds {
namespace {

// write may take only part of the text, so the part taken is cut off the front and the rest is
// tried again. An interrupted call wrote nothing and is simply repeated.
tlerror::Result<void> WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return tlerror::Failf("write: {}", std::strerror(errno));
    }
    s.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

size_t Lines(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// Puts the terminal in raw mode for as long as it lives.
class RawMode {
 public:
  static tlerror::Result<RawMode> Enter(int fd) {
    RawMode m;
    if (::tcgetattr(fd, &m.saved_) != 0) {
      return tlerror::Failf("cannot read the terminal settings: {}", std::strerror(errno));
    }
    termios raw = m.saved_;
    // Keys arrive one by one and unechoed; Ctrl-C arrives as a byte, not a signal, so
    // the terminal is always restored.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    // Without ICRNL the Enter key arrives as a carriage return, which DecodeKeys accepts beside
    // the newline. Without IXON, Ctrl-S and Ctrl-Q arrive as bytes and no longer stop the output.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
    // read waits for at least one byte with no time limit, so Run can take a count of 0 as the end
    // of input.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
      return tlerror::Failf("cannot set the terminal to raw mode: {}", std::strerror(errno));
    }
    // Set only once the mode has changed; on the error returns above it is still -1, and the
    // destructor leaves the terminal alone.
    m.fd_ = fd;
    return m;
  }
  // The source gives up its descriptor, so the settings are restored once, by the object that is
  // finally kept.
  RawMode(RawMode&& o) noexcept : fd_(o.fd_), saved_(o.saved_) { o.fd_ = -1; }
  RawMode(const RawMode&) = delete;
  ~RawMode() {
    if (fd_ >= 0) ::tcsetattr(fd_, TCSANOW, &saved_);
  }

 private:
  RawMode() = default;
  int fd_ = -1;
  termios saved_{};
};

}  // namespace

// Bytes may be split anywhere between reads. ESC [ gives no key and stays in pending; when B
// follows in the next call, the three bytes together give kDown.
std::vector<SelectKey> DecodeKeys(std::string& pending, std::string_view bytes) {
  pending.append(bytes);
  std::vector<SelectKey> keys;
  size_t i = 0;
  while (i < pending.size()) {
    unsigned char c = static_cast<unsigned char>(pending[i]);
    if (c == 0x1b) {
      // ESC [ A / ESC O A and their kin; wait for the rest of a sequence.
      if (i + 1 >= pending.size()) break;
      char k = pending[i + 1];
      // Only the ESC is used up here, and the next byte is decoded on its own: ESC followed by a
      // carriage return gives kOther, then kEnter.
      if (k != '[' && k != 'O') {
        keys.push_back(SelectKey::kOther);
        i += 1;
        continue;
      }
      if (i + 2 >= pending.size()) break;
      char f = pending[i + 2];
      keys.push_back(f == 'A' ? SelectKey::kUp : f == 'B' ? SelectKey::kDown : SelectKey::kOther);
      // Three bytes are taken whatever the last one is. The longer ESC [ 3 ~ therefore gives
      // kOther for its first three bytes and another kOther for the tilde.
      i += 3;
      continue;
    }
    if (c == '\r' || c == '\n') {
      keys.push_back(SelectKey::kEnter);
    } else if (c == 0x03) {
      keys.push_back(SelectKey::kInterrupt);
    } else if (c == 0x04) {
      keys.push_back(SelectKey::kEof);
    } else {
      keys.push_back(SelectKey::kOther);
    }
    ++i;
  }
  // Here i is at the end or at the ESC of an unfinished sequence, which is kept for the next call.
  pending.erase(0, i);
  return keys;
}

bool Select::Press(SelectKey key) {
  if (key == SelectKey::kUp && cursor > 0) --cursor;
  // Written as cursor + 1 because items.size() - 1 would wrap around on an empty list.
  if (key == SelectKey::kDown && cursor + 1 < items.size()) ++cursor;
  if (cursor < top_) top_ = cursor;
  // With size 5 and top_ 0, moving to item 5 sets top_ to 1, so items 1 to 5 show. A size of 0
  // means no window.
  if (size > 0 && cursor >= top_ + size) top_ = cursor + 1 - size;
  return key == SelectKey::kEnter && !items.empty();
}

std::string Select::Render() const {
  std::string out = "Use the arrow keys to navigate: ↓ ↑\n";
  out += fmt::format("? {}:\n", label);
  size_t end = size == 0 ? items.size() : std::min(items.size(), top_ + size);
  for (size_t i = top_; i < end; ++i) {
    out += fmt::format("{} {}\n", i == cursor ? "▸" : " ", items[i]);
  }
  return out;
}

tlerror::Result<std::size_t> Select::Run(int input_fd, int output_fd) {
  if (items.empty()) return tlerror::Fail("nothing to choose from");
  if (!::isatty(input_fd)) {
    return tlerror::Fail("standard input is not a terminal, so no choice can be asked for");
  }
  if (cursor >= items.size()) cursor = 0;
  Press(SelectKey::kOther);  // brings the cursor into the window
  // Lives until Run returns, so every return below restores the terminal through its destructor.
  auto raw = RawMode::Enter(input_fd);
  if (!raw) return std::unexpected(raw.error());

  std::string drawn = Render();
  if (auto w = WriteAll(output_fd, drawn); !w) return std::unexpected(w.error());
  auto redraw = [&](std::string_view next) {
    // Back to the first line drawn, clear to the end of the screen, draw again.
    std::string s = Lines(drawn) > 0 ? fmt::format("\x1b[{}A\r\x1b[J", Lines(drawn)) : "\r\x1b[J";
    s += next;
    // Remembered because the next redraw goes up by the number of lines in this text.
    drawn = std::string(next);
    return WriteAll(output_fd, s);
  };

  std::string pending;
  char buf[64];
  while (true) {
    ssize_t n = ::read(input_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return tlerror::Failf("read: {}", std::strerror(errno));
    std::vector<SelectKey> keys = n == 0 ? std::vector<SelectKey>{SelectKey::kEof}
                                         : DecodeKeys(pending, std::string_view(buf, static_cast<size_t>(n)));
    for (SelectKey k : keys) {
      if (k == SelectKey::kInterrupt || k == SelectKey::kEof) {
        (void)redraw("");
        return tlerror::Fail(k == SelectKey::kInterrupt ? "^C" : "EOF");
      }
      if (Press(k)) {
        // The whole list gives way to one line with the choice. The index returned counts from the
        // start of items, not of the window.
        if (auto w = redraw(fmt::format("✔ {}\n", items[cursor])); !w) return std::unexpected(w.error());
        return cursor;
      }
    }
    // Drawn once per read, after all its keys are applied, so a burst of arrow keys causes a
    // single redraw.
    if (auto w = redraw(Render()); !w) return std::unexpected(w.error());
  }
}

}  // namespace cmds
