// The parallel pair engine: the run's pairs evaluated by a fixed pool of
// worker threads on compact genotypes, with the rows written in the walk's
// order, so that standard output and the result file are byte for byte those
// of the pair-by-pair reference (runPedTally), for any number of threads.
//
// The walk is cut into jobs of consecutive pairs, none across the end of a
// family's block. Workers take jobs in order from a shared counter, several
// consecutive ones at once for one call of the kernel, never more than a
// bounded window of pairs ahead of the writer; the writer (the calling
// thread) prints each family's progress line and writes its rows as the jobs
// complete.
#pragma once

#include "pedtally_main.h"

namespace pedtally {

// CPUs this process may run on (its affinity mask), at least 1.
int availableCpus();

// What a run of the engine did, for the benchmarks.
struct EngineStats {
  long long pairsWithRow = 0;
  long long exactFallbacks = 0;  // pairs the fast kernel handed to the exact path
};

// kFast: the fast kernel with its vector path where the processor has one;
// kPortable: the fast kernel without it; kExact: the exact kernel only.
enum class Kernel { kFast, kPortable, kExact };

// The program on the engine with `threads` workers.
int runPedTallyEngine(int argc, char** argv, int threads, Kernel kernel = Kernel::kFast,
                      EngineStats* stats = nullptr);

}  // namespace pedtally
