#pragma once
// The standard logger: one line per message on standard error, prefixed with the
// local date and time ("2006/01/02 15:04:05 "); a line end is added when the
// message has none.
#include <chrono>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace term {

class Logger {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  explicit Logger(std::ostream* out);

  void SetOutput(std::ostream* out);
  std::ostream* Output() const { return out_; }
  // Tests fix the time.
  void SetClockForTesting(Clock clock);

  void Print(std::string_view message);
  template <typename... Args>
  void Printf(fmt::format_string<Args...> f, Args&&... args) {
    Print(fmt::format(f, std::forward<Args>(args)...));
  }
  // Logs, then ends the process with status 1 (output flushed first).
  [[noreturn]] void Fatal(std::string_view message);
  template <typename... Args>
  [[noreturn]] void Fatalf(fmt::format_string<Args...> f, Args&&... args) {
    Fatal(fmt::format(f, std::forward<Args>(args)...));
  }

  // The prefix for a moment, in local time.
  static std::string Prefix(std::chrono::system_clock::time_point t);

 private:
  std::mutex mu_;
  std::ostream* out_;
  Clock clock_;
};

// The process's standard logger (standard error unless redirected).
Logger& StdLogger();

template <typename... Args>
void Logf(fmt::format_string<Args...> f, Args&&... args) {
  StdLogger().Print(fmt::format(f, std::forward<Args>(args)...));
}

template <typename... Args>
[[noreturn]] void Fatalf(fmt::format_string<Args...> f, Args&&... args) {
  StdLogger().Fatal(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace term
