#include "pair_plan.h"

#include <algorithm>

namespace pedtally {

PairPlan planPairs(const GenotypeStore& store, bool allPairs, long long pairsPerJob) {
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
  plan.pairsBefore.assign(plan.jobs.size() + 1, 0);
  for (std::size_t j = 0; j < plan.jobs.size(); ++j) {
    plan.pairsBefore[j + 1] = plan.pairsBefore[j] + plan.jobs[j].count;
  }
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
