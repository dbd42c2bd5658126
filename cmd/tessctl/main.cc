/*
 * Passes the command-line arguments, without the program name, to cmds::RunCli and exits with its
 * result.
 */
#include <string>
#include <vector>

#include "pkg/cli/io.h"
#include "pkg/cmds/root.h"
#include "pkg/term/exit.h"

int main(int argc, char** argv) {
  // With an argc of 0 nothing is skipped, so the range stays empty instead of starting past its
  // end.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  term::Exit(cmds::RunCli(args, cli::StdIO()));
}
