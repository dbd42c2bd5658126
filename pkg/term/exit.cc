/*
 * Flushes C++ streams before stdio, which may still hold their bytes, then exits.
 */
#include "pkg/term/exit.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace term {

void Exit(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace term
