// The plan's jobs run by a fixed pool of worker threads, the rows written in
// the plan's order by the calling thread, so that standard output and the
// result file are the same bytes for any number of threads.
//
// Workers take consecutive jobs from a shared counter, up to `claimPairs`
// pairs at once for one call of the runner, never more than a bounded window
// of pairs ahead of the writer (so the rows waiting to be written stay
// bounded); the writer prints each family's progress line and writes its
// rows and closing empty line as the jobs complete.
#pragma once

#include <cstdio>

#include "pair_plan.h"
#include "pair_runner.h"
#include "progress_bar.h"

namespace pedtally {

// CPUs this process may run on (its affinity mask), at least 1.
int availableCpus();

// Runs the whole plan on `threads` workers (fewer where the system refuses
// more threads) and writes it to `out`. Throws what a worker threw, after
// stopping the others; WriteError when `out` refuses a row.
// `progress`, where given, is updated as the rows are written.
void runOnThreads(const PairPlan& plan, PairRunner& runner, int threads, long long claimPairs,
                  std::FILE* out, ProgressBar* progress = nullptr);

}  // namespace pedtally
