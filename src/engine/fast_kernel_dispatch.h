// Which instruction set runs the fast kernel's vector steps: the one place
// that asks the processor and picks the functions of a path.
//
// - portable: no vector path; the compiler's vectorization of the general
//   steps (fast_kernel_gather.cpp, built for AVX2 too: blockSteps);
// - AVX2: two-allele batches through snpBlockAvx2 and the tiles through
//   snpTileBlockAvx2 (fast_kernel_avx2.h);
// - AVX-512: as AVX2, with the tiles' chain steps eight lanes a register
//   and several batches side by side (fast_kernel_avx512.h).
// The AVX-512 tiles' sib ratios differ from the AVX2 path's in the last
// bits, within the margin of the fallback decision (their counts and exact
// sums do not), so the choice changes no printed byte, only the speed.
#pragma once

#include <cstdint>

#include "engine/fast_kernel_types.h"

namespace pedtally {

enum class VectorPath { kPortable, kAvx2, kAvx512 };

// The widest path this processor runs.
VectorPath widestVectorPath();
const char* vectorPathName(VectorPath path);

// The tiles of a path other than the portable one: their two-allele rows
// picked, and their chain steps, up to
// `batches` batches of a share a call, batch n reading its rows at at[n][m]
// and moving chains[n] on (as snpTileBlockAvx2 for each).
constexpr int kMaxTileBatches = 4;
struct TileSteps {
  int batches;
  void (*run)(const ChainWeights* weights, const SnpTileRow* rows, const std::uint32_t* const* at,
              int batches, int count, bool startsChromosome, const std::uint8_t* rescaleAfter,
              const double* shift, LaneChains* const* chains);
  // snpPrepareTileAvx2 or its equal.
  void (*prepare)(const SnpMarker* markers, int count,
                  const std::uint8_t* const yCodes[kChainLanes], SnpTile& tile);
};
TileSteps tileStepsFor(VectorPath path);

// The general chain steps of a gathered block (runBlockAvx2 or
// runBlockPortable: the same operations in the same order, so the same
// bits), for the widest of the two the processor runs.
using BlockSteps = void (*)(int count, bool startsChromosome, const double* stay,
                            const double* flip, const std::uint8_t* rescaleAfter,
                            const double (*e1)[kChainLanes], const double (*e2)[kChainLanes],
                            LaneChains& chains);
BlockSteps blockSteps();

}  // namespace pedtally
