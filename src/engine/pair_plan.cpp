/*
 * Lays out the pairs of a run and cuts them into jobs, either straight from the walk or from lists
 * of the pairs that passed a kinship screen. Both ways start from plannedPeople, which fixes the
 * order of the typed individuals; planPairs then cuts jobs as it walks, while planScreenedPairs
 * fills the plan's lists through screenFirstMembers and leaves the cutting to cutListedJobs.
 * pairsOf later turns a range of jobs back into individuals. The jobs and pairsBefore belong
 * together, so both cutters end with countPairsBefore.
 */
#include "engine/pair_plan.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "engine/kinship_screen.h"
#include "engine/parallel_for.h"

namespace pedtally {

// Running sums with a leading 0: job counts 3, 3, 2 give 0, 3, 6, 8, so the last entry is the
// total.
void PairPlan::countPairsBefore() {
  pairsBefore.assign(jobs.size() + 1, 0);
  for (std::size_t j = 0; j < jobs.size(); ++j) pairsBefore[j + 1] = pairsBefore[j] + jobs[j].count;
}

PairPlan plannedPeople(const GenotypeStore& store, bool allPairs) {
  PairPlan plan;
  plan.allPairs = allPairs;
  const auto nFamilies = store.famId.size();
  plan.familyTypedEnd.assign(nFamilies, 0);
  for (std::size_t f = 0; f < nFamilies; ++f) {
    const int begin = store.firstIndividual[f];
    for (int x = begin; x < begin + store.nInd[f]; ++x) {
      if (store.typed[static_cast<std::size_t>(x)] == 1) plan.typed.push_back(x);
    }
    // A family without typed members repeats the end before it, which makes its range empty.
    plan.familyTypedEnd[f] = static_cast<int>(plan.typed.size());
  }
  plan.familyJobStart.assign(nFamilies + 1, 0);
  // The single 0 lets pairs() answer 0 on a plan without jobs, where it reads the last entry.
  plan.pairsBefore.assign(1, 0);
  return plan;
}

// Families of 3 and 2 typed members, within families and 2 pairs a job, give (0,1)(0,2), then
// (1,2) alone, then (3,4): familyJobStart is 0, 2, 3. pairsPerJob must be at least 1, or s would
// not advance.
PairPlan planPairs(const GenotypeStore& store, bool allPairs, long long pairsPerJob) {
  PairPlan plan = plannedPeople(store, allPairs);
  const auto nFamilies = plan.families();

  plan.familyJobStart.assign(nFamilies + 1, 0);
  int t = 0;
  for (std::size_t f = 0; f < nFamilies; ++f) {
    plan.familyJobStart[f] = plan.jobs.size();
    const int familyEnd = plan.familyTypedEnd[f];
    const int secondEnd = allPairs ? static_cast<int>(plan.typed.size()) : familyEnd;
    // Starting each family without an open job keeps jobs from crossing its end. The pointer is
    // set anew after each push_back, which may move the jobs.
    Job* open = nullptr;
    for (; t < familyEnd; ++t) {
      for (int s = t + 1; s < secondEnd;) {
        if (!open || open->count == pairsPerJob) {
          plan.jobs.push_back(Job{static_cast<int>(f), t, s, 0});
          open = &plan.jobs.back();
        }
        // Takes as much of the row as the job still holds, so the cost goes by rows and jobs, not
        // by pairs.
        const long long take = std::min<long long>(pairsPerJob - open->count, secondEnd - s);
        open->count += take;
        s += static_cast<int>(take);
      }
    }
  }
  plan.familyJobStart[nFamilies] = plan.jobs.size();
  plan.countPairsBefore();
  return plan;
}

PairPlan planScreenedPairs(const GenotypeStore& store, double threshold, long long pairsPerJob,
                           int threads, ScreenStats& stats, KinshipScreen* kept) {
  PairPlan plan = plannedPeople(store, true);
  KinshipScreen screen;
  screen.build(store, plan.typed, threads);
  screenFirstMembers(plan, screen, threshold, 0, static_cast<int>(plan.typed.size()), threads,
                     plan.listFirst, plan.listSecond, stats);
  cutListedJobs(plan, pairsPerJob);
  // Moved out only here, after the last use of the screen.
  if (kept) *kept = std::move(screen);
  return plan;
}

namespace {

// Per typed individual, one past the last typed member of its family.
std::vector<int> familyEnds(const PairPlan& people) {
  std::vector<int> familyEnd(people.typed.size());
  for (std::size_t f = 0, t = 0; f < people.families(); ++f) {
    for (; static_cast<int>(t) < people.familyTypedEnd[f]; ++t) familyEnd[t] = people.familyTypedEnd[f];
  }
  return familyEnd;
}

}  // namespace

// The blocks depend on t0 and t1 alone and are joined in block order, so the lists come out the
// same for any number of threads. Lists and stats are added to, not reset.
void screenFirstMembers(const PairPlan& people, const KinshipScreen& screen, double threshold,
                        int t0, int t1, int threads, std::vector<int>& firsts,
                        std::vector<int>& seconds, ScreenStats& stats) {
  const int n = static_cast<int>(people.typed.size());
  const std::vector<int> familyEnd = familyEnds(people);

  // Each first member's list: its own family's later members, then those of
  // later families that pass. Blocks of first members in parallel, each
  // with lists of its own, joined in order; within a block every second
  // member is counted against all the block's first members at once, so
  // that the first members' planes stay in cache and each second member's
  // are read once a block.
  constexpr int kBlock = 32;
  // Rounded up: 70 first members make (70 + 31) / 32 = 3 blocks, the last one of 6.
  const int blocks = std::max(0, (t1 - t0 + kBlock - 1) / kBlock);
  std::vector<std::vector<int>> blockFirsts(static_cast<std::size_t>(blocks)),
      blockSeconds(static_cast<std::size_t>(blocks));
  std::vector<long long> screened(static_cast<std::size_t>(blocks)), passed(static_cast<std::size_t>(blocks));
  // The early blocks hold the most pairs: blocks are handed out one at a
  // time.
  std::atomic<std::size_t> nextBlock{0};
  const auto workers = static_cast<std::size_t>(std::max(1, threads));
  parallelFor(workers, threads, [&](std::size_t, std::size_t) {
    std::vector<std::vector<int>> passing(kBlock);
    // The atomic increment gives each block to one worker, which alone writes that block's slots;
    // no lock is needed.
    for (std::size_t b; (b = nextBlock++) < static_cast<std::size_t>(blocks);) {
      const int b0 = t0 + static_cast<int>(b) * kBlock, b1 = std::min(t1, b0 + kBlock);
      for (auto& v : passing) v.clear();
      const int from = familyEnd[static_cast<std::size_t>(b0)];  // the block's first other family
      // Counted here and stored once a block: the threads' neighbouring
      // blocks share cache lines of `screened`.
      long long counted = 0;
      for (int s = from; s < n; ++s) {
        // A block may span families. With family ends 5 and 9 and b0 = 0, second member 6 is
        // counted against 0 to 4, skipped for 5 (same family), and the loop stops at 6.
        for (int t = b0; t < b1 && t < s; ++t) {
          if (s < familyEnd[static_cast<std::size_t>(t)]) continue;
          ++counted;
          if (KinshipScreen::passes(screen.count(t, s), threshold)) {
            passing[static_cast<std::size_t>(t - b0)].push_back(s);
          }
        }
      }
      screened[b] = counted;
      // Passing second members were found in ascending order and all lie past the family's end, so
      // own family first, then these, is walk order.
      for (int t = b0; t < b1; ++t) {
        for (int s = t + 1; s < familyEnd[static_cast<std::size_t>(t)]; ++s) {
          blockFirsts[b].push_back(t);
          blockSeconds[b].push_back(s);
        }
        for (int s : passing[static_cast<std::size_t>(t - b0)]) {
          blockFirsts[b].push_back(t);
          blockSeconds[b].push_back(s);
        }
        passed[b] += static_cast<long long>(passing[static_cast<std::size_t>(t - b0)].size());
      }
    }
  });
  for (std::size_t b = 0; b < blockFirsts.size(); ++b) {
    firsts.insert(firsts.end(), blockFirsts[b].begin(), blockFirsts[b].end());
    seconds.insert(seconds.end(), blockSeconds[b].begin(), blockSeconds[b].end());
    // Swapping with an empty vector gives the block's memory back at once, while clear() would
    // keep it until the end.
    std::vector<int>().swap(blockFirsts[b]);
    std::vector<int>().swap(blockSeconds[b]);
    stats.screened += screened[b];
    stats.passed += passed[b];
  }
}

// Families of 2, 2 and 1 screen 3, 3, 1, 1, 0 pairs, so before is 0, 3, 6, 7, 8. Of two shares the
// first aims at 4 and ends at member 2, the second takes [2, 5).
std::pair<int, int> screenShare(const PairPlan& people, std::size_t index, std::size_t count) {
  // A first member screens every typed individual of the later families.
  const std::vector<int> familyEnd = familyEnds(people);
  const auto n = static_cast<long long>(people.typed.size());
  std::vector<long long> before(people.typed.size() + 1, 0);
  for (std::size_t t = 0; t < people.typed.size(); ++t) before[t + 1] = before[t] + (n - familyEnd[t]);
  const auto at = [&](std::size_t share) {
    // The last family screens nothing, so a search for the total would stop at its first member;
    // the last share has to run to n to keep that family's own pairs.
    if (share >= count) return static_cast<int>(n);
    const auto target = static_cast<long long>(static_cast<unsigned __int128>(before.back()) * share / count);
    return static_cast<int>(std::lower_bound(before.begin(), before.end(), target) - before.begin());
  };
  return {index == 0 ? 0 : at(index), at(index + 1)};
}

// Relies on listFirst being ascending. With firsts 0, 0, 0, 1, 2, a first family ending at 2 and 3
// pairs a job, the jobs start at list positions 0, 3 and 4 with 3, 1 and 1 pairs.
void cutListedJobs(PairPlan& plan, long long pairsPerJob) {
  // Jobs of consecutive listed pairs, none across the end of a family's
  // block of first members.
  plan.listed = true;
  plan.jobs.clear();
  const std::size_t nFamilies = plan.families();
  plan.familyJobStart.assign(nFamilies + 1, 0);
  const long long total = static_cast<long long>(plan.listFirst.size());
  long long p = 0;
  for (std::size_t f = 0; f < nFamilies; ++f) {
    plan.familyJobStart[f] = plan.jobs.size();
    const int end = plan.familyTypedEnd[f];
    while (p < total && plan.listFirst[static_cast<std::size_t>(p)] < end) {
      long long q = p;
      while (q < total && q - p < pairsPerJob && plan.listFirst[static_cast<std::size_t>(q)] < end) ++q;
      plan.jobs.push_back(Job{static_cast<int>(f), 0, 0, q - p, p});
      p = q;
    }
  }
  plan.familyJobStart[nFamilies] = plan.jobs.size();
  plan.countPairsBefore();
}


// xs and ys need room for pairsIn(j0, j1) entries; nothing here checks it.
int PairPlan::pairsOf(std::size_t j0, std::size_t j1, int* xs, int* ys) const {
  int count = 0;
  if (listed) {
    for (std::size_t j = j0; j < j1; ++j) {
      for (long long p = jobs[j].listed; p < jobs[j].listed + jobs[j].count; ++p, ++count) {
        xs[count] = typed[static_cast<std::size_t>(listFirst[static_cast<std::size_t>(p)])];
        ys[count] = typed[static_cast<std::size_t>(listSecond[static_cast<std::size_t>(p)])];
      }
    }
    return count;
  }
  for (std::size_t j = j0; j < j1; ++j) {
    const Job& job = jobs[j];
    const int secondEnd = allPairs ? static_cast<int>(typed.size())
                                   : familyTypedEnd[static_cast<std::size_t>(job.family)];
    int t = job.first, s = job.second;
    for (long long p = 0; p < job.count; ++p, ++count) {
      // One step to the next first member is enough, since a job ends within its family's block.
      // From (0,1) with secondEnd 3, three pairs are (0,1), (0,2) and, after the turn, (1,2).
      if (s >= secondEnd) {
        ++t;
        s = t + 1;
      }
      xs[count] = typed[static_cast<std::size_t>(t)];
      ys[count] = typed[static_cast<std::size_t>(s)];
      ++s;
    }
  }
  return count;
}

}  // namespace pedtally
