// The vector path of the fast kernel for two-allele markers (AVX2).
//
// Eight lanes of pairs in two groups of four, each group sharing its first
// member, as the all-pairs walk gives them. At a two-allele marker at most
// three typed genotypes occur when heterozygotes are written one way round,
// so with "missing" a genotype falls into one of four classes; with both
// orders there are four typed classes and "missing" is masked. The first
// member's class picks a row of the marker's table, and the four second
// members' classes pick their entries from it by one register permute per
// value: the emission weights, the exact log-ratios and the IBS counts of a
// group of four pairs come from a handful of instructions, without the
// per-lane loads of the general gather. The codes of eight markers of the
// eight second members are loaded eight bytes at a time and transposed in
// registers, so the genotype store keeps its layout.
//
// Batches whose eight lanes share their first member and whose eight second
// members recur in other batches of the call (the all-pairs walk ends the
// runs of many first members on the same second members) take a tile
// instead: the entries of those eight second members by every genotype
// code of the first member, picked once for the whole share
// (snpPrepareTile), so that each batch reads the row of its first member's
// code with plain loads (snpTileBlock). The chain steps and the order of
// the sums are the same, so a tiled batch gives the bits of the same batch
// run through snpBlock. snpTileBlock also runs the tiles of markers with
// more alleles, which the fast kernel picks from the marker tables.
//
// The chain steps are those of the general path with the full-sib
// transitions divided by stay² and the half-sib ones by stay (the factors go
// back in through the scales): the result differs from the general path's
// in the last bits, well within the margin of the fallback decision, while
// the IBS counts and the MZ-twin and parent/offspring sums are added marker
// by marker in the same order as everywhere else and stay exact.
//
// Where its time goes and what was measured no faster: docs/fast-kernel.md.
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

// The steps of a block of `count` (at most kSnpBlockMarkers) consecutive two-allele markers for one
// batch: xCodes[k] points at the codes of group k's first member at the
// block's first marker, yCodes[l] at lane l's second member's. Adds the
// block's counts and exact sums to out[l] and moves the chains on; starts
// them at the block's first marker when it begins a chromosome, and
// rescales after each marker flagged in rescaleAfter; adds shift[0] to the
// full-sib scales and shift[1] to the half-sib scales (the base-2 logs of
// the factors the steps leave out: stay² and stay of each stepped marker).
void snpBlock(const SnpMarker* markers, const ChainWeights* weights, int count,
              bool startsChromosome, const std::uint8_t* rescaleAfter, const double shift[2],
              const std::uint8_t* const xCodes[2],
              const std::uint8_t* const yCodes[kChainLanes], LaneChains& chains,
              PairTally* out);

// The tile of `count` (at most kTileMarkers) consecutive two-allele markers
// for the eight second members whose codes at the first of them yCodes[l]
// points at.
void snpPrepareTile(const SnpMarker* markers, int count,
                    const std::uint8_t* const yCodes[kChainLanes], SnpTile& tile);

// As snpBlock, for a batch whose lanes all have one first member, with its
// entries at marker m in the tile row at byte offset at[m] from `rows`, the
// sums in the chains and the shift only where given (a block's last tile):
// the caller takes the sums in (snpTileSums) before the batch's first tile
// and out (snpTileSumsOut) before anything else adds to its tallies.
void snpTileBlock(const ChainWeights* weights, const SnpTileRow* rows, const std::uint32_t* at,
                  int count, bool startsChromosome, const std::uint8_t* rescaleAfter,
                  const double* shift, LaneChains& chains);
// The byte offsets from tile.rows[0] of the rows that a first member with
// codes xCodes reads at `count` consecutive two-allele markers of a tile.
void snpTileRowOffsets(const std::uint8_t* xCodes, int count, std::uint32_t* at);
void snpTileSums(LaneChains& chains, const PairTally* out);
// Adds shift[0] to the full-sib scales and shift[1] to the half-sib scales.
inline void addChainShift(LaneChains& chains, const double shift[2]) {
  for (int l = 0; l < kChainLanes; ++l) {
    chains.fScale[l] += shift[0];
    chains.hScale[l] += shift[1];
  }
}
void snpTileSumsOut(const LaneChains& chains, PairTally* out);

}  // namespace pedtally
