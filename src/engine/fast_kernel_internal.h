// What the units of the fast kernel share and nothing else sees: the helpers
// of its stages (fast_kernel_tables.cpp, fast_kernel_gather.cpp,
// fast_kernel_lanes.cpp, fast_kernel_tiles.cpp, fast_kernel_call.cpp).
#pragma once

#include <cstdint>

#include "engine/fast_kernel.h"

namespace pedtally::kernel_internal {

// What a typed pair of IBS class `ibs` adds to the counts of a row.
constexpr std::uint64_t classCounts(int ibs) { return 1 + (std::uint64_t{1} << (16 * (ibs + 1))); }

// Lane `lane` of a row of the vector path: an entry of a marker's table
// (its weights and exact log-ratios) and its counts in the 16-bit fields.
template <class Row, class E>
inline void putEntry(Row& row, int lane, const E& e, std::uint64_t counts) {
  row.e1[lane] = e.e1;
  row.e2[lane] = e.e2;
  row.d1[lane] = e.d1;
  row.d2[lane] = e.d2;
  row.counts[lane] = counts;
}

constexpr double kLn2 = 0.69314718055994530942;
constexpr int L = FastKernel::kLanes;

using Chains = FastKernel::Chains;

// The steps of both chains over markers [0, count) of a gathered block:
// at each, the transitions of the interval ending there (or the start of the
// chromosome), then the marker's emissions, then a rescale where scheduled.
// Built for AVX2 and for any processor: the same operations in the same
// order, so the same bits (blockSteps in fast_kernel_dispatch.h picks one).
void runBlockAvx2(int count, bool startsChromosome, const double* stay, const double* flip,
                  const std::uint8_t* rescaleAfter, const double (*e1)[L], const double (*e2)[L],
                  Chains& c);
void runBlockPortable(int count, bool startsChromosome, const double* stay, const double* flip,
                      const std::uint8_t* rescaleAfter, const double (*e1)[L],
                      const double (*e2)[L], Chains& c);

}  // namespace pedtally::kernel_internal
