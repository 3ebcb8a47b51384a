// The plan's jobs run by a fixed pool of worker threads, the rows handed on
// in the plan's order by the calling thread, so that standard output and the
// result file are the same bytes for any number of threads.
//
// Workers take consecutive jobs from a shared counter, up to `claimPairs`
// pairs at once for one call of the runner (less towards the end, so that
// the workers finish together), never more than a bounded window
// of pairs ahead of the writer (so the rows waiting to be written stay
// bounded); the writer takes each job's rows as it completes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/pair_plan.h"
#include "engine/pair_runner.h"
#include "run/progress_bar.h"

namespace pedtally {

// CPUs this process may run on (its affinity mask), at least 1.
int availableCpus();

// Where the rows of a run's jobs go, job by job in the order of its share,
// on the thread that called runShareOnThreads.
class JobSink {
 public:
  virtual ~JobSink() = default;
  // Before the thread waits for the rows of `job`.
  virtual void before(std::size_t /*job*/) {}
  // The rows of `job`; the sink may take the string's contents.
  virtual void take(std::size_t job, std::string& rows) = 0;
};

// Runs the jobs of `share`, spans of the plan in the order given, on
// `threads` workers (fewer where the system refuses more threads), which
// run at most `windowPairs` pairs ahead of the sink (0: twice a claim per
// thread and one more), and hands their rows to `sink`. Throws what a
// worker or the sink threw, after stopping the workers. `progress`, where
// given, counts the pairs as the workers' calls go through them.
void runShareOnThreads(const PairPlan& plan, PairRunner& runner, const std::vector<JobSpan>& share,
                       int threads, long long claimPairs, long long windowPairs, JobSink& sink,
                       ProgressBar* progress = nullptr);

// Runs the jobs of `span` and writes them to `out` with the families'
// progress and empty lines (an OrderedWriter). Throws what a worker threw;
// WriteError when `out` refuses a row. `progress`, where given, counts the
// pairs as they are done and is cleared at the end.
void runOnThreads(const PairPlan& plan, PairRunner& runner, JobSpan span, int threads,
                  long long claimPairs, std::FILE* out, ProgressBar* progress = nullptr);

}  // namespace pedtally
