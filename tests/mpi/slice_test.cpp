// The plan's slices (--part, pedtally-mpi's blocks): in order, tiling the
// span, each within one job of an equal share of the pairs. Joining the
// parts' files checks the order; only this checks the balance. Then the
// plan made span by span (PlanOutline), which pedtally-mpi's processes run
// and write, against the whole plan; and the screen in shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/genotype_store.h"
#include "engine/kinship_screen.h"
#include "engine/ordered_writer.h"
#include "engine/pair_plan.h"
#include "support/loaded_data.h"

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

void expectSameJobs(const std::vector<Job>& a, const std::vector<Job>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t j = 0; j < a.size(); ++j) {
    EXPECT_TRUE(a[j].family == b[j].family && a[j].first == b[j].first && a[j].second == b[j].second &&
                a[j].count == b[j].count && a[j].listed == b[j].listed)
        << "job " << j;
  }
}

// What an OrderedWriter prints and writes for the jobs of `span`, each job's
// rows naming it; through the pieces of `blocks` where given.
std::string written(const PairPlan& plan, JobSpan span, const PlanOutline::Pieces* pieces) {
  std::FILE* out = std::tmpfile();
  testing::internal::CaptureStdout();
  {
    OrderedWriter writer(pieces ? pieces->plan : plan, pieces ? pieces->written : span, out);
    std::size_t piece = 0;
    for (std::size_t j = span.begin; j < span.end; ++j) {
      std::size_t at = j;
      if (pieces) {
        while (pieces->pieceStart[piece + 1] <= j) ++piece;
        at = pieces->written.begin + piece;
      }
      writer.before(at);
      writer.write(at, "job " + std::to_string(j) + "\n");
    }
    writer.finish();
  }
  std::string text = testing::internal::GetCapturedStdout() + "|";
  std::rewind(out);
  for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(out);
  return text;
}

TEST(PlanOutline, MakesTheWholePlansJobsSpanBySpan) {
  const GenotypeStore store = familiesOnly();
  for (const bool allPairs : {false, true}) {
    for (const long long perJob : {1LL, 3LL, 7LL, 1000LL}) {
      SCOPED_TRACE(testing::Message() << "allPairs " << allPairs << ", " << perJob << " pairs a job");
      const PairPlan plan = planPairs(store, allPairs, perJob);
      const PlanOutline outline(store, allPairs, perJob);
      const PlanOutline wrapped(plan);
      for (const PlanOutline* o : {&outline, &wrapped}) {
        ASSERT_EQ(o->jobs(), plan.jobs.size());
        ASSERT_EQ(o->families(), plan.families());
        for (std::size_t j = 0; j <= plan.jobs.size(); ++j) EXPECT_EQ(o->pairsBefore(j), plan.pairsBefore[j]);
        for (std::size_t f = 0; f <= plan.families(); ++f) EXPECT_EQ(o->familyJobStart(f), plan.familyJobStart[f]);
        EXPECT_EQ(o->people().pairs(), plan.pairs());
        EXPECT_EQ(o->people().typed, plan.typed);
        expectSameJobs(o->planOf({wholePlan(plan)}).jobs, plan.jobs);
        for (const std::size_t count : {1, 3, 7, 40}) {
          // Slices as the whole plan's; their jobs, made together, as the
          // whole plan's in the same order.
          std::vector<JobSpan> odd;
          std::vector<Job> expected;
          for (std::size_t i = 0; i < count; ++i) {
            const JobSpan s = o->slice(wholePlan(plan), i, count);
            const JobSpan t = sliceJobs(plan, wholePlan(plan), i, count);
            ASSERT_TRUE(s.begin == t.begin && s.end == t.end) << i << " of " << count;
            if (i % 2 == 1) {
              odd.push_back(s);
              expected.insert(expected.end(), plan.jobs.begin() + static_cast<std::ptrdiff_t>(s.begin),
                              plan.jobs.begin() + static_cast<std::ptrdiff_t>(s.end));
            }
          }
          const PairPlan made = o->planOf(odd);
          expectSameJobs(made.jobs, expected);
          std::vector<int> xs(static_cast<std::size_t>(made.pairs())), ys(xs.size());
          std::vector<int> wantX(xs.size()), wantY(xs.size());
          made.pairsOf(0, made.jobs.size(), xs.data(), ys.data());
          std::size_t k = 0;
          for (const JobSpan& s : odd) {
            k += static_cast<std::size_t>(plan.pairsOf(s.begin, s.end, wantX.data() + k, wantY.data() + k));
          }
          EXPECT_EQ(xs, wantX);
          EXPECT_EQ(ys, wantY);
        }
      }
    }
  }
}

TEST(PlanOutline, PiecesAreWrittenAsTheWholePlan) {
  const GenotypeStore store = familiesOnly();
  for (const bool allPairs : {false, true}) {
    for (const long long perJob : {1LL, 3LL, 1000LL}) {
      const PairPlan plan = planPairs(store, allPairs, perJob);
      const PlanOutline outline(store, allPairs, perJob);
      const JobSpan whole = wholePlan(plan);
      // The whole plan, and the parts of a run cut in three (the first, a
      // middle one, the last).
      for (const JobSpan span : {whole, sliceJobs(plan, whole, 0, 3), sliceJobs(plan, whole, 1, 3),
                                 sliceJobs(plan, whole, 2, 3)}) {
        const std::string expected = written(plan, span, nullptr);
        for (const std::size_t count : {1, 2, 7, 100}) {
          SCOPED_TRACE(testing::Message() << "allPairs " << allPairs << ", " << perJob << " pairs a job, span ["
                                          << span.begin << ", " << span.end << "), " << count << " blocks");
          std::vector<JobSpan> blocks;
          for (std::size_t i = 0; i < count; ++i) blocks.push_back(outline.slice(span, i, count));
          const PlanOutline::Pieces pieces = outline.piecesOf(span, blocks);
          EXPECT_EQ(written(plan, span, &pieces), expected);
        }
      }
    }
  }
}

TEST(ScreenShares, JoinedInOrderAreTheWholeScreen) {
  MarkerMap map;
  GenotypeStore store;
  pedtally_test::loadDataSet(pedtally_test::generatedSet("snps"), map, store);
  const PairPlan people = plannedPeople(store, true);
  KinshipScreen screen;
  screen.build(store, people.typed, 2);
  // Every pair of so few markers passes: the shares' order is what counts.
  for (const double threshold : {kDefaultScreenKinship}) {
    ScreenStats wholeStats;
    const PairPlan whole = planScreenedPairs(store, threshold, 5, 2, wholeStats);
    for (const std::size_t count : {1, 2, 3, 7}) {
      SCOPED_TRACE(testing::Message() << "threshold " << threshold << ", " << count << " shares");
      PairPlan joined = people;
      ScreenStats stats;
      int at = 0;
      for (std::size_t i = 0; i < count; ++i) {
        const auto [t0, t1] = screenShare(people, i, count);
        ASSERT_EQ(t0, at);
        ASSERT_LE(t0, t1);
        screenFirstMembers(people, screen, threshold, t0, t1, 2, joined.listFirst, joined.listSecond, stats);
        at = t1;
      }
      EXPECT_EQ(at, static_cast<int>(people.typed.size()));
      cutListedJobs(joined, 5);
      EXPECT_EQ(joined.listFirst, whole.listFirst);
      EXPECT_EQ(joined.listSecond, whole.listSecond);
      expectSameJobs(joined.jobs, whole.jobs);
      EXPECT_EQ(joined.familyJobStart, whole.familyJobStart);
      EXPECT_EQ(stats.screened, wholeStats.screened);
      EXPECT_EQ(stats.passed, wholeStats.passed);
    }
  }
}

}  // namespace
}  // namespace pedtally
