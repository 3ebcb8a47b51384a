// The pairs the calibration check judges (run/calibration_check.h): a fixed
// sample of the pairs recorded unrelated, evaluated by the walk's kernel
// (the fast one's sib-chain ratios within its margin of the exact ones,
// which is far finer than the check looks), in calls of a fixed size, so
// that the same data give the same sample and ratios at any thread count,
// whatever the walk itself evaluated or the screen left out.
#pragma once

#include <vector>

#include "engine/exact_kernel.h"
#include "engine/fast_kernel.h"
#include "engine/genotype_store.h"
#include "engine/marker_tables.h"

namespace pedtally {

struct UnrelatedSample {
  std::vector<LlrVector> llrs;  // of the sampled pairs that qualify for a row
  double typedShare = 0;        // their mean share of markers typed in both
  long long walkedUnrelated = 0;  // pairs recorded unrelated that the walk covers
};

// At most `most` pairs of typed individuals recorded unrelated, within
// families and, where there are several, across them, through `fast` (null:
// the exact kernel); walkedUnrelated counts those within families, and
// across them under `allPairs`.
UnrelatedSample sampleUnrelatedPairs(const GenotypeStore& store, const MarkerTables& tables,
                                     const FastKernel* fast, bool allPairs, int most, int threads);

}  // namespace pedtally
