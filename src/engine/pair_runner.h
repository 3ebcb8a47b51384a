// Jobs of the plan to their rows: the pairs' tallies from the fast kernel
// (or the exact one), the exact path for every pair whose printed row the
// fast kernel's approximation could change, the verdict and the row text.
// This is the one place that decides which pair gets a row and what the row
// holds; schedulers only choose which jobs run where and write the rows in
// the plan's order.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/cluster_tables.h"
#include "engine/exact_kernel.h"
#include "engine/extended_scoring.h"
#include "engine/fast_kernel.h"
#include "engine/genotype_store.h"
#include "engine/kinship_screen.h"
#include "engine/marker_tables.h"
#include "engine/pair_plan.h"
#include "files/result_table.h"
#include "model/verdict.h"
#include "run/run_counts.h"
#include "run/run_options.h"

namespace pedtally {

// What the runner did, for the benchmarks.
struct EngineStats {
  long long pairsWithRow = 0;    // qualifying pairs (qualifiesForRow)
  long long exactFallbacks = 0;  // pairs the fast kernel handed to the exact path
  long long screened = 0;        // pairs of different families the screen looked at
  long long screenPassed = 0;    // of those, the ones evaluated
};

// What goes into the rows besides the pairs' tallies.
struct RowOptions {
  RowsKept keep = RowsKept::kAll;
  // Per individual of the store, its two identifier columns as the rows of
  // `format` show them (identifierColumns); null: the integers of the
  // genotype file.
  const std::vector<std::string>* idColumns = nullptr;
  ResultFormat format = ResultFormat::kClassic;
  // The table formats' kinship: planes over every typed individual.
  const KinshipScreen* kinship = nullptr;
  // Where the run scores the extended relationships too (a table format
  // only): their chains and the families' pedigrees.
  const ExtendedScoring* extended = nullptr;
};


class PairRunner {
 public:
  // `fast` null: the exact kernel only. `clusters` not null: a pair of one
  // cluster is scored with its cluster's tables and kernel.
  // Everything is read, never changed, and must outlive the runner.
  PairRunner(const GenotypeStore& store, const MarkerTables& tables, const FastKernel* fast,
             const PairPlan& plan, RowOptions rowOptions = {},
             const ClusterTables* clusters = nullptr)
      : store_(store), tables_(tables), fast_(fast), plan_(plan), rowOptions_(rowOptions),
        clusters_(clusters) {}

  // A worker's own space for its calls, sized for the largest it makes
  // (the kernel's scratch for them, and their pairs and tallies), and
  // grown where a call needs more. Default-initialized: a call touches only
  // what it uses. Throws AllocationError, with the bytes asked for, where
  // the memory is refused.
  struct Scratch {
    explicit Scratch(const FastKernel* kernel, long long callPairs = 0) { fit(kernel, callPairs); }
    // Room for calls of at least `callPairs` pairs (at most kMaxPairs).
    void fit(const FastKernel* kernel, long long callPairs);
    // The bytes of a scratch for calls of `callPairs` pairs.
    static std::size_t bytesFor(const FastKernel* kernel, long long callPairs);

    int room = 0;
    // Where given, the calls add their pairs to it as they go through them.
    std::atomic<long long>* pairsDone = nullptr;
    std::unique_ptr<FastKernel::Scratch> fast;
    std::unique_ptr<int[]> xs, ys;
    std::unique_ptr<PairTally[]> tallies;
    // With clusters: the call's pairs grouped by the tables that score
    // them, and where each came from.
    std::vector<int> groupX, groupY, groupAt, groupStart;
    std::vector<PairTally> groupTallies;
    // With the extended relationships: the call's qualifying pairs, the
    // tables each is scored with, and their extended ratios from the fast
    // chains with the bound on their distance to the exact ones.
    std::vector<int> rowX, rowY;
    std::vector<const MarkerTables*> rowTables;
    std::vector<ExtendedLlr> rowExtended;
    std::vector<double> rowExtendedBound;
  };

  // A scratch for calls of at most `callPairs` pairs through this runner.
  std::unique_ptr<Scratch> newScratch(long long callPairs) const {
    return std::make_unique<Scratch>(fast_, callPairs);
  }

  // Evaluates jobs [j0, j1), at most FastKernel::kMaxPairs pairs in all, and
  // appends the rows of each job j to rows[j]. Safe to call from several
  // threads at once on different jobs.
  void run(std::size_t j0, std::size_t j1, Scratch& scratch, std::string* rows);

  EngineStats stats() const { return {rows_.load(), fallbacks_.load()}; }
  // The compared pairs by class and the rows written of every call so far
  // (each call counts its own and adds them once); addCounts adds those of
  // another runner of the same walk.
  RunCounts counts() const;
  void addCounts(const RunCounts& more);

  // Whether an empty line closes each family's rows (the classic layout).
  bool separatesFamilies() const { return rowOptions_.format == ResultFormat::kClassic; }

 private:
  int putativeOf(int x, int y) const;
  // The extended ratios of the call's qualifying pairs, in their order,
  // into scratch.rowExtended.
  void evaluateExtended(const int* xs, const int* ys, int count, const PairTally* tallies,
                        Scratch& scratch) const;
  // The LODs of the pair's row from its tally and, where the run scores
  // them, its extended ratios (within extendedBound, natural log, of the
  // exact ones), by the exact path, for both, where the fast ratios could
  // change the row; whether it took it.
  bool scorePair(int x, int y, int putative, ExtendedLlr* extended, double extendedBound,
                 PairTally& tally, ScoredLods& lods) const;
  // The tallies of a call whose pairs are scored by several sets of tables:
  // each set's pairs through its kernel together, in the call's order.
  void evaluateByCluster(const int* xs, const int* ys, int count, Scratch& scratch,
                         PairTally* tallies) const;
  // Appends the row unless --keep leaves it out; whether it did. The pair
  // is counted in `counts` either way.
  bool appendRow(int x, int y, const PairTally& tally, const ScoredLods& lods, int putative,
                 std::string& rows, RunCounts& counts) const;
  // The row of a table format (appendRow's, once kept).
  void appendTableRowOf(int x, int y, const PairTally& tally, const char* putativeName,
                        const char* inferredName, const PairVerdict& v, int lods,
                        std::string& rows) const;

  const GenotypeStore& store_;
  const MarkerTables& tables_;
  const FastKernel* fast_;
  const PairPlan& plan_;
  const RowOptions rowOptions_;
  const ClusterTables* clusters_;
  std::atomic<long long> rows_{0}, fallbacks_{0};
  mutable std::mutex countsMutex_;
  RunCounts counts_;
};

}  // namespace pedtally
