// The linked likelihoods of the extended relationships (extended_
// relationships.h): for each, a hidden Markov chain along each chromosome
// over the relationship's inheritance states, the meioses that separate the
// pair reduced by their symmetries, with the genotype-pair probabilities and
// the error model of calcPrX as its emissions (docs/extended-relationships.md
// derives every chain).
//
// A chain's transition weights depend on the map alone, so a run computes
// them once (ExtendedTransitions) and every pair reads them; a pair's chains
// are a few doubles each (ChainForward), independent of every other pair's,
// so an evaluator can take any number of pairs through the same interval
// together (ChainBatch). calcExtendedLLR is the whole computation for one
// pair, as the reference evaluation runs it; a faster path that feeds
// ChainForward or ChainBatch the same emissions in the same order gets the
// same bits.
//
// Every formula is evaluated as written, left to right, in double precision.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "model/extended_relationships.h"
#include "model/loaded_data.h"

namespace pedtally {

inline constexpr int kMaxChainStates = 7;

// A chain after its reduction: the IBD count (0, 1 or 2) of each state and
// the chain's distribution at a chromosome's first marker (that of the
// unlinked relationship).
struct ChainShape {
  int states;
  int ibd[kMaxChainStates];
  double start[kMaxChainStates];
};

// The shape of the chain of kExtendedRelationships[chain].
const ChainShape& chainShape(int chain);

// The chain's transition weights across an interval with recombination
// fraction r (0 to 0.5), row-major: weights[from * states + to]. Each row
// sums to 1 up to rounding.
void chainTransitions(int chain, double r, double* weights);

// What a marker's genotype pair weighs given IBD 0, 1 and 2, relative to
// unrelated: 1, exp(D1) and exp(D2), where D1 = lnP1 - lnP0 and D2 = lnP2 -
// lnP0 of calcPrX (so a marker not typed in both weighs 1 in every state).
struct IbdWeights {
  double w[3];
};
inline IbdWeights ibdWeights(double D1, double D2) {
  return {{1.0, std::exp(D1), std::exp(D2)}};
}

// The forward pass of one chain along one chromosome of one pair. After each
// marker, p holds the chain's forward values, relative to unrelated, times
// 2^-exponent: the likelihood of the markers so far with the chain in each
// state, divided by their likelihood under unrelated. Whenever their sum
// leaves [2^-256, 2^256] it is brought back by a power of 2, which changes
// no bit of the values (but of one so far below the sum that it falls out
// of the normal range, where it weighs nothing), so a step is sums and
// products only. Markers that no state can explain (all weights 0 where
// the chain may be) leave p at zeros and lnRatio minus infinity; a
// not-a-number emission (an allele of frequency 0) leaves not-a-number
// values, and lnRatio says so.
struct ChainForward {
  double p[kMaxChainStates];
  int exponent;
  int states;

  // At the chromosome's first marker.
  void start(const ChainShape& shape, const IbdWeights& e);
  // Across the interval before the next marker (its chainTransitions
  // weights), then that marker's emissions.
  void step(const ChainShape& shape, const double* weights, const IbdWeights& e);
  // The natural log of the likelihood ratio of the markers so far against
  // unrelated: ln(sum of p) + exponent * ln 2.
  double lnRatio() const;
};

// A batch of pairs' passes of one chain, laid out state by state (all the
// pairs' values of a state together), so that a step is the same sums and
// products for every pair and the compiler can run them side by side. Each
// pair's values are bit for bit those of its own ChainForward given the
// same emissions. Emissions come as w1[k] = exp(D1), w2[k] = exp(D2) of
// pair k (IbdWeights' w[1] and w[2]).
class ChainBatch {
 public:
  ChainBatch(int chain, int pairs);
  int pairs() const { return pairs_; }
  // At a chromosome's first marker (again at every chromosome).
  void start(const double* w1, const double* w2);
  // Across the interval before the next marker, then its emissions.
  void step(const double* weights, const double* w1, const double* w2);
  // As ChainForward::lnRatio, of pair `pair`.
  double lnRatio(int pair) const;

 private:
  const ChainShape* shape_;
  int pairs_;
  std::vector<double> p_;  // [state * pairs + pair]
  std::vector<int> exponent_;
};

// Every extended chain's transition weights across every interval of a map,
// computed once: the squares of the chains' state counts, 130 doubles, per
// interval (about 1 KB).
class ExtendedTransitions {
 public:
  // recFrac as the MarkerMap holds it: per chromosome, one fraction per
  // interval between adjacent markers.
  explicit ExtendedTransitions(const std::vector<std::vector<double>>& recFrac);

  // The weights of chain `chain` across the interval that ends at marker
  // `marker` (at least 1) of chromosome `chromosome`.
  const double* at(int chain, int chromosome, int marker) const {
    return weights_.data() + (firstInterval_[chromosome] + marker - 1) * block_ +
           chainOffset_[chain];
  }

 private:
  std::vector<long long> firstInterval_;  // per chromosome
  std::array<long long, kExtendedCount> chainOffset_{};
  long long block_ = 0;  // doubles per interval, all chains
  std::vector<double> weights_;
};

// Natural-log likelihood ratios against unrelated of the extended
// relationships, indexed as kExtendedRelationships.
using ExtendedLlr = std::array<double, kExtendedCount>;

// The ratios of one pair (first individual a1/b1, second a2/b2) over every
// chromosome: calcPrX once per marker, typed or not, in map order, each
// chain restarted at each chromosome's first marker and its lnRatio added
// after the last. `llr` is overwritten. `transitions` is of the same map.
void calcExtendedLLR(int nChrom, const std::vector<int>& nMarkers,
                     const ExtendedTransitions& transitions, const FrequencyTable& alleleFreq,
                     const MarkerTable& a1, const MarkerTable& b1, const MarkerTable& a2,
                     const MarkerTable& b2, ExtendedLlr& llr, double doubledErrorRate);

}  // namespace pedtally
