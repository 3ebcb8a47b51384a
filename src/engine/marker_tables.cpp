/*
 * Finds which typed genotype codes occur at each marker, lays out one square table per eligible
 * marker inside two shared arrays, and fills them with log-ratios and IBS classes. build fixes the
 * layout and ends by calling refill, which can run again alone for new frequencies because it
 * reads that layout without changing it. Threads take ranges of markers and need no locks, since
 * the slots and entries of different markers do not overlap.
 */
#include "engine/marker_tables.h"

#include "engine/parallel_for.h"
#include "model/likelihood.h"

namespace pedtally {

void MarkerTables::build(const MarkerMap& map, const GenotypeStore& store,
                         double doubledErrorRate, int threads) {
  doubledErrorRate_ = doubledErrorRate;
  const std::size_t total = static_cast<std::size_t>(store.nMarkersTotal());
  entryStart_.assign(total, -1);
  stay_.assign(total, 0);
  flip_.assign(total, 0);
  freq_.assign(total, {});

  // The typed codes that occur at each marker: individual by individual over
  // ranges of markers, so that each reads its codes in order.
  slotStart_.assign(total, 0);
  side_.assign(total, 0);
  std::size_t slots = 0;
  for (std::size_t g = 0; g < total; ++g) {
    const MarkerCoding& k = store.coding(static_cast<int>(g));
    slotStart_[g] = slots;
    // Markers of width 8 get no slots; their side stays 0, so the layout loop below gives them no
    // table.
    if (k.width != 8) slots += k.typedCodes;
  }
  slots_.assign(slots, kAbsent);
  const int individuals = static_cast<int>(store.indId.size());
  parallelFor(total, threads, [&](std::size_t begin, std::size_t end) {
    for (int x = 0; x < individuals; ++x) {
      for (std::size_t g = begin; g < end; ++g) {
        const MarkerCoding& k = store.coding(static_cast<int>(g));
        if (k.width == 8) continue;
        const std::uint32_t c = store.code(x, static_cast<int>(g));
        // The 0 only marks the code as seen; positions are given once all individuals are read.
        if (c < k.typedCodes) slots_[slotStart_[g] + c] = 0;
      }
    }
    for (std::size_t g = begin; g < end; ++g) {
      const MarkerCoding& k = store.coding(static_cast<int>(g));
      if (k.width == 8) continue;
      std::uint16_t* slot = slots_.data() + slotStart_[g];
      std::uint32_t n = 0;
      for (std::uint32_t c = 0; c < k.typedCodes; ++c) n += slot[c] != kAbsent;
      // Codes seen become consecutive positions in code order: if only 1 and 4 occur, their slots
      // become 0 and 1. Above kMaxSide the marks all stay 0, so those slots cannot serve as
      // indices.
      if (n <= kMaxSide) {
        std::uint16_t next = 0;
        for (std::uint32_t c = 0; c < k.typedCodes; ++c) {
          if (slot[c] != kAbsent) slot[c] = next++;
        }
      }
      side_[g] = n;
    }
  });

  // Which markers get a table, and where it starts.
  std::size_t entries = 0;
  for (std::size_t g = 0; g < total; ++g) {
    const std::size_t n = side_[g];
    if (n == 0 || n > kMaxSide) continue;
    const std::size_t size = n * n;
    // An entry costs a PairEntry plus one IBS byte. A marker that would pass the budget is skipped
    // without ending the loop, so a later, smaller table can still fit.
    if ((entries + size) * (sizeof(PairEntry) + 1) > kTableBudget) continue;
    entryStart_[g] = static_cast<long long>(entries);
    entries += size;
  }
  entries_.assign(entries, {});
  ibs_.assign(entries, 0);
  refill(map, store, doubledErrorRate, threads);
}

void MarkerTables::refill(const MarkerMap& map, const GenotypeStore& store, double doubledErrorRate,
                          int threads) {
  doubledErrorRate_ = doubledErrorRate;
  const std::size_t total = static_cast<std::size_t>(store.nMarkersTotal());
  std::size_t g = 0;
  for (int c = 0; c < map.nChrom; ++c) {
    for (int m = 0; m < map.nMarkers[c]; ++m, ++g) {
      // freq_ holds views, not copies, so the frequencies must outlive these tables' use of them.
      freq_[g] = map.alleleFreq[c][m];
      if (m > 0) intervalWeights(map.recFrac[c][m - 1], stay_[g], flip_[g]);
    }
  }
  parallelFor(total, threads, [&](std::size_t begin, std::size_t end) {
    std::vector<std::uint32_t> present;
    for (std::size_t h = begin; h < end; ++h) {
      if (entryStart_[h] < 0) continue;
      const MarkerCoding& k = store.coding(static_cast<int>(h));
      const int n = k.nAlleles;
      // Inverts the slots: position back to code.
      present.assign(side_[h], 0);
      for (std::uint32_t c = 0; c < k.typedCodes; ++c) {
        const std::uint16_t slot = slots_[slotStart_[h] + c];
        if (slot != kAbsent) present[slot] = c;
      }
      const std::size_t side = side_[h];
      PairEntry* e = entries_.data() + entryStart_[h];
      std::uint8_t* cls = ibs_.data() + entryStart_[h];
      for (std::size_t i = 0; i < side; ++i) {
        // A code packs two alleles numbered from 1: with n = 3, code 5 gives 5 / 3 + 1 = 2 and 5 %
        // 3 + 1 = 3.
        const int a1 = static_cast<int>(present[i]) / n + 1, b1 = static_cast<int>(present[i]) % n + 1;
        for (std::size_t j = 0; j < side; ++j) {
          const int a2 = static_cast<int>(present[j]) / n + 1, b2 = static_cast<int>(present[j]) % n + 1;
          double lnP0, lnP1, lnP2;
          calcPrX(a1, b1, a2, b2, freq_[h], lnP0, lnP1, lnP2, doubledErrorRate);
          e[i * side + j] = {lnP1 - lnP0, lnP2 - lnP0};
          cls[i * side + j] = static_cast<std::uint8_t>(ibsClass(a1, b1, a2, b2));
        }
      }
    }
  });
}

}  // namespace pedtally
