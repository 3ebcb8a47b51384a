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
