// The extended relationships' chains (model/extended_chains.h) stepped by
// their structure, eight pairs side by side, for the pairs whose rows the
// exact chains need not decide.
//
// Every chain is a set of independent indicators, meioses (stay u = 1 - r,
// flip v = r) and sib pairs (stay A, flip B of intervalWeights), reduced by
// the pedigree's symmetries. A step applies the indicators one after the
// other (a Kronecker product of 2 x 2 steps) on the reduced states, instead
// of the dense product with the reduced transition matrix, each indicator's
// step divided by its stay (x0 + ρ·x1, ρ·x0 + x1 with ρ = v/u; β = B/A for a
// sib pair), which is the same for every state: the product of the stays
// goes back in once per chromosome as its logarithm. For all six chains 82
// products and 68 sums a pair and marker (and 24 sums and 12 comparisons
// for the range), against 138 products and 104 sums of the dense steps, a
// lane group's values held in registers along a run of markers. The
// weights come from the same doubles the exact chains take, and every term
// is a product or a sum of non-negative values, so that each computed chain
// value is the real one times (1 + θ) with |θ| bounded by the roundings on
// its path: the bound of extendedFastBound, derived in
// docs/extended-relationships.md.
// The chains keep plain probabilities, each chain's values of a pair brought
// back by a power of two whenever their sum leaves [2^-256, 2^256]; a pair
// whose sum falls or grows by more than 2^512 in one step (a marker no
// state explains, frequencies at the edge of the range) is given up: its
// ratios are not-a-number, which sends it to the exact path.
//
// The lanes are GCC vector types, eight doubles a register for AVX-512,
// four for AVX2, two on the baseline processor (chosen as the fast kernel's
// path is, fast_kernel_dispatch.h); every path takes the same products and
// sums in the same order, so the same bits.
#pragma once

#include <vector>

#include "engine/fast_kernel_dispatch.h"
#include "model/extended_chains.h"
#include "model/extended_relationships.h"

namespace pedtally {

// The weights the structured steps read across one interval: of a meiosis
// ρ = v/u, of a sib pair β = B/A (u, v, A and B as chainTransitions takes
// them), and what the steps make of them.
struct ExtendedStepWeights {
  double rho, rho2, rhoRho, onePlusRho, onePlusRhoRho;  // ρ, 2ρ, ρ², 1 + ρ, 1 + ρ²
  double beta, beta2, betaBeta, onePlusBetaBeta;       // β, 2β, β², 1 + β²
};

class ExtendedFastChains {
 public:
  static constexpr int kLanes = 8;
  // Values a pair holds for all six chains.
  static constexpr int kValues = 26;

  // The chains of eight pairs: their values (value-major, a pair per lane),
  // each chain's last sum and its power of two, and what the ratios add up.
  struct Lanes {
    alignas(64) double value[kValues][kLanes];
    alignas(64) double sum[kExtendedCount][kLanes];
    int exponent[kExtendedCount][kLanes];
    bool givenUp[kLanes];
    ExtendedLlr llr[kLanes];
    // Per chain, the sum over the chromosomes of |ln(sum)| + |exponent|·ln 2
    // (what the logarithms' rounding scales with).
    double magnitude[kLanes][kExtendedCount];
    void clear();
  };

  // recFrac as the MarkerMap holds it; `path` at most the processor's.
  explicit ExtendedFastChains(const std::vector<std::vector<double>>& recFrac,
                              VectorPath path = widestVectorPath());
  VectorPath path() const { return path_; }

  // Markers [first, first + count) of chromosome `chromosome` (first 0: the
  // chromosome starts there), e[m][lane] the exp(D1) of marker first + m.
  void run(int chromosome, int first, int count, const double (*e)[kLanes], Lanes& lanes) const;
  // At the end of chromosome `chromosome`: each chain's ln ratio added to
  // llr.
  void close(int chromosome, Lanes& lanes) const;
  // The ratios of lane k (not-a-number where it was given up), and the
  // bound, in natural log, on their distance to those of calcExtendedLLR.
  void result(const Lanes& lanes, int k, ExtendedLlr& llr, double& bound) const;

  long long markers() const { return markers_; }
  int chromosomes() const { return static_cast<int>(firstInterval_.size()); }

 private:
  std::vector<long long> firstInterval_;
  std::vector<ExtendedStepWeights> weights_;  // per interval, in map order
  // Per chromosome and chain, ln of the product of the stay weights the
  // steps leave out (the chain's meioses' u and sib pairs' A over the
  // intervals); per chain, the bound on their rounding over all chromosomes.
  std::vector<ExtendedLlr> scale_;
  ExtendedLlr scaleError_{};
  long long markers_ = 0;
  VectorPath path_;
  void (*run_)(const ExtendedStepWeights* w, int count, bool starts, const double (*e)[kLanes],
               Lanes& lanes);
};

// The bound, in natural log, on |fast - exact| of one chain's ratio of a
// pair over `markers` markers on `chromosomes` chromosomes, given the
// magnitude of its logarithms (Lanes::magnitude).
double extendedFastBound(long long markers, int chromosomes, double magnitude);

}  // namespace pedtally
