/*
 * Precomputes, for each marker small enough, the log-likelihood differences and IBS class of every
 * ordered pair of its genotype codes. A serial pass chooses the markers and lays their tables end
 * to end in shared arrays; frequencies and interval weights follow, and threads then fill the
 * entries from those frequencies.
 */
#include "marker_tables.h"

#include "parallel_for.h"
#include "pedtally_util.h"

namespace pedtally {

void MarkerTables::build(const MarkerMap& map, const GenotypeStore& store, double err,
                         int threads) {
  err_ = err;
  const std::size_t total = static_cast<std::size_t>(store.nMarkersTotal());
  entryStart_.assign(total, -1);
  stay_.assign(total, 0);
  flip_.assign(total, 0);
  freq_.assign(total, {});

  // Which markers get a table, and where it starts.
  std::size_t entries = 0;
  for (std::size_t g = 0; g < total; ++g) {
    const MarkerCoding& k = store.coding(static_cast<int>(g));
    if (k.width == 8 || k.nAlleles < 1 || k.nAlleles > kMaxTableAlleles) continue;
    const std::size_t size = std::size_t{k.typedCodes} * k.typedCodes;
    // Skips this marker only, since a later, smaller table may still fit.
    if ((entries + size) * (sizeof(PairEntry) + 1) > kTableBudget) continue;
    entryStart_[g] = static_cast<long long>(entries);
    entries += size;
  }
  entries_.assign(entries, {});
  ibs_.assign(entries, 0);

  std::size_t g = 0;
  for (int c = 0; c < map.nChrom; ++c) {
    for (int m = 0; m < map.nMarkers[c]; ++m, ++g) {
      freq_[g] = map.alleleFreq[c][m];
      // A chromosome's first marker has no interval before it, so its weights stay 0.
      if (m > 0) intervalWeights(map.recFrac[c][m - 1], stay_[g], flip_[g]);
    }
  }
  // Needs no lock: each marker's entries are a separate slice.
  parallelFor(total, threads, [&](std::size_t begin, std::size_t end) {
    for (std::size_t h = begin; h < end; ++h) {
      if (entryStart_[h] < 0) continue;
      const int n = store.coding(static_cast<int>(h)).nAlleles;
      PairEntry* e = entries_.data() + entryStart_[h];
      std::uint8_t* cls = ibs_.data() + entryStart_[h];
      for (int x = 0; x < n * n; ++x) {
        // The second allele runs fastest: with n = 3, x = 5 gives alleles 2 and 3, and y = 2 lands
        // at 5 * 9 + 2 = 47.
        const int a1 = x / n + 1, b1 = x % n + 1;
        for (int y = 0; y < n * n; ++y) {
          const int a2 = y / n + 1, b2 = y % n + 1;
          double lnP0, lnP1, lnP2;
          calcPrX(a1, b1, a2, b2, freq_[h], lnP0, lnP1, lnP2, err);
          e[x * n * n + y] = {lnP1 - lnP0, lnP2 - lnP0};
          cls[x * n * n + y] = static_cast<std::uint8_t>(ibsClass(a1, b1, a2, b2));
        }
      }
    }
  });
}

}  // namespace pedtally
