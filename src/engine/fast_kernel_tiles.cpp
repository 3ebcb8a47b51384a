// The fast kernel's fourth stage: the shares of batches through tiles, a
// tile's entries picked once for all the batches of a share.
#include <algorithm>
#include <cstdint>

#include "engine/fast_kernel.h"
#include "engine/fast_kernel_avx2.h"
#include "engine/fast_kernel_internal.h"

namespace pedtally {

using namespace kernel_internal;

void snpTileSums(LaneChains& chains, const PairTally* out) {
  for (int l = 0; l < kChainLanes; ++l) {
    chains.sum2[l] = out[l].llr[0];
    chains.sum1[l] = out[l].llr[1];
    chains.counts[l] = 0;
  }
}

void snpTileSumsOut(const LaneChains& chains, PairTally* out) {
  for (int l = 0; l < kChainLanes; ++l) {
    out[l].llr[0] = chains.sum2[l];
    out[l].llr[1] = chains.sum1[l];
    addPackedCounts(out[l], chains.counts[l]);
  }
}

void FastKernel::shareBlocks(int g0, int g1, bool startsChromosome, Scratch& s) const {
  const int* members = s.order;
  const bool twoAllele = built_.snpEnd[static_cast<std::size_t>(g0)] >= g1;
  if (!twoAllele && built_.tableTileEnd[static_cast<std::size_t>(g0)] < g1) {
    for (int i = 0; i < s.shareStart[s.shares]; ++i) {
      releaseSums(members[i], s);
      batchBlock(members[i], g0, g1, startsChromosome, s);
    }
    return;
  }
  // The chains hold the sums from block to block, as long as the 16-bit
  // fields of the counts cannot overflow.
  for (int i = 0; i < s.shareStart[s.shares]; ++i) {
    const int b = members[i];
    if (s.held[b] >= 0 && s.held[b] + (g1 - g0) > 0xffff) releaseSums(b, s);
    if (s.held[b] < 0) {
      snpTileSums(s.chains[b], s.batchTally[b]);
      s.held[b] = 0;
    }
    s.held[b] += g1 - g0;
  }
  // Two-allele tiles share by share through the block, so that a share's
  // chains stay in cache from tile to tile; tiles from the marker tables
  // tile by tile through the shares, so that the rows of the tables that
  // the first members read stay in cache from share to share, and each
  // first member's rows are assigned once a tile.
  // The block's shift goes in with its last tile.
  const double* shift = built_.snpShift.data() + 2 * static_cast<std::size_t>(g0);
  const auto tile = [&](int k, int t0, const std::uint32_t* firstsAt, std::size_t stride) {
    const int t1 = std::min(g1, t0 + kTileMarkers);
    shareTile(k, t0, t1, startsChromosome && t0 == g0, t1 == g1 ? shift : nullptr, twoAllele,
              firstsAt, stride, s);
  };
  if (twoAllele) {
    // Every first member has a batch in many shares of the pass: its rows'
    // offsets are worked out once a tile, before the shares, where the
    // offsets of all the first members for the block fit the scratch.
    const int tiles = (g1 - g0 + kTileMarkers - 1) / kTileMarkers;
    const std::size_t stride = static_cast<std::size_t>(tiles) * kTileMarkers;
    const int firsts = s.shares > 0 ? s.shareFirsts[s.shareOrder[s.shares - 1]] : 0;
    const bool once = static_cast<std::size_t>(firsts) * stride <= s.tableTileAtRoom;
    if (once) {
      const std::uint32_t blockOffset = built_.info[static_cast<std::size_t>(g0)].offset;
      constexpr int kAhead = 4;  // first members whose codes are fetched ahead
      for (int f = 0; f < firsts; ++f) {
        if (f + kAhead < firsts) {
          const char* ahead =
              reinterpret_cast<const char*>(built_.store->codesOf(s.firsts[f + kAhead]) + blockOffset);
          for (int o = 0; o < g1 - g0; o += 64) __builtin_prefetch(ahead + o);
        }
        const std::uint8_t* codes = built_.store->codesOf(s.firsts[f]);
        std::uint32_t* at = s.tableTileAt + static_cast<std::size_t>(f) * stride;
        for (int t0 = g0; t0 < g1; t0 += kTileMarkers, at += kTileMarkers) {
          snpTileRowOffsetsAvx2(codes + built_.info[static_cast<std::size_t>(t0)].offset,
                            std::min(g1, t0 + kTileMarkers) - t0, at);
        }
      }
    }
    for (int k = 0; k < s.shares; ++k) {
      for (int t = 0; t < tiles; ++t) {
        tile(k, g0 + t * kTileMarkers, once ? s.tableTileAt + t * kTileMarkers : nullptr, stride);
      }
    }
    return;
  }
  for (int t0 = g0; t0 < g1; t0 += kTileMarkers) {
    const int t1 = std::min(g1, t0 + kTileMarkers);
    int assigned = 0;
    for (int n = 0; n < s.shares; ++n) {
      const int k = s.shareOrder[n];
      if (s.shareFirsts[k] > assigned) {
        assignTableRows(t0, t1, assigned, s.shareFirsts[k], s);
        assigned = s.shareFirsts[k];
      }
      tile(k, t0, s.tableTileAt, kTileMarkers);
    }
  }
}

void FastKernel::shareTile(int k, int t0, int t1, bool startsChromosome, const double* shift,
                           bool twoAllele, const std::uint32_t* firstsAt, std::size_t stride,
                           Scratch& s) const {
  const int* members = s.order;
  const int i0 = s.shareStart[k], i1 = s.shareStart[k + 1];
  const int* ly = s.laneY + members[i0] * L;
  const std::uint32_t offset = built_.info[static_cast<std::size_t>(t0)].offset;
  if (twoAllele) {
    const std::uint8_t* yCodes[L];
    for (int l = 0; l < L; ++l) yCodes[l] = built_.store->codesOf(ly[l]) + offset;
    built_.tileSteps.prepare(built_.snp.data() + built_.snpIndex[static_cast<std::size_t>(t0)], t1 - t0, yCodes,
                       s.tile);
  } else {
    fillTableTile(t0, t1, ly, s);
  }
  const ChainWeights* weights = built_.chainWeights.data() + t0;
  const std::uint8_t* rescaleAfter = built_.rescaleAfter.data() + t0;
  const SnpTileRow* rows = twoAllele ? s.tile.rows[0] : s.tableTile;
  const int group = built_.tileSteps.batches;
  std::uint32_t offsets[kMaxTileBatches][kTileMarkers];
  for (int i = i0; i < i1; i += group) {
    const int n = std::min(group, i1 - i);
    // A share's chains outgrow the caches from one tile to the next:
    // fetch the next batches', and their first members' codes, while these
    // run.
    for (int j = i + n; j < std::min(i1, i + n + group); ++j) {
      const char* c = reinterpret_cast<const char*>(&s.chains[members[j]]);
      for (std::size_t o = 0; o < sizeof(Chains); o += 64) __builtin_prefetch(c + o);
      if (!firstsAt) __builtin_prefetch(built_.store->codesOf(s.orderFirst[j]) + offset);
    }
    const std::uint32_t* at[kMaxTileBatches];
    Chains* chains[kMaxTileBatches];
    for (int j = 0; j < n; ++j) {
      chains[j] = &s.chains[members[i + j]];
      if (firstsAt) {
        at[j] = firstsAt + static_cast<std::size_t>(s.firstOf[members[i + j]]) * stride;
      } else {
        snpTileRowOffsetsAvx2(built_.store->codesOf(s.orderFirst[i + j]) + offset, t1 - t0, offsets[j]);
        at[j] = offsets[j];
      }
    }
    built_.tileSteps.run(weights, rows, at, n, t1 - t0, startsChromosome, rescaleAfter, shift, chains);
  }
}

void FastKernel::assignTableRows(int t0, int t1, int f0, int f1, Scratch& s) const {
  const int count = t1 - t0;
  if (f0 == 0) {
    for (int j = 0; j < count; ++j) {
      const MarkerInfo& k = built_.info[static_cast<std::size_t>(t0 + j)];
      std::fill(s.tableTileRowOf[j], s.tableTileRowOf[j] + k.side, std::uint16_t{0});
      s.tableTileRows[j] = 1;  // row 0: the identity, for first members missing there
    }
  }
  // A row for each genotype among the first members at each marker (first
  // member by first member, each one's codes in a row).
  for (int f = f0; f < f1; ++f) {
    const std::uint8_t* codes = built_.store->codesOf(s.firsts[f]);
    std::uint32_t* at = s.tableTileAt + static_cast<std::size_t>(f) * kTileMarkers;
    for (int j = 0; j < count; ++j) {
      const MarkerInfo& k = built_.info[static_cast<std::size_t>(t0 + j)];
      const std::uint32_t c = GenotypeStore::codeIn(codes, built_.store->coding(t0 + j));
      std::uint32_t r = 0;
      if (c < k.typedCodes) {
        const std::uint16_t slot = k.slots[c];
        r = s.tableTileRowOf[j][slot];
        if (r == 0) {
          r = s.tableTileRows[j]++;
          s.tableTileRowOf[j][slot] = static_cast<std::uint16_t>(r);
          s.tableTileSlot[j][r] = slot;
        }
      }
      at[j] = static_cast<std::uint32_t>((static_cast<std::size_t>(j) * kTableTileRows + r) *
                                         sizeof(SnpTileRow));
    }
  }
}

void FastKernel::fillTableTile(int t0, int t1, const int* ly, Scratch& s) const {
  // A missing second member reads the identity at every row: its lane's
  // step through the rows is then 0.
  static constexpr std::uint8_t kNoClass = 3;
  static constexpr std::uint64_t kCounts[kNoClass + 1] = {classCounts(0), classCounts(1),
                                                          classCounts(2), 0};
  for (int j = 0; j < t1 - t0; ++j) {
    const MarkerInfo& k = built_.info[static_cast<std::size_t>(t0 + j)];
    SnpTileRow* rows = s.tableTile + static_cast<std::size_t>(j) * kTableTileRows;
    for (int l = 0; l < L; ++l) putEntry(rows[0], l, kMissingEntry, 0);
    // Lane l's entry at row r: column[l][slot of r · step[l]].
    const Entry* column[L];
    const std::uint8_t* classes[L];
    std::size_t step[L];
    for (int l = 0; l < L; ++l) {
      const std::uint32_t c =
          GenotypeStore::codeIn(built_.store->codesOf(ly[l]), built_.store->coding(t0 + j));
      const bool typed = c < k.typedCodes;
      column[l] = typed ? k.entries + k.slots[c] : &kMissingEntry;
      classes[l] = typed ? k.ibs + k.slots[c] : &kNoClass;
      step[l] = typed ? k.side : 0;
    }
    // The entries, from the columns: a cache line each, most of the time
    // of a tile; fetched some rows ahead.
    constexpr std::uint32_t kAhead = 4;
    const std::uint16_t* slotOf = s.tableTileSlot[j];
    const std::uint32_t rowCount = s.tableTileRows[j];
    for (std::uint32_t r = 1; r < rowCount; ++r) {
      if (r + kAhead < rowCount) {
        const std::size_t ahead = slotOf[r + kAhead];
        for (int l = 0; l < L; ++l) __builtin_prefetch(column[l] + ahead * step[l]);
      }
      const std::size_t slot = slotOf[r];
      SnpTileRow& row = rows[r];
      for (int l = 0; l < L; ++l) {
        putEntry(row, l, column[l][slot * step[l]], kCounts[classes[l][slot * step[l]]]);
      }
    }
  }
}

void FastKernel::releaseSums(int b, Scratch& s) const {
  if (s.held[b] < 0) return;
  snpTileSumsOut(s.chains[b], s.batchTally[b]);
  s.held[b] = -1;
}

}  // namespace pedtally
