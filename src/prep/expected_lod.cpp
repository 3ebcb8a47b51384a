/*
 * Works out the LODs to expect from the marker map alone. Exact sums over the markers fill all
 * four relationships first; when pairs are to be drawn, simulated spreads then replace those of
 * the full and half sibs.
 */
#include "prep/expected_lod.h"

#include <algorithm>
#include <thread>

#include "model/lod_distribution.h"

namespace pedtally::prep {

namespace {

constexpr std::uint64_t kSeed = 20000824;
// The drawing's threads: the pairs are the same on any number.
constexpr unsigned kMostThreads = 8;

int drawingThreads() {
  // hardware_concurrency may return 0 when the number is not known; the clamp makes that 1.
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads));
}

}  // namespace

ExpectedLods expectedLods(const MarkerMap& map, double err, int drawnPairs) {
  std::vector<const std::vector<double>*> freqs;
  for (const auto& chromosome : map.alleleFreq) {
    // Pointers into `map`, not copies, so the map must outlive this use.
    for (const std::vector<double>& f : chromosome) freqs.push_back(&f);
  }
  const UnlinkedLods sums = unlinkedLods(freqs, err);
  ExpectedLods out;
  out.markers = sums.markers;
  out.skipped = sums.skipped;
  out.drawnPairs = drawnPairs;
  for (std::size_t r = 0; r < 4; ++r) {
    out.relationships[r] = {sums.ifRelated[r].mean, sums.ifRelated[r].sd, sums.ifUnrelated[r].mean,
                            sums.ifUnrelated[r].sd};
  }
  // Without drawn pairs the sib entries keep the sums made marker by marker.
  if (drawnPairs <= 0) return out;
  const std::array<LodSpread, 4> unrelated =
      lodSpreads(drawPairs(map, DrawnPair::kUnrelated, drawnPairs, err, kSeed, 1, drawingThreads()));
  // Each kind has its own seed, so the three draws do not repeat one another's random numbers.
  const std::array<LodSpread, 4> fullSibs =
      lodSpreads(drawPairs(map, DrawnPair::kFullSibs, drawnPairs, err, kSeed + 1, 1, drawingThreads()));
  const std::array<LodSpread, 4> halfSibs =
      lodSpreads(drawPairs(map, DrawnPair::kHalfSibs, drawnPairs, err, kSeed + 2, 1, drawingThreads()));
  // The same unrelated pairs serve both sib lines, each read at its own relationship's index.
  out.relationships[2] = {fullSibs[2].mean, fullSibs[2].sd, unrelated[2].mean, unrelated[2].sd};
  out.relationships[3] = {halfSibs[3].mean, halfSibs[3].sd, unrelated[3].mean, unrelated[3].sd};
  return out;
}

}  // namespace pedtally::prep
