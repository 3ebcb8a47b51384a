// pedtally: the run's steps.
#include <unistd.h>

#include <cstdio>

#include "app/command_line.h"
#include "engine/engine.h"
#include "files/console.h"
#include "app/driver.h"

int main(int argc, char** argv) {
  const pedtally::CommandLine line = pedtally::readCommandLine(argc, argv, isatty(STDERR_FILENO) == 1);
  // Set before the switch, so it already applies when a refusal is reported below as well as
  // during a run.
  pedtally::mirrorFailures(line.modern);
  switch (line.action) {
    case pedtally::CommandLine::Action::kHelp:
      std::fputs(pedtally::usage().c_str(), stdout);
      return 0;
    case pedtally::CommandLine::Action::kVersion:
      std::printf("%s\n", pedtally::versionLine().c_str());
      return 0;
    case pedtally::CommandLine::Action::kRefuse:
      pedtally::sayFailure("%s\n", line.message.c_str());
      // The message is pushed out before returning, ahead of the exit status 1 that tells the
      // caller no run took place.
      std::fflush(stdout);
      return 1;
    case pedtally::CommandLine::Action::kRun:
      break;
  }
  // Only kRun gets here. The warning goes to standard error, which keeps standard output for the
  // run's own lines.
  if (!line.warning.empty()) std::fprintf(stderr, "%s\n", line.warning.c_str());
  pedtally::Engine engine;
  return pedtally::runDriver(line.options, engine);
}
