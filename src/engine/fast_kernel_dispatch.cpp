#include "engine/fast_kernel_dispatch.h"

#include "engine/fast_kernel_avx512.h"

namespace pedtally {

VectorPath widestVectorPath() {
  static const VectorPath widest = __builtin_cpu_supports("avx512f") ? VectorPath::kAvx512
                                   : __builtin_cpu_supports("avx2")  ? VectorPath::kAvx2
                                                                     : VectorPath::kPortable;
  return widest;
}

const char* vectorPathName(VectorPath path) {
  switch (path) {
    case VectorPath::kAvx2:
      return "avx2";
    case VectorPath::kAvx512:
      return "avx512";
    case VectorPath::kPortable:
      break;
  }
  return "portable";
}

namespace {

void avx2TileSteps(const ChainWeights* weights, const SnpTileRow* rows,
                   const std::uint32_t* const* at, int batches, int count, bool startsChromosome,
                   const std::uint8_t* rescaleAfter, const double* shift,
                   LaneChains* const* chains) {
  for (int n = 0; n < batches; ++n) {
    snpTileBlock(weights, rows, at[n], count, startsChromosome, rescaleAfter, shift, *chains[n]);
  }
}

}  // namespace

static_assert(kAvx512TileBatches <= kMaxTileBatches);

TileSteps tileStepsFor(VectorPath path) {
  if (path == VectorPath::kAvx512) {
    return {kAvx512TileBatches, snpTileBlocksAvx512, snpPrepareTileAvx512};
  }
  return {1, avx2TileSteps, snpPrepareTile};
}

}  // namespace pedtally
