#pragma once
// The one object that knows about the terminal: whether a stream is one, its width,
// and whether coloured text may be sent.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace term {

enum class Color { kRed, kGreen, kYellow, kBlue, kMagenta, kCyan, kWhite };

class Terminal {
 public:
  using Getenv = std::function<std::optional<std::string>(std::string_view)>;

  // Facts read from the process: file descriptors 0, 1 and 2 and the environment.
  static Terminal FromProcess();
  // Facts given by a test.
  Terminal(bool stdin_tty, bool stdout_tty, bool stderr_tty, int width, Getenv getenv);

  bool StdinIsTerminal() const { return stdin_tty_; }
  bool StdoutIsTerminal() const { return stdout_tty_; }
  bool StderrIsTerminal() const { return stderr_tty_; }
  // Columns of the terminal on standard output, 0 when unknown.
  int Width() const { return width_; }
  // Colour only on a terminal, with NO_COLOR unset or empty and TERM not "dumb".
  bool ColorEnabled() const;

  // Writes text in colour (when enabled), adding a line end when it has none.
  void ColorLine(std::ostream& out, Color color, std::string_view text) const;

 private:
  bool stdin_tty_;
  bool stdout_tty_;
  bool stderr_tty_;
  int width_;
  Getenv getenv_;
};

// The process's terminal, read once.
const Terminal& StdTerminal();
// Tests replace it; nullopt goes back to the process's own.
void SetStdTerminalForTesting(std::optional<Terminal> t);

}  // namespace term
