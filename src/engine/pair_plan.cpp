#include "pair_plan.h"

#include <algorithm>
#include <atomic>

#include "kinship_screen.h"
#include "parallel_for.h"

namespace pedtally {

namespace {

// The typed individuals and the family ends of a plan.
PairPlan typedOf(const GenotypeStore& store, bool allPairs) {
  PairPlan plan;
  plan.allPairs = allPairs;
  const auto nFamilies = store.famId.size();
  plan.familyTypedEnd.assign(nFamilies, 0);
  for (std::size_t f = 0; f < nFamilies; ++f) {
    const int begin = store.firstIndividual[f];
    for (int x = begin; x < begin + store.nInd[f]; ++x) {
      if (store.typed[static_cast<std::size_t>(x)] == 1) plan.typed.push_back(x);
    }
    plan.familyTypedEnd[f] = static_cast<int>(plan.typed.size());
  }
  return plan;
}

void countPairsBefore(PairPlan& plan) {
  plan.pairsBefore.assign(plan.jobs.size() + 1, 0);
  for (std::size_t j = 0; j < plan.jobs.size(); ++j) {
    plan.pairsBefore[j + 1] = plan.pairsBefore[j] + plan.jobs[j].count;
  }
}

}  // namespace

PairPlan planPairs(const GenotypeStore& store, bool allPairs, long long pairsPerJob) {
  PairPlan plan = typedOf(store, allPairs);
  const auto nFamilies = plan.families();

  plan.familyJobStart.assign(nFamilies + 1, 0);
  int t = 0;
  for (std::size_t f = 0; f < nFamilies; ++f) {
    plan.familyJobStart[f] = plan.jobs.size();
    const int familyEnd = plan.familyTypedEnd[f];
    const int secondEnd = allPairs ? static_cast<int>(plan.typed.size()) : familyEnd;
    Job* open = nullptr;
    for (; t < familyEnd; ++t) {
      for (int s = t + 1; s < secondEnd;) {
        if (!open || open->count == pairsPerJob) {
          plan.jobs.push_back(Job{static_cast<int>(f), t, s, 0});
          open = &plan.jobs.back();
        }
        const long long take = std::min<long long>(pairsPerJob - open->count, secondEnd - s);
        open->count += take;
        s += static_cast<int>(take);
      }
    }
  }
  plan.familyJobStart[nFamilies] = plan.jobs.size();
  countPairsBefore(plan);
  return plan;
}

PairPlan planScreenedPairs(const GenotypeStore& store, double threshold, long long pairsPerJob,
                           int threads, ScreenStats& stats) {
  PairPlan plan = typedOf(store, true);
  plan.listed = true;
  const int n = static_cast<int>(plan.typed.size());
  std::vector<int> familyEnd(static_cast<std::size_t>(n));  // per typed individual
  for (std::size_t f = 0, t = 0; f < plan.families(); ++f) {
    for (; static_cast<int>(t) < plan.familyTypedEnd[f]; ++t) familyEnd[t] = plan.familyTypedEnd[f];
  }
  KinshipScreen screen;
  screen.build(store, plan.typed, threads);

  // Each first member's list: its own family's later members, then those of
  // later families that pass. Blocks of first members in parallel, each
  // with lists of its own, joined in order; within a block every second
  // member is counted against all the block's first members at once, so
  // that the first members' planes stay in cache and each second member's
  // are read once a block.
  constexpr int kBlock = 32;
  const int blocks = (n + kBlock - 1) / kBlock;
  std::vector<std::vector<int>> firsts(static_cast<std::size_t>(blocks)),
      seconds(static_cast<std::size_t>(blocks));
  std::vector<long long> screened(static_cast<std::size_t>(blocks)), passed(static_cast<std::size_t>(blocks));
  // The early blocks hold the most pairs: blocks are handed out one at a
  // time.
  std::atomic<std::size_t> nextBlock{0};
  const auto workers = static_cast<std::size_t>(std::max(1, threads));
  parallelFor(workers, threads, [&](std::size_t, std::size_t) {
    std::vector<std::vector<int>> passing(kBlock);
    for (std::size_t b; (b = nextBlock++) < static_cast<std::size_t>(blocks);) {
      const int t0 = static_cast<int>(b) * kBlock, t1 = std::min(n, t0 + kBlock);
      for (auto& v : passing) v.clear();
      const int from = familyEnd[static_cast<std::size_t>(t0)];  // the block's first other family
      for (int s = from; s < n; ++s) {
        for (int t = t0; t < t1 && t < s; ++t) {
          if (s < familyEnd[static_cast<std::size_t>(t)]) continue;
          ++screened[b];
          if (KinshipScreen::passes(screen.count(t, s), threshold)) {
            passing[static_cast<std::size_t>(t - t0)].push_back(s);
          }
        }
      }
      for (int t = t0; t < t1; ++t) {
        for (int s = t + 1; s < familyEnd[static_cast<std::size_t>(t)]; ++s) {
          firsts[b].push_back(t);
          seconds[b].push_back(s);
        }
        for (int s : passing[static_cast<std::size_t>(t - t0)]) {
          firsts[b].push_back(t);
          seconds[b].push_back(s);
        }
        passed[b] += static_cast<long long>(passing[static_cast<std::size_t>(t - t0)].size());
      }
    }
  });
  for (std::size_t b = 0; b < firsts.size(); ++b) {
    plan.listFirst.insert(plan.listFirst.end(), firsts[b].begin(), firsts[b].end());
    plan.listSecond.insert(plan.listSecond.end(), seconds[b].begin(), seconds[b].end());
    std::vector<int>().swap(firsts[b]);
    std::vector<int>().swap(seconds[b]);
    stats.screened += screened[b];
    stats.passed += passed[b];
  }

  // Jobs of consecutive listed pairs, none across the end of a family's
  // block of first members.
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
  countPairsBefore(plan);
  return plan;
}

namespace {

// The job boundary of [span.begin, span.end] nearest to `share` of the
// span's pairs, the first one on a tie.
std::size_t boundaryAt(const PairPlan& plan, JobSpan span, std::size_t share, std::size_t count) {
  if (share == 0) return span.begin;
  if (share >= count) return span.end;
  const long long base = plan.pairsBefore[span.begin];
  const auto total = static_cast<unsigned __int128>(plan.pairsIn(span.begin, span.end));
  const long long target = base + static_cast<long long>(total * share / count);
  const auto first = plan.pairsBefore.begin() + static_cast<std::ptrdiff_t>(span.begin);
  const auto last = plan.pairsBefore.begin() + static_cast<std::ptrdiff_t>(span.end) + 1;
  auto at = std::lower_bound(first, last, target);
  if (at != first && target - *(at - 1) <= *at - target) --at;
  return static_cast<std::size_t>(at - plan.pairsBefore.begin());
}

}  // namespace

JobSpan sliceJobs(const PairPlan& plan, JobSpan span, std::size_t index, std::size_t count) {
  return {boundaryAt(plan, span, index, count), boundaryAt(plan, span, index + 1, count)};
}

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
