/*
 * Binds the process's standard streams by reference; the struct owns none of them.
 */
#include "pkg/cli/io.h"

#include <iostream>

namespace cli {

IO StdIO() { return IO{std::cout, std::cerr, std::cin}; }

}  // namespace cli
