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
// (snpPrepareTileAvx2), so that each batch reads the row of its first member's
// code with plain loads (snpTileBlockAvx2). The chain steps and the order of
// the sums are the same, so a tiled batch gives the bits of the same batch
// run through snpBlockAvx2. snpTileBlockAvx2 also runs the tiles of markers with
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
#include "engine/fast_kernel_types.h"

namespace pedtally {

// The steps of a block of `count` (at most kSnpBlockMarkers) consecutive two-allele markers for one
// batch: xCodes[k] points at the codes of group k's first member at the
// block's first marker, yCodes[l] at lane l's second member's. Adds the
// block's counts and exact sums to out[l] and moves the chains on; starts
// them at the block's first marker when it begins a chromosome, and
// rescales after each marker flagged in rescaleAfter; adds shift[0] to the
// full-sib scales and shift[1] to the half-sib scales (the base-2 logs of
// the factors the steps leave out: stay² and stay of each stepped marker).
void snpBlockAvx2(const SnpMarker* markers, const ChainWeights* weights, int count,
              bool startsChromosome, const std::uint8_t* rescaleAfter, const double shift[2],
              const std::uint8_t* const xCodes[2],
              const std::uint8_t* const yCodes[kChainLanes], LaneChains& chains,
              PairTally* out);

// The tile of `count` (at most kTileMarkers) consecutive two-allele markers
// for the eight second members whose codes at the first of them yCodes[l]
// points at.
void snpPrepareTileAvx2(const SnpMarker* markers, int count,
                    const std::uint8_t* const yCodes[kChainLanes], SnpTile& tile);

// As snpBlockAvx2, for a batch whose lanes all have one first member, with its
// entries at marker m in the tile row at byte offset at[m] from `rows`, the
// sums in the chains and the shift only where given (a block's last tile):
// the caller takes the sums in (snpTileSums) before the batch's first tile
// and out (snpTileSumsOut) before anything else adds to its tallies.
void snpTileBlockAvx2(const ChainWeights* weights, const SnpTileRow* rows, const std::uint32_t* at,
                  int count, bool startsChromosome, const std::uint8_t* rescaleAfter,
                  const double* shift, LaneChains& chains);
// The byte offsets from tile.rows[0] of the rows that a first member with
// codes xCodes reads at `count` consecutive two-allele markers of a tile.
void snpTileRowOffsetsAvx2(const std::uint8_t* xCodes, int count, std::uint32_t* at);

}  // namespace pedtally
