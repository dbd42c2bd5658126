#pragma once
// The streams a command line runs with: the real ones in the executable, string
// streams in tests.
#include <iosfwd>

namespace cli {

struct IO {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
};

// Standard output, standard error and standard input.
IO StdIO();

}  // namespace cli
