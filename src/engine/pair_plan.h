// The plan of a run: which pairs, in which order, cut into which jobs. Pure:
// it depends only on the genotype store and the mode, so that any scheduler
// (threads, or processes that each run a part) walks the same pairs in the
// same jobs and the rows come out in the same order.
//
// The walk is the reference's: family by family, each typed individual
// (first member) with every later typed individual of its own family, or of
// its own and every later family in the all-pairs mode. Jobs hold
// consecutive pairs of the walk, never across the end of a family's block.
#pragma once

#include <cstddef>
#include <vector>

#include "genotype_store.h"

namespace pedtally {

// `count` consecutive pairs of the walk, from the first member typed[first]
// with the second member typed[second] on; in a listed plan, from the pair
// at position `listed` of its list on.
struct Job {
  int family;
  int first, second;
  long long count;
  long long listed = 0;
};

struct PairPlan {
  bool allPairs = false;
  std::vector<int> typed;                   // typed individuals in file order (store indexes)
  std::vector<int> familyTypedEnd;          // per family, one past its last in `typed`
  std::vector<Job> jobs;
  std::vector<std::size_t> familyJobStart;  // per family its first job; one more at the end
  std::vector<long long> pairsBefore;       // per job the pairs of the jobs before it; one more
  // A listed plan walks only the pairs of these lists (indexes into
  // `typed`), in the walk's order: the screened all-pairs walk.
  bool listed = false;
  std::vector<int> listFirst, listSecond;

  std::size_t families() const { return familyTypedEnd.size(); }
  long long pairs() const { return pairsBefore.back(); }
  // Pairs of jobs [j0, j1).
  long long pairsIn(std::size_t j0, std::size_t j1) const { return pairsBefore[j1] - pairsBefore[j0]; }
  // Writes the pairs of jobs [j0, j1) in walk order into xs and ys (store
  // indexes of the first and the second members) and returns their number.
  int pairsOf(std::size_t j0, std::size_t j1, int* xs, int* ys) const;
};

// Jobs of at most `pairsPerJob` pairs.
PairPlan planPairs(const GenotypeStore& store, bool allPairs, long long pairsPerJob);

// What the screen did.
struct ScreenStats {
  long long screened = 0;  // pairs of different families looked at
  long long passed = 0;    // of those, the ones evaluated
};

class KinshipScreen;

// The all-pairs walk with the pairs of different families that fail the
// screen (KinshipScreen::passes at `threshold`) left out; every pair within
// a family stays. The screen is run on `threads` threads.
PairPlan planScreenedPairs(const GenotypeStore& store, double threshold, long long pairsPerJob,
                           int threads, ScreenStats& stats);

// Consecutive jobs [begin, end) of a plan.
struct JobSpan {
  std::size_t begin = 0, end = 0;
  std::size_t jobs() const { return end - begin; }
};

// All the jobs of the plan.
inline JobSpan wholePlan(const PairPlan& plan) { return {0, plan.jobs.size()}; }

// The `index`-th (from 0) of `count` consecutive slices of `span`, cut on job
// boundaries so that the slices hold about the same pairs. Every pair of a
// run is scored over the same markers, so pairs measure the work (in
// pair-markers) and slices of equal pairs take equal time. Slices tile the
// span in order; one may be empty when there are fewer jobs than slices.
JobSpan sliceJobs(const PairPlan& plan, JobSpan span, std::size_t index, std::size_t count);

}  // namespace pedtally
