/*
 * Turns up to two positional arguments into run options, leaving the default where one is absent.
 */
#include "command_line.h"

#include <cstdlib>

namespace pedtally {

RunOptions readClassicCommandLine(int argc, char** argv) {
  RunOptions options;
  if (argc > 1) options.errorRate = std::atof(argv[1]);
  if (argc > 2) options.allPairs = std::strtol(argv[2], nullptr, 10) != 0;
  return options;
}

}  // namespace pedtally
