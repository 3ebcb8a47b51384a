/*
 * Turns the processor's features, or a path the caller names, into the functions that run the fast
 * kernel's vector steps. widestVectorPath and blockSteps read cpuFeatures themselves, while
 * tileStepsFor takes its argument as given, so the path passed to it must be one the processor
 * runs. Nothing is stored here between calls.
 */
#include "engine/fast_kernel_dispatch.h"

#include "platform/cpu_features.h"
#include "engine/fast_kernel_avx2.h"
#include "engine/fast_kernel_avx512.h"
#include "engine/fast_kernel_internal.h"

namespace pedtally {

VectorPath widestVectorPath() {
  const CpuFeatures& cpu = cpuFeatures();
  return cpu.avx512f ? VectorPath::kAvx512 : cpu.avx2 ? VectorPath::kAvx2 : VectorPath::kPortable;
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

void tileStepsAvx2(const ChainWeights* weights, const SnpTileRow* rows,
                   const std::uint32_t* const* at, int batches, int count, bool startsChromosome,
                   const std::uint8_t* rescaleAfter, const double* shift,
                   LaneChains* const* chains) {
  for (int n = 0; n < batches; ++n) {
    snpTileBlockAvx2(weights, rows, at[n], count, startsChromosome, rescaleAfter, shift, *chains[n]);
  }
}

}  // namespace

static_assert(kAvx512TileBatches <= kMaxTileBatches);

TileSteps tileStepsFor(VectorPath path) {
  if (path == VectorPath::kAvx512) {
    return {kAvx512TileBatches, snpTileBlocksAvx512, snpPrepareTileAvx512};
  }
  // kPortable would also end here and get AVX2 functions, so a caller must rule it out first.
  return {1, tileStepsAvx2, snpPrepareTileAvx2};
}

BlockSteps blockSteps() {
  return cpuFeatures().avx2 ? kernel_internal::runBlockAvx2 : kernel_internal::runBlockPortable;
}

}  // namespace pedtally
