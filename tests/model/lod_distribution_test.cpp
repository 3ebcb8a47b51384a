// The model's own prediction of the LODs: pairs drawn along the map against
// the exact sums over the markers, and the sib chains on linked markers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/lod_distribution.h"

namespace pedtally {
namespace {

// One chromosome of `markers` markers, the fraction `r` between neighbours,
// frequencies cycling through a few two- and three-allele shapes.
MarkerMap mapOf(int markers, double r) {
  const std::vector<std::vector<double>> shapes = {{0.5, 0.5}, {0.8, 0.2}, {0.6, 0.3, 0.1}, {0.9, 0.1}};
  MarkerMap map;
  map.nChrom = 1;
  map.nMarkers = {markers};
  map.recFrac = {std::vector<double>(static_cast<std::size_t>(markers - 1), r)};
  map.alleleFreq.resize(1);
  map.nAlleles.resize(1);
  for (int m = 0; m < markers; ++m) {
    const std::vector<double>& f = shapes[static_cast<std::size_t>(m) % shapes.size()];
    map.alleleFreq[0].push_back(f);
    map.nAlleles[0].push_back(static_cast<int>(f.size()));
  }
  return map;
}

std::vector<const std::vector<double>*> frequencies(const MarkerMap& map) {
  std::vector<const std::vector<double>*> out;
  for (const std::vector<double>& f : map.alleleFreq[0]) out.push_back(&f);
  return out;
}

// The expected LODs against a sum over every pair of genotypes, each
// scored as pedtally scores a marker alone: the sums over the pairs that
// share an allele and one remainder for the rest must come to the same.
TEST(UnlinkedLods, EqualTheSumOverEveryPairOfGenotypes) {
  const double err = 0.02;
  const std::vector<std::vector<double>> markers = {{0.5, 0.5}, {0.7, 0.2, 0.1}, {0.1, 0.2, 0.3, 0.4}};
  const double ibd[4][3] = {{0, 0, 1}, {0, 1, 0}, {0.25, 0.5, 0.25}, {0.5, 0.5, 0}};
  double meanRel[4] = {}, varRel[4] = {}, meanUnrel[4] = {}, varUnrel[4] = {};
  for (const std::vector<double>& f : markers) {
    const int k = static_cast<int>(f.size());
    double mr[4] = {}, sr[4] = {}, mu[4] = {}, su[4] = {};
    for (int a = 1; a <= k; ++a)
      for (int b = a; b <= k; ++b)
        for (int c = 1; c <= k; ++c)
          for (int d = c; d <= k; ++d) {
            double l0, l1, l2, m0, m1, m2;
            calcPrX(a, b, c, d, f, l0, l1, l2, 0);
            calcPrX(a, b, c, d, f, m0, m1, m2, err);
            const double p[3] = {std::exp(l0), std::exp(l1), std::exp(l2)};
            const double d1 = m1 - m0, d2 = m2 - m0;
            const double x[4] = {d2, d1, std::log(0.25 + 0.5 * std::exp(d1) + 0.25 * std::exp(d2)),
                                 std::log(0.5 + 0.5 * std::exp(d1))};
            for (int r = 0; r < 4; ++r) {
              const double q = ibd[r][0] * p[0] + ibd[r][1] * p[1] + ibd[r][2] * p[2];
              mr[r] += q * x[r];
              sr[r] += q * x[r] * x[r];
              mu[r] += p[0] * x[r];
              su[r] += p[0] * x[r] * x[r];
            }
          }
    for (int r = 0; r < 4; ++r) {
      meanRel[r] += mr[r];
      varRel[r] += sr[r] - mr[r] * mr[r];
      meanUnrel[r] += mu[r];
      varUnrel[r] += su[r] - mu[r] * mu[r];
    }
  }
  const std::vector<double> dropped;
  const UnlinkedLods e =
      unlinkedLods({&markers[0], &dropped, &markers[1], &markers[2]}, err);
  EXPECT_EQ(e.markers, 3u);
  const double ln10 = 2.30258509299;
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    EXPECT_NEAR(e.ifRelated[r].mean, meanRel[r] / ln10, 1e-12);
    EXPECT_NEAR(e.ifUnrelated[r].mean, meanUnrel[r] / ln10, 1e-12);
    EXPECT_NEAR(e.ifRelated[r].sd, std::sqrt(varRel[r]) / ln10, 1e-9);
    EXPECT_NEAR(e.ifUnrelated[r].sd, std::sqrt(varUnrel[r]) / ln10, 1e-9);
  }
  EXPECT_LT(e.ifUnrelated[1].mean, 0);
  EXPECT_GT(e.ifRelated[1].mean, 0);
}

// Unlinked (a fraction of 1/2 makes the chains forget), every ratio is a sum
// over markers, so the drawn pairs' means and sds must match the exact sums
// of the same kind of pair, typed in full or in part, within sampling error.
TEST(DrawnPairs, MatchTheExactSumsWhereMarkersAreUnlinked) {
  const double err = 0.02;
  const int pairs = 600;
  const MarkerMap map = mapOf(120, 0.5);
  struct Case {
    DrawnPair kind;
    int related;  // the relationship whose expectation the pairs follow; -1 unrelated
    double typedShare;
  };
  for (const Case c : {Case{DrawnPair::kUnrelated, -1, 1}, Case{DrawnPair::kUnrelated, -1, 0.6},
                       Case{DrawnPair::kFullSibs, 2, 1}, Case{DrawnPair::kHalfSibs, 3, 0.8}}) {
    SCOPED_TRACE(static_cast<int>(c.kind) * 10 + static_cast<int>(c.typedShare * 10));
    const UnlinkedLods exact = unlinkedLods(frequencies(map), err, c.typedShare);
    const std::array<LodSpread, 4> drawn = lodSpreads(drawPairs(map, c.kind, pairs, err, 7, c.typedShare));
    const std::vector<std::size_t> ratios =
        c.related < 0 ? std::vector<std::size_t>{0, 1, 2, 3} : std::vector<std::size_t>{static_cast<std::size_t>(c.related)};
    for (std::size_t r : ratios) {
      SCOPED_TRACE(r);
      const LodSpread want = c.related < 0 ? exact.ifUnrelated[r] : exact.ifRelated[r];
      EXPECT_NEAR(drawn[r].mean, want.mean, 4 * want.sd / std::sqrt(pairs));
      EXPECT_NEAR(drawn[r].sd, want.sd, 0.15 * want.sd);
    }
  }
}

// Linked markers carry less: the chains' LOD of an unrelated pair lies far
// closer to 0 than the sum as if unlinked; a full sib's stays above 0.
TEST(DrawnPairs, SibChainsOnLinkedMarkersLieFarCloserToZero) {
  const double err = 0.02;
  const MarkerMap map = mapOf(300, 0.001);
  const UnlinkedLods unlinked = unlinkedLods(frequencies(map), err);
  const std::array<LodSpread, 4> unrelated = lodSpreads(drawPairs(map, DrawnPair::kUnrelated, 200, err, 3));
  const std::array<LodSpread, 4> fullSibs = lodSpreads(drawPairs(map, DrawnPair::kFullSibs, 200, err, 4));
  EXPECT_LT(unrelated[2].mean, 0);
  EXPECT_LT(-unrelated[2].mean * 5, -unlinked.ifUnrelated[2].mean);
  EXPECT_LT(-unrelated[3].mean * 5, -unlinked.ifUnrelated[3].mean);
  EXPECT_GT(fullSibs[2].mean, 0);
  // The unlinked ratios do not see the map.
  EXPECT_NEAR(unrelated[1].mean, unlinked.ifUnrelated[1].mean, 4 * unlinked.ifUnrelated[1].sd / std::sqrt(200));
}

}  // namespace
}  // namespace pedtally
