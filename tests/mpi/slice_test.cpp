// The plan's slices (--part, pedtally-mpi's blocks): in order, tiling the
// span, each within one job of an equal share of the pairs. Joining the
// parts' files checks the order; only this checks the balance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/genotype_store.h"
#include "engine/pair_plan.h"

namespace pedtally {
namespace {

// Families of 1 to 12 individuals, some untyped; no genotypes, which the
// plan does not read.
GenotypeStore familiesOnly() {
  GenotypeStore store;
  const int sizes[] = {5, 1, 12, 3, 0, 9, 2, 7, 11, 4, 1, 6};
  int first = 0;
  for (std::size_t f = 0; f < std::size(sizes); ++f) {
    store.famId.push_back(101 + static_cast<int>(f));
    store.nInd.push_back(sizes[f]);
    store.firstIndividual.push_back(first);
    for (int k = 0; k < sizes[f]; ++k) store.typed.push_back((first + k) % 5 == 3 ? 0 : 1);
    first += sizes[f];
  }
  return store;
}

TEST(SliceJobs, TileTheSpanInOrderWithEqualWork) {
  const GenotypeStore store = familiesOnly();
  for (const bool allPairs : {false, true}) {
    for (const long long perJob : {1LL, 3LL, 7LL, 1000LL}) {
      const PairPlan plan = planPairs(store, allPairs, perJob);
      long long largest = 0;
      for (const Job& j : plan.jobs) largest = std::max(largest, j.count);
      const JobSpan whole = wholePlan(plan);
      // The whole plan, and the middle of it as a part of a run is.
      for (const JobSpan span : {whole, sliceJobs(plan, whole, 1, 3)}) {
        const long long pairs = plan.pairsIn(span.begin, span.end);
        for (const std::size_t count : {1, 2, 3, 7, 40, 1000}) {
          SCOPED_TRACE(testing::Message() << "allPairs " << allPairs << ", " << perJob
                                          << " pairs a job, span [" << span.begin << ", "
                                          << span.end << "), " << count << " slices");
          std::size_t at = span.begin;
          for (std::size_t i = 0; i < count; ++i) {
            const JobSpan s = sliceJobs(plan, span, i, count);
            ASSERT_EQ(s.begin, at);
            ASSERT_LE(s.begin, s.end);
            // Each boundary is the job boundary nearest its share.
            const long long target = plan.pairsBefore[span.begin] +
                                     static_cast<long long>(static_cast<__int128>(pairs) *
                                                            static_cast<long long>(i + 1) /
                                                            static_cast<long long>(count));
            EXPECT_LE(std::llabs(plan.pairsBefore[s.end] - target) * 2, largest);
            at = s.end;
          }
          EXPECT_EQ(at, span.end);
        }
      }
    }
  }
}

}  // namespace
}  // namespace pedtally
