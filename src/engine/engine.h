// The pair engine: the evaluator that pedtally runs on. It loads the
// genotypes into a compact store, builds the marker tables and the fast
// kernel once, plans the run's jobs and has a scheduler run them through the
// runner, so that standard output and the result file are byte for byte
// those of the pair-by-pair reference (runPedTally), for any number of
// threads.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/cluster_tables.h"
#include "engine/extended_scoring.h"
#include "engine/genotype_store.h"
#include "engine/kinship_screen.h"
#include "engine/marker_tables.h"
#include "engine/fast_kernel.h"
#include "run/pair_evaluator.h"
#include "engine/pair_plan.h"
#include "engine/pair_runner.h"
#include "files/input_files.h"
#include "run/progress_bar.h"

namespace pedtally {

// kFast: the fast kernel with its vector path where the processor has one;
// kPortable: the fast kernel without it; kExact: the exact kernel only (and
// the extended relationships' exact chains).
enum class Kernel { kFast, kPortable, kExact };

// What a scheduler is handed once the tables, the kernel, the plan and the
// runner are built: the jobs of `span` to run through `runner` and write to
// `out` in the plan's order, with the families' progress and empty lines.
struct Schedule {
  const PlanOutline& outline;  // the walk's jobs, counts and slices
  // The whole plan and its runner; only the plan's people where the
  // scheduler makes the jobs of its spans itself (Engine::makesJobs).
  const PairPlan& plan;
  PairRunner& runner;
  // A runner as `runner` over another plan, such as the outline's planOf.
  std::function<std::unique_ptr<PairRunner>(const PairPlan&)> runnerFor;
  JobSpan span;            // the whole plan, or the slice of --part
  int threads;             // this process's workers
  long long claimPairs;    // pairs a worker takes at once
  long long callPairs;     // pairs of the calls the kernel runs best at (a lone thread's claim)
  std::FILE* out;
  ProgressBar* progress;   // null when no bar is drawn
};

class Engine : public PairEvaluator {
 public:
  // Where the address space is limited, before any of its threads
  // starts: the allocator's arenas kept within it (limitAllocatorArenas).
  explicit Engine(Kernel kernel = Kernel::kFast);

  void setThreads(int threads) override { threads_ = threads; }
  void loadMap(const char* mapFile) override;
  void loadGenotypeFile(const char* genFile) override;
  void loadGenotypeFeed(GenotypeFeed& feed) override;
  // The identifier columns from the key the run holds (a --bfile run's
  // own) or the key of --ids, which must name every typed individual.
  void prepare(const RunOptions& options) override;
  // With options.threads workers, or one per available CPU when it is 0.
  void walk(const RunOptions& options, std::FILE* out) override;
  // From a fixed sample of the pairs recorded unrelated, on the walk's
  // tables (engine/calibration_sample.h).
  std::vector<std::string> calibrationLines(const RunOptions& options) override;

  const RunCounts* runCounts() const override { return &counts_; }

  EngineStats stats() const { return stats_; }

 private:
  void prepareClusters(const RunOptions& options);
  void assignIdColumns(const IdKey& key, const std::string& keyName, const std::string& genPath,
                       ResultFormat format);
  // The counts of the walk from its runners' and the screen's.
  void countWalk(const RunCounts& scored, long long walked, const RunOptions& options,
                 const ScreenStats* screen);

 protected:
  // Runs and writes the schedule: the thread scheduler here, the processes
  // of an MPI job in pedtally-mpi.
  virtual void schedule(const Schedule& s);
  // At the start of the walk, on what the loading left (pedtally-mpi:
  // process 0 sends it, the others receive it in place of loading).
  virtual void loaded(MarkerMap& /*map*/, GenotypeStore& /*store*/,
                      std::vector<std::string>& /*idColumns*/) {}
  // Whether schedule makes the jobs of its spans from the outline, so that
  // the plan of all pairs is never made whole.
  virtual bool makesJobs() const { return false; }
  // The screened all-pairs plan (planScreenedPairs).
  virtual PairPlan planScreened(const GenotypeStore& store, double threshold, long long pairsPerJob,
                                int threads, ScreenStats& stats);

 private:
  Kernel kernel_;
  int threads_ = 0;  // for loading; the walk takes its options'
  MarkerMap map_;
  GenotypeStore store_;
  MarkerTables tables_;
  FastKernel fast_;
  EngineStats stats_;
  RunCounts counts_;
  bool screened_ = false;  // whether the walk ran the screen
  std::vector<std::string> idColumns_;  // per individual, its identifier columns; empty: integers
  // The walk writes a table format, whose rows take their kinship from
  // rowKinship_ (kept from the screen, or built for them).
  bool tableRows_ = false;
  KinshipScreen rowKinship_;
  // Frequencies per cluster, when the run has a cluster file.
  std::optional<ClusterFile> clusterFile_;
  ClusterTables clusters_;
  // The extended relationships' chains and pedigrees, where the walk
  // scores them.
  std::optional<ExtendedScoring> extended_;
};

}  // namespace pedtally
