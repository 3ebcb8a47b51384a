// pedtally [err [allPairs]]: the run's steps.
#include "command_line.h"
#include "engine/engine.h"
#include "pedtally_main.h"

int main(int argc, char** argv) {
  const pedtally::RunOptions options = pedtally::readClassicCommandLine(argc, argv);
  pedtally::Engine engine;
  return pedtally::runDriver(options, engine);
}
