// The program with its evaluation path chosen on the command line, for the
// tests and benchmarks that compare paths:
//   pedtally_variants reference [err [allPairs]]
//   pedtally_variants engine THREADS [err [allPairs]]        fast kernel
//   pedtally_variants portable-engine THREADS [err [allPairs]]  fast kernel, no vector path
//   pedtally_variants exact-engine THREADS [err [allPairs]]  exact kernel only
// The engine forms take the modern options as well (--all-pairs, --keep,
// --screen ...), but not --help or --version.
// The engine forms report the pairs with a row and the exact fallbacks on
// standard error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/command_line.h"
#include "engine/engine.h"
#include "app/driver.h"

namespace {

// The program on the engine with `threads` workers.
int runPedTallyEngine(int argc, char** argv, int threads, pedtally::Kernel kernel,
                      pedtally::EngineStats& stats) {
  const pedtally::CommandLine line = pedtally::readCommandLine(argc, argv, false);
  if (line.action != pedtally::CommandLine::Action::kRun) {
    std::printf("%s\n", line.message.c_str());
    return 1;
  }
  pedtally::RunOptions options = line.options;
  options.threads = threads;
  pedtally::Engine engine(kernel);
  const int status = pedtally::runDriver(options, engine);
  stats = engine.stats();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "reference") == 0) {
    std::vector<char*> args{argv[0]};
    for (int k = 2; k < argc; ++k) args.push_back(argv[k]);
    return pedtally::runPedTally(static_cast<int>(args.size()), args.data());
  }
  const bool fast = argc >= 3 && std::strcmp(argv[1], "engine") == 0;
  const bool portable = argc >= 3 && std::strcmp(argv[1], "portable-engine") == 0;
  const bool exact = argc >= 3 && std::strcmp(argv[1], "exact-engine") == 0;
  if (fast || portable || exact) {
    std::vector<char*> args{argv[0]};
    for (int k = 3; k < argc; ++k) args.push_back(argv[k]);
    pedtally::EngineStats stats;
    const int status = runPedTallyEngine(static_cast<int>(args.size()), args.data(),
                                         std::max(1, std::atoi(argv[2])),
                                         fast       ? pedtally::Kernel::kFast
                                         : portable ? pedtally::Kernel::kPortable
                                                    : pedtally::Kernel::kExact,
                                         stats);
    std::fprintf(stderr, "pairs with a row: %lld, exact fallbacks: %lld\n", stats.pairsWithRow,
                 stats.exactFallbacks);
    if (stats.screened > 0) {
      std::fprintf(stderr, "screened: %lld pairs of different families, %lld passed\n",
                   stats.screened, stats.screenPassed);
    }
    return status;
  }
  return 2;
}
