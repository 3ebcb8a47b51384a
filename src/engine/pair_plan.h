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
#include <utility>
#include <vector>

#include "engine/genotype_store.h"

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
  // Sets pairsBefore from the jobs' counts.
  void countPairsBefore();
};

// Jobs of at most `pairsPerJob` pairs.
PairPlan planPairs(const GenotypeStore& store, bool allPairs, long long pairsPerJob);

// The typed individuals and the family ends of the walk, without jobs.
PairPlan plannedPeople(const GenotypeStore& store, bool allPairs);

class KinshipScreen;

// What the screen did.
struct ScreenStats {
  long long screened = 0;  // pairs of different families looked at
  long long passed = 0;    // of those, the ones evaluated
};

// The all-pairs walk with the pairs of different families that fail the
// screen (KinshipScreen::passes at `threshold`) left out; every pair within
// a family stays. The screen is run on `threads` threads; where `kept` is
// given, the screen's planes (over the plan's typed individuals) are moved
// there for the rows' kinship.
PairPlan planScreenedPairs(const GenotypeStore& store, double threshold, long long pairsPerJob,
                           int threads, ScreenStats& stats, KinshipScreen* kept = nullptr);

// The same in steps, so that processes can each screen a share of the first
// members. `people` is plannedPeople(store, true), `screen` built over its
// typed individuals.
//
// The lists of first members [t0, t1) (indexes into people.typed) appended
// to firsts and seconds in walk order, on `threads` threads.
void screenFirstMembers(const PairPlan& people, const KinshipScreen& screen, double threshold,
                        int t0, int t1, int threads, std::vector<int>& firsts,
                        std::vector<int>& seconds, ScreenStats& stats);
// The first members [t0, t1) of the `index`-th (from 0) of `count` shares of
// about equal screening work (pairs screened).
std::pair<int, int> screenShare(const PairPlan& people, std::size_t index, std::size_t count);
// The jobs of a listed plan whose lists are complete.
void cutListedJobs(PairPlan& plan, long long pairsPerJob);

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

// A plan's jobs made only when asked for, span by span, for processes that
// each run a small part of a walk too large to plan whole (all pairs of a
// million people are some 2.5e9 jobs, 70 bytes each where they are held).
//
// Made from the store, it holds per family its pairs and its first job (the
// jobs of planPairs: a family's pairs cut into runs of pairsPerJob, the last
// one shorter), and the typed individuals: memory by families and people,
// not by jobs. Made from a plan, it reads that plan, which must outlive it.
// Either way job numbers, counts, slices and the jobs made are those of the
// whole plan.
class PlanOutline {
 public:
  PlanOutline(const GenotypeStore& store, bool allPairs, long long pairsPerJob);
  explicit PlanOutline(const PairPlan& whole) : whole_(&whole) {}

  std::size_t jobs() const;
  std::size_t families() const;
  // Pairs of the jobs before `job` (up to jobs()).
  long long pairsBefore(std::size_t job) const;
  long long pairsIn(std::size_t j0, std::size_t j1) const { return pairsBefore(j1) - pairsBefore(j0); }
  long long pairs() const { return pairsBefore(jobs()); }
  // The first job of family f; for f = families(), jobs().
  std::size_t familyJobStart(std::size_t f) const;
  // The typed individuals and family ends, no jobs, and pairs() those of
  // the whole walk: what a plan is where only its jobs' number is asked.
  PairPlan people() const;
  // As sliceJobs on the whole plan.
  JobSpan slice(JobSpan span, std::size_t index, std::size_t count) const;

  // The jobs of `spans`, one after the other, numbered from 0 in a plan of
  // their own that runs as the whole plan runs them (its families are not
  // cut at the spans: only a PairRunner takes it).
  PairPlan planOf(const std::vector<JobSpan>& spans) const;

  // What an OrderedWriter needs to write `span` of the whole plan: a plan
  // whose jobs are the pieces of the span cut at the ends of `blocks`
  // (spans tiling it in order) and of the families, with an empty job
  // before them when the span does not start the walk and one after when
  // it does not end it, so that the writer over `written` closes and starts
  // the families as over the whole plan. pieceStart gets each piece's first
  // job of the whole plan, and one more: span.end.
  struct Pieces {
    PairPlan plan;
    JobSpan written;
    std::vector<std::size_t> pieceStart;
  };
  Pieces piecesOf(JobSpan span, const std::vector<JobSpan>& blocks) const;

 private:
  // The family that holds `job` (< jobs()).
  std::size_t familyOf(std::size_t job) const;

  const PairPlan* whole_ = nullptr;
  bool allPairs_ = false;
  long long pairsPerJob_ = 1;
  PairPlan people_;                        // typed individuals and family ends
  std::vector<std::size_t> familyJobStart_;  // per family; one more at the end
  std::vector<long long> familyPairsBefore_; // per family; one more at the end
};

}  // namespace pedtally
