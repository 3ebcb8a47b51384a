// The fast extended chains against the exact ones, every pair of the
// generated sets taken fast with no fallback: every ratio within the bound
// the fallback decision trusts, the bound not far above the distances
// seen, the same bits on every vector path, and a chain stepped with a
// neighbouring interval's weights (an off-by-one in the transitions) far
// outside the bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/extended_fast.h"
#include "engine/extended_scoring.h"
#include "engine/marker_tables.h"
#include "model/verdict.h"
#include "support/loaded_data.h"

using namespace pedtally_test;

namespace {

struct Comparison {
  long long ratios = 0, givenUp = 0;
  double worst = 0;  // largest |fast - exact| / bound
  pedtally::ExtendedLlr worstOf{};  // the same by chain
  double largestBound = 0;
};

// Every pair of the store's first `individuals` through both paths: the
// exact one of `exact`, the fast one of `fast` (built on the same store and
// tables, perhaps over another map).
Comparison compare(const pedtally::GenotypeStore& store, const pedtally::MarkerTables& tables,
                   const pedtally::ExtendedScoring& exact, const pedtally::ExtendedScoring& fast,
                   int individuals) {
  std::vector<int> xs, ys;
  for (int x = 0; x < individuals; ++x) {
    for (int y = x + 1; y < individuals; ++y) {
      xs.push_back(x);
      ys.push_back(y);
    }
  }
  const int n = static_cast<int>(xs.size());
  const std::vector<const pedtally::MarkerTables*> pairTables(xs.size(), &tables);
  std::vector<pedtally::ExtendedLlr> want(xs.size()), got(xs.size());
  std::vector<double> bound(xs.size());
  exact.evaluate(store, pairTables.data(), xs.data(), ys.data(), n, want.data());
  fast.evaluateFast(store, pairTables.data(), xs.data(), ys.data(), n, got.data(), bound.data());
  Comparison c;
  for (int k = 0; k < n; ++k) {
    c.largestBound = std::max(c.largestBound, bound[k]);
    for (int r = 0; r < pedtally::kExtendedCount; ++r) {
      ++c.ratios;
      if (std::isnan(got[k][r])) {
        ++c.givenUp;
        continue;
      }
      const double d = want[k][r] == got[k][r] ? 0 : std::fabs(want[k][r] - got[k][r]);
      c.worst = std::max(c.worst, d / bound[k]);
      c.worstOf[r] = std::max(c.worstOf[r], d / bound[k]);
    }
  }
  return c;
}

class ExtendedFastChains : public ::testing::TestWithParam<DataSpec> {};

TEST_P(ExtendedFastChains, EveryRatioWithinTheBoundAndTheBoundTight) {
  const DataSpec& d = GetParam();
  pedtally::MarkerMap map;
  pedtally::GenotypeStore store;
  loadDataSet(d, map, store);
  const int individuals = std::min(48, static_cast<int>(store.indId.size()));
  long long markers = 0;
  for (int m : map.nMarkers) markers += m;
  double tightest = 0;  // the largest distance against the bound, over the error rates
  for (double err : {0.0, 0.02, 1.0}) {
    SCOPED_TRACE(err);
    pedtally::MarkerTables tables;
    tables.build(map, store, err);
    const pedtally::ExtendedScoring scoring(map, store, {&tables});
    const Comparison c = compare(store, tables, scoring, scoring, individuals);
    EXPECT_LE(c.worst, 1.0);
    tightest = std::max(tightest, c.worst);
    // Given up only where a chain's sum falls by 2^512 in a step: none of
    // these sets comes near.
    EXPECT_EQ(c.givenUp, 0) << c.givenUp << " of " << c.ratios;
    EXPECT_LT(c.largestBound, 1e-13 * static_cast<double>(markers) + 1e-11) << c.largestBound;
  }
  // The bound is not far above what the rounding does: on every set some
  // ratio comes within 1/1500 of it (0.12 % on the smallest set, where the
  // terms of each chromosome weigh most; with a bound ten times looser,
  // some set falls below).
  EXPECT_GT(tightest, 1.0 / 1500) << tightest;
}

// Every vector path this processor runs gives the same bits: the same
// products and sums in the same order, four or eight lanes a register or two.
TEST_P(ExtendedFastChains, EveryPathTheSameBits) {
  const DataSpec& d = GetParam();
  pedtally::MarkerMap map;
  pedtally::GenotypeStore store;
  loadDataSet(d, map, store);
  pedtally::MarkerTables tables;
  tables.build(map, store, 0.02);
  const int n = std::min(21, static_cast<int>(store.indId.size()));
  std::vector<int> xs, ys;
  for (int x = 0; x < n; ++x) {
    for (int y = 0; y < n; ++y) {
      xs.push_back(x);
      ys.push_back(y);
    }
  }
  const int count = static_cast<int>(xs.size());
  const std::vector<const pedtally::MarkerTables*> pairTables(xs.size(), &tables);
  std::vector<pedtally::ExtendedLlr> want(xs.size()), got(xs.size());
  std::vector<double> bound(xs.size()), gotBound(xs.size());
  const pedtally::ExtendedScoring portable(map, store, {&tables}, true, pedtally::VectorPath::kPortable);
  portable.evaluateFast(store, pairTables.data(), xs.data(), ys.data(), count, want.data(), bound.data());
  for (pedtally::VectorPath path : {pedtally::VectorPath::kAvx2, pedtally::VectorPath::kAvx512}) {
    if (path > pedtally::widestVectorPath()) continue;
    const pedtally::ExtendedScoring scoring(map, store, {&tables}, true, path);
    scoring.evaluateFast(store, pairTables.data(), xs.data(), ys.data(), count, got.data(), gotBound.data());
    for (int k = 0; k < count; ++k) {
      for (int r = 0; r < pedtally::kExtendedCount; ++r) {
        ASSERT_EQ(std::memcmp(&want[k][r], &got[k][r], sizeof(double)), 0)
            << pedtally::vectorPathName(path) << " pair " << k << " chain " << r;
      }
      ASSERT_EQ(bound[k], gotBound[k]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, ExtendedFastChains, ::testing::ValuesIn(kGeneratedSets),
                         [](const auto& tpi) { return std::string(tpi.param.name); });

// Each interval's fraction replaced by the next one's (the last keeps its
// own): the fast chains over that map differ from the exact ones over the
// true map by far more than the bound, for every chain.
TEST(ExtendedFastChainsOffByOne, ANeighbouringIntervalsWeightsAreCaught) {
  const DataSpec& d = generatedSet("snps");
  pedtally::MarkerMap map;
  pedtally::GenotypeStore store;
  loadDataSet(d, map, store);
  pedtally::MarkerTables tables;
  tables.build(map, store, 0.02);
  pedtally::MarkerMap shifted = map;
  for (std::vector<double>& chromosome : shifted.recFrac) {
    for (std::size_t j = 0; j + 1 < chromosome.size(); ++j) chromosome[j] = chromosome[j + 1];
  }
  const pedtally::ExtendedScoring exact(map, store, {&tables});
  const pedtally::ExtendedScoring wrong(shifted, store, {&tables});
  const Comparison c = compare(store, tables, exact, wrong, 24);
  for (int r = 0; r < pedtally::kExtendedCount; ++r) EXPECT_GT(c.worstOf[r], 1e3) << r;
}

// The fallback over the extended LODs: rows that sit on a decision boundary
// through the extended values alone go to the exact path with the fast
// chains' margin, and stay fast without one (the exact chains).
TEST(ExtendedFallback, EngagesNearBoundariesOfTheExtendedValues) {
  const double m = 1e-9, me = 1e-10;
  const double L = pedtally::kLodDivisor;
  // Half sibs at 1, the other five far below; the extended relationships
  // grandparent, great-grandparent, avuncular, half-avuncular, first
  // cousins and half first cousins given in LOD.
  const pedtally::LlrVector five{-30 * L, -10 * L, -6 * L, 1 * L};
  struct Case {
    const char* what;
    pedtally::ExtendedLlr lod;
    int putative;
    bool withMargin, without;
  };
  const Case cases[] = {
      {"clear row", {5, 2, 4.3, 0.5, -1, -2}, pedtally::kGrandparent, false, false},
      {"two extended values tie", {5, 2, 5 + 0.5 * me, 0.5, -1, -2}, pedtally::kGrandparent, true, false},
      {"difference on a rounding midpoint", {5, 2, 5 - 1.125, 0.5, -1, -2}, pedtally::kGrandparent, true, false},
      {"shortfall near 2", {5, 2, 3 + 0.5 * me, 0.5, -1, -2}, pedtally::kAvuncular, true, false},
      {"shortfall clear of 2", {5, 2, 3 + 1e-6, 0.5, -1, -2}, pedtally::kAvuncular, false, false},
      {"extended ratio not a number", {5, 2, NAN, 0.5, -1, -2}, pedtally::kGrandparent, true, false},
  };
  for (const Case& c : cases) {
    pedtally::ExtendedLlr llr;
    for (int r = 0; r < pedtally::kExtendedCount; ++r) llr[r] = c.lod[r] * L;
    const pedtally::ScoredLods lods = pedtally::scoredLods(five, llr);
    EXPECT_EQ(pedtally::needsExactPath(lods, c.putative, m, me), c.withMargin) << c.what;
    EXPECT_EQ(pedtally::needsExactPath(lods, c.putative, m, 0), c.without) << c.what;
  }
}

}  // namespace
