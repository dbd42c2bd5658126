/*
 * Answers whether colour may be used and writes coloured lines accordingly. StdTerminal hands out
 * a test's replacement if one is set, otherwise an object built from the process on first need and
 * kept. The terminal flags and width are fixed at construction, but ColorEnabled looks up the
 * environment on each call through the stored function. ColorLine goes by standard output's flag,
 * whichever stream it is given.
 */
#include "pkg/term/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>

namespace term {

namespace {

std::optional<std::string> ProcessGetenv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<Terminal>& Override() {
  static std::optional<Terminal> t;
  return t;
}

const char* Code(Color c) {
  switch (c) {
    case Color::kRed: return "\x1b[31m";
    case Color::kGreen: return "\x1b[32m";
    case Color::kYellow: return "\x1b[33m";
    case Color::kBlue: return "\x1b[34m";
    case Color::kMagenta: return "\x1b[35m";
    case Color::kCyan: return "\x1b[36m";
    case Color::kWhite: return "\x1b[37m";
  }
  return "";
}

}  // namespace

Terminal::Terminal(bool stdin_tty, bool stdout_tty, bool stderr_tty, int width, Getenv getenv)
    : stdin_tty_(stdin_tty), stdout_tty_(stdout_tty), stderr_tty_(stderr_tty), width_(width),
      getenv_(std::move(getenv)) {}

Terminal Terminal::FromProcess() {
  // Stays 0 when standard output is no terminal, such as a pipe, or reports zero columns.
  int width = 0;
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) width = ws.ws_col;
  return Terminal(isatty(STDIN_FILENO) == 1, isatty(STDOUT_FILENO) == 1, isatty(STDERR_FILENO) == 1, width,
                  ProcessGetenv);
}

bool Terminal::ColorEnabled() const {
  if (!stdout_tty_) return false;
  auto no_color = getenv_("NO_COLOR");
  if (no_color && !no_color->empty()) return false;
  auto t = getenv_("TERM");
  return !(t && *t == "dumb");
}

void Terminal::ColorLine(std::ostream& out, Color color, std::string_view text) const {
  std::string line(text);
  // The length test comes first because back() on an empty string is undefined; empty text becomes
  // a bare line end.
  if (line.empty() || line.back() != '\n') line += '\n';
  if (ColorEnabled()) {
    out << Code(color) << line << "\x1b[0m";
  } else {
    out << line;
  }
}

const Terminal& StdTerminal() {
  if (Override()) return *Override();
  // Never deleted, so the reference stays valid even while other static objects are destroyed at
  // exit.
  static const Terminal* t = new Terminal(Terminal::FromProcess());
  return *t;
}

void SetStdTerminalForTesting(std::optional<Terminal> t) { Override() = std::move(t); }

}  // namespace term
