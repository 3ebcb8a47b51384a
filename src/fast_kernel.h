// The fast likelihood kernel: several pairs at once, the sib chains in plain
// probabilities instead of logarithms.
//
// For a batch of up to kLanes pairs, a marker block is first gathered lane by
// lane from the per-marker tables (the exact IBS tally, the exact MZ-twin and
// parent/offspring sums, and the emission weights exp(D1), exp(D2)), then the
// full-sib and half-sib forward recursions run over the block with the lanes
// in structure-of-arrays form, so that the compiler vectorizes across pairs.
// The chain values are rescaled by exact powers of two on a schedule fixed by
// the markers' largest and smallest emission weights, so that nothing under-
// or overflows; the scale goes back in as a multiple of ln 2 at the end.
//
// The sib-chain ratios agree with the log-space chains of the exact path to
// within rounding, but not to the last bit. The engine therefore decides for
// every pair whether its printed row could differ (needsExactPath) and
// recomputes those pairs exactly. The IBS counts, n_typed and the MZ-twin and
// parent/offspring ratios are exact here.
#pragma once

#include <cstdint>
#include <vector>

#include "genotype_store.h"
#include "marker_tables.h"
#include "pair_kernel.h"

namespace pedtally {

class FastKernel {
 public:
  static constexpr int kLanes = 8;
  static constexpr int kBlock = 128;  // markers gathered at a time

  void build(const GenotypeStore& store, const MarkerTables& tables);

  // Scratch space of one worker; the kernel allocates nothing else.
  struct Scratch {
    double e1[kBlock][kLanes], e2[kBlock][kLanes];
  };

  // Evaluates the pairs (x[l], y[l]), l < lanes.
  void evaluate(const int* x, const int* y, int lanes, Scratch& scratch, PairTally* out) const;

  // Largest error of the fast sib-chain ratios, in LOD units, that the
  // fallback decision allows for.
  double margin() const { return margin_; }

 private:
  struct Entry {
    double d1, d2, e1, e2;
  };
  void gather(int g0, int g1, const int* x, const int* y, int lanes, Scratch& s,
              PairTally* out) const;

  const GenotypeStore* store_ = nullptr;
  const MarkerTables* tables_ = nullptr;
  std::vector<long long> entryStart_;  // as MarkerTables, -1: no table
  std::vector<Entry> entries_;
  std::vector<std::uint8_t> rescaleAfter_;  // per marker: rescale after its step
  double margin_ = 0;
};

// Whether the row printed from the fast ratios `llr` could differ from the
// row of the exact ratios, which lie within `margin` LOD of them in the two
// sib entries (the other two are exact).
bool needsExactPath(const LlrVector& llr, int putative, double margin);

}  // namespace pedtally
