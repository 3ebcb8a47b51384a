// The chain steps of tiled batches with AVX-512: a batch's eight lanes in
// one register of eight doubles instead of two groups of four.
//
// The rescale schedule and the order of the exact sums and counts are those
// of snpTileBlockAvx2 (fast_kernel_avx2.h), so the counts and the MZ-twin and
// parent/offspring sums come out to the bit. The chain steps are not: they
// hold the IBD-1 values scaled by the next interval's weight and fuse
// products with sums (ChainWeights::scaledC2 and the comment of the step),
// so the sib ratios differ from the AVX2 path's in the last bits, well
// within the margin of the fallback decision, as the AVX2 path's differ
// from the exact path's. With 32 registers, several batches of a share fit
// side by side in one loop without spilling, so that the steps of one fill
// the latency of the steps of the others.
//
// Which path runs is chosen in one place: fast_kernel_dispatch.h.
#pragma once

#include <cstdint>

#include "engine/fast_kernel_types.h"

namespace pedtally {

// Batches that snpTileBlocksAvx512 runs side by side.
constexpr int kAvx512TileBatches = 2;

// As snpTileBlockAvx2 with rows by byte offset: batch n of `batches` (1 up to
// kAvx512TileBatches) reads its rows at at[n][m] and moves chains[n] on.
void snpTileBlocksAvx512(const ChainWeights* weights, const SnpTileRow* rows,
                         const std::uint32_t* const* at, int batches, int count,
                         bool startsChromosome, const std::uint8_t* rescaleAfter,
                         const double* shift, LaneChains* const* chains);

// As snpPrepareTileAvx2: eight lanes' entries a store, by a permute of a row's
// four.
void snpPrepareTileAvx512(const SnpMarker* markers, int count,
                          const std::uint8_t* const yCodes[kChainLanes], SnpTile& tile);

}  // namespace pedtally
