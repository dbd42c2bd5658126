/*
 * Builds a complete line from the clock's time and the message, then writes and flushes it while
 * holding one mutex, which the setters take too. Fatal goes through Print, whose lock is released
 * before Exit runs.
 */
#include "pkg/term/logger.h"

#include <ctime>
#include <iostream>

#include "pkg/term/exit.h"

namespace term {

Logger::Logger(std::ostream* out) : out_(out), clock_([] { return std::chrono::system_clock::now(); }) {}

void Logger::SetOutput(std::ostream* out) {
  std::lock_guard lock(mu_);
  out_ = out;
}

void Logger::SetClockForTesting(Clock clock) {
  std::lock_guard lock(mu_);
  // An empty function brings the system clock back, because calling an empty std::function would
  // throw.
  clock_ = clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); });
}

std::string Logger::Prefix(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  // tm counts years from 1900 and months from 0: 124 and 0 print as 2024/01.
  return fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void Logger::Print(std::string_view message) {
  std::lock_guard lock(mu_);
  std::string line = Prefix(clock_());
  line += message;
  if (line.empty() || line.back() != '\n') line += '\n';
  // One write per message, so lines from other threads do not interleave.
  out_->write(line.data(), static_cast<std::streamsize>(line.size()));
  out_->flush();
}

void Logger::Fatal(std::string_view message) {
  Print(message);
  Exit(1);
}

Logger& StdLogger() {
  static Logger* logger = new Logger(&std::cerr);  // never destroyed: used until _exit
  return *logger;
}

}  // namespace term
