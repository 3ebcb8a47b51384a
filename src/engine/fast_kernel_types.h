// The lanes, chains and tiles of the fast kernel: the types that every path
// shares (the portable steps, AVX2 in fast_kernel_avx2.h, AVX-512 in
// fast_kernel_avx512.h), and the moves of a tiled batch's held sums.
#pragma once

#include <cstdint>

#include "engine/exact_kernel.h"

namespace pedtally {

constexpr int kChainLanes = 8;
constexpr int kSnpBlockMarkers = 128;  // markers of one call at most

// The chain values of a batch of lanes, and the powers of two taken out.
struct LaneChains {
  alignas(64) double f0[kChainLanes], f1[kChainLanes], f2[kChainLanes], h0[kChainLanes],
      h1[kChainLanes];
  alignas(64) double fScale[kChainLanes], hScale[kChainLanes];
  // While a batch runs through tiles: the exact sums and counts of its
  // lanes, held here from tile to tile and block to block (snpTileSums,
  // snpTileSumsOut).
  alignas(64) double sum2[kChainLanes], sum1[kChainLanes];
  std::uint64_t counts[kChainLanes];
};

// Counts packed in 16-bit fields, as the tables hold them: n_typed in bits
// 0-15, the IBS classes in bits 16-31, 32-47 and 48-63; added to a tally.
inline void addPackedCounts(PairTally& t, std::uint64_t c) {
  t.n_typed += static_cast<int>(c & 0xffff);
  t.ibs[0] += static_cast<int>((c >> 16) & 0xffff);
  t.ibs[1] += static_cast<int>((c >> 32) & 0xffff);
  t.ibs[2] += static_cast<int>((c >> 48) & 0xffff);
}

// What the vector path needs of one two-allele marker.
struct SnpMarker {
  // By the class of the first member, entries by the class of the second.
  // `counts` adds 1 to n_typed (bits 0-15) and to the IBS class (bits 16-31,
  // 32-47, 48-63).
  struct Row {
    alignas(32) double e1[4];
    double e2[4], d1[4], d2[4];
    std::uint64_t counts[4];
  };
  Row rows[5];
  std::uint8_t typedClasses;  // the first rows, of typed genotypes; the others are the identity
  // Twice the class of each code (codes of missing genotypes: class 3, or 4
  // where four typed genotypes occur and missing lanes are masked).
  alignas(16) std::uint8_t classOf[16];
  bool fiveClasses;
};

// Transition weights of the interval ending at a marker, four times each,
// for the chain steps of the vector path. The full-sib steps are divided by
// stay² and the half-sib steps by stay, which saves a multiplication per
// term; the factors taken out go back in through the block's `shift`.
// flip²/stay², 2·flip/stay, flip/stay, (stay² + flip²)/stay², flip/stay.
//
// The AVX-512 tiles hold the full-sib IBD-1 value scaled by the next
// interval's 2·flip/stay and the half-sib one by its flip/stay, so that the
// IBD-0 and IBD-2 updates take them without a product (fast_kernel_avx512.h);
// for them, `scaledC2` is flip/stay · 2·flip/stay, `scaledRatio` the next
// interval's scale over this one's (at a chromosome's first marker: the next
// one's; after its last the scale is 1) and `scaledOut` 1 over the next one's.
struct ChainWeights {
  enum { kFF, kSF2, kSF, kKeep1, kF, kCount };
  alignas(32) double w[kCount][4];
  double scaledC2, scaledRatio, scaledOut;
};

constexpr int kTileMarkers = 32;  // markers of one tile

// A batch whose eight lanes share their first member takes its entries from
// a tile: for each marker, the entries of its eight second members by each
// genotype code of the first member, picked once for all the batches with
// these second members. A two-allele marker's typed codes are 0 to 3 and its
// missing ones 4 to 8, which read the identity: the last row of the tile's
// first marker, for every marker of the tile (the last rows of the others
// stay unused); so a first member's rows follow from its codes alone.
struct SnpTileRow {
  alignas(64) double e1[kChainLanes];
  double e2[kChainLanes], d1[kChainLanes], d2[kChainLanes];
  std::uint64_t counts[kChainLanes];
};
constexpr int kTileMissingRow = 4;
struct SnpTile {
  SnpTileRow rows[kTileMarkers][kTileMissingRow + 1];
};

// The sums of a tiled batch held in its chains: taken in from its tallies
// before its first tile, and out before anything else adds to them.
void snpTileSums(LaneChains& chains, const PairTally* out);
void snpTileSumsOut(const LaneChains& chains, PairTally* out);
// Adds shift[0] to the full-sib scales and shift[1] to the half-sib scales.
inline void addChainShift(LaneChains& chains, const double shift[2]) {
  for (int l = 0; l < kChainLanes; ++l) {
    chains.fScale[l] += shift[0];
    chains.hScale[l] += shift[1];
  }
}

}  // namespace pedtally
