#pragma once
// A single-choice list on the terminal: arrow keys move, Enter chooses, Ctrl-C or
// Ctrl-D gives up. It reads the keys itself from a terminal in raw mode, so it needs
// standard input to be one; anything else is refused at once rather than waited on.
//
//   Select s{.label = "Pick one", .items = {"a", "b"}};
//   auto i = s.Run(0, 1);   // the chosen index, or an error
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "control_plane/pkg/tlerror/tlerror.h"

namespace cmds {

enum class SelectKey { kUp, kDown, kEnter, kInterrupt, kEof, kOther };

// Turns the bytes read so far into keys; an unfinished escape sequence stays in `pending`.
std::vector<SelectKey> DecodeKeys(std::string& pending, std::string_view bytes);

class Select {
 public:
  std::string label;
  std::vector<std::string> items;
  std::size_t cursor = 0;
  // Items shown at a time; the window follows the cursor.
  std::size_t size = 5;

  // Applies one key; true when the choice is made (Enter).
  bool Press(SelectKey key);
  // The first item shown.
  std::size_t top() const { return top_; }
  // The list as drawn: the help line, the label and the visible items, "▸" at the cursor.
  std::string Render() const;

  // Draws on output_fd and reads keys from input_fd until a choice is made; gives the
  // index. Fails with "^C" when interrupted, "EOF" at the end of input, and with a
  // clear message when input_fd is not a terminal.
  tlerror::Result<std::size_t> Run(int input_fd, int output_fd);

 private:
  std::size_t top_ = 0;
};

}  // namespace cmds
