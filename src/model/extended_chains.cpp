#include "model/extended_chains.h"

#include <algorithm>
#include <limits>
#include <numbers>

#include "model/likelihood.h"

namespace pedtally {

namespace {

// A chain before its reduction is a set of independent 0/1 indicators, each
// a chain of its own along the chromosome: a meiosis indicator (which of the
// parent's two alleles was passed on) changes across an interval with the
// chance r, a sib-pair indicator (whether two sibs received the same allele
// of a parent: two meioses compared) with the chance flip of intervalWeights.
enum Indicator { kMeiosis, kSibPair };

constexpr int kMaxIndicators = 4;

struct ChainDefinition {
  int indicators;
  Indicator kinds[kMaxIndicators];
  // The pair's IBD count, and the reduced state, of a full inheritance
  // state (bit k = indicator k). States mapped to one reduced state are
  // images of each other under a symmetry of the pedigree that keeps the
  // IBD count, so the reduction is exact.
  int (*ibdOf)(unsigned v);
  int (*stateOf)(unsigned v);
  int states;
};

constexpr int bit(unsigned v, int k) { return static_cast<int>((v >> k) & 1U); }

// Indexed as kExtendedRelationships; docs/extended-relationships.md names
// every indicator and state.
constexpr ChainDefinition kDefinitions[kExtendedCount] = {
    // Grandparent: t (the parent passed on the allele from the grandparent).
    {1, {kMeiosis}, [](unsigned v) { return bit(v, 0); }, [](unsigned v) { return bit(v, 0); },
     2},
    // Great-grandparent: t1, t2 of the two meioses below the ancestor's
    // child; the reduced state counts those set.
    {2, {kMeiosis, kMeiosis}, [](unsigned v) { return bit(v, 0) & bit(v, 1); },
     [](unsigned v) { return bit(v, 0) + bit(v, 1); }, 3},
    // Avuncular: t (which grandparent's allele the parent passed on), s_f and
    // s_m (the uncle and the parent received the same allele of that
    // grandparent). State 2a + b, a the indicator of the side passed on and
    // b the other.
    {3, {kMeiosis, kSibPair, kSibPair}, [](unsigned v) { return bit(v, 0) ? bit(v, 2) : bit(v, 1); },
     [](unsigned v) {
       const int a = bit(v, 0) ? bit(v, 2) : bit(v, 1), b = bit(v, 0) ? bit(v, 1) : bit(v, 2);
       return 2 * a + b;
     },
     4},
    // Half-avuncular: t (the parent passed on the shared grandparent's
    // allele), s (the half sibs received the same allele of it).
    {2, {kMeiosis, kSibPair}, [](unsigned v) { return bit(v, 0) & bit(v, 1); },
     [](unsigned v) { return static_cast<int>(v); }, 4},
    // First cousins: t1, t2 (which grandparent's allele each parent passed
    // on), s_f, s_m. With e = [t1 == t2], a the indicator of the first
    // cousin's side and b the other: states 2a + b where e, 4 + a + b where
    // not (the cousins exchanged).
    {4, {kMeiosis, kMeiosis, kSibPair, kSibPair},
     [](unsigned v) { return bit(v, 0) == bit(v, 1) ? (bit(v, 0) ? bit(v, 3) : bit(v, 2)) : 0; },
     [](unsigned v) {
       const int a = bit(v, 0) ? bit(v, 3) : bit(v, 2), b = bit(v, 0) ? bit(v, 2) : bit(v, 3);
       return bit(v, 0) == bit(v, 1) ? 2 * a + b : 4 + a + b;
     },
     7},
    // Half first cousins: t1, t2 (each parent passed on the shared
    // grandparent's allele), s. State 3s + t1 + t2.
    {3, {kMeiosis, kMeiosis, kSibPair}, [](unsigned v) { return bit(v, 0) & bit(v, 1) & bit(v, 2); },
     [](unsigned v) { return 3 * bit(v, 2) + bit(v, 0) + bit(v, 1); }, 6},
};

// The shapes, and one full state of each reduced state.
struct Reduced {
  ChainShape shape[kExtendedCount];
  unsigned representative[kExtendedCount][kMaxChainStates];
};

Reduced reduce() {
  Reduced r{};
  for (int c = 0; c < kExtendedCount; ++c) {
    const ChainDefinition& d = kDefinitions[c];
    ChainShape& s = r.shape[c];
    s.states = d.states;
    const unsigned full = 1U << d.indicators;
    int count[kMaxChainStates] = {};
    for (unsigned v = full; v-- > 0;) {  // the lowest full state represents
      const int state = d.stateOf(v);
      ++count[state];
      s.ibd[state] = d.ibdOf(v);
      r.representative[c][state] = v;
    }
    for (int k = 0; k < s.states; ++k) s.start[k] = count[k] / static_cast<double>(full);
  }
  return r;
}

const Reduced& reduced() {
  static const Reduced r = reduce();
  return r;
}

// The factor that brings a sum outside [2^-256, 2^256] to [1, 2), a power
// of 2 (so exact), its power added to exponent; 1 for a sum within, or one
// of 0 or not finite, which no later marker can mend and whose log says so.
double rangeFactor(double total, int& exponent) {
  constexpr double kLow = 0x1p-256, kHigh = 0x1p256;
  const bool inRange = total >= kLow && total <= kHigh;
  const bool finite = total > 0 && total < std::numeric_limits<double>::infinity();
  if (inRange || !finite) return 1;
  // A subnormal sum is brought up by 2^1022 at most, the largest factor a
  // double holds (the next step brings it the rest of the way).
  const int power = std::max(std::ilogb(total), -1022);
  exponent += power;
  return std::ldexp(1.0, -power);
}

// The lanes of a batch are taken kBlock at a time (the rest one by one),
// each block's values held in locals that the compiler keeps in vector
// registers.
constexpr int kBlock = 8;

// B lanes (from p, w1, w2 and exponent as given; states `lanes` apart in p)
// through one step of a chain of N states; or, with kStart, through the
// first marker, start times emission. The same sums and products in the
// same order in every lane, so that a lane's values depend neither on B nor
// on the lanes beside it.
template <int N, int B, bool kStart>
void blockStep(const ChainShape& shape, const double* weights, const double* w1,
               const double* w2, int lanes, double* p, int* exponent) {
  double next[N][B];
  double total[B];
  for (int k = 0; k < B; ++k) total[k] = 0;
  for (int to = 0; to < N; ++to) {
    double* acc = next[to];
    if (kStart) {
      for (int k = 0; k < B; ++k) acc[k] = shape.start[to];
    } else {
      for (int k = 0; k < B; ++k) acc[k] = p[k] * weights[to];
      for (int from = 1; from < N; ++from) {
        const double t = weights[from * N + to];
        const double* in = p + from * lanes;
        for (int k = 0; k < B; ++k) acc[k] += in[k] * t;
      }
    }
    // IBD 0 weighs 1: multiplying by it is left out, as it changes nothing.
    if (shape.ibd[to] == 1) {
      for (int k = 0; k < B; ++k) acc[k] *= w1[k];
    } else if (shape.ibd[to] == 2) {
      for (int k = 0; k < B; ++k) acc[k] *= w2[k];
    }
    for (int k = 0; k < B; ++k) total[k] += acc[k];
  }
  double factor[B];
  for (int k = 0; k < B; ++k) {
    if (kStart) exponent[k] = 0;
    factor[k] = rangeFactor(total[k], exponent[k]);
  }
  for (int to = 0; to < N; ++to) {
    for (int k = 0; k < B; ++k) p[to * lanes + k] = next[to][k] * factor[k];
  }
}

// Every lane of a batch through blockStep, kBlock at a time.
template <int N, bool kStart>
void lanesStep(const ChainShape& shape, const double* weights, const double* w1,
               const double* w2, int lanes, double* p, int* exponent) {
  int k = 0;
  for (; k + kBlock <= lanes; k += kBlock) {
    blockStep<N, kBlock, kStart>(shape, weights, w1 + k, w2 + k, lanes, p + k, exponent + k);
  }
  for (; k < lanes; ++k) {
    blockStep<N, 1, kStart>(shape, weights, w1 + k, w2 + k, lanes, p + k, exponent + k);
  }
}

// lanesStep for the chain's number of states.
template <bool kStart>
void anyStep(const ChainShape& shape, const double* weights, const double* w1,
             const double* w2, int lanes, double* p, int* exponent) {
  switch (shape.states) {
    case 2: lanesStep<2, kStart>(shape, weights, w1, w2, lanes, p, exponent); break;
    case 3: lanesStep<3, kStart>(shape, weights, w1, w2, lanes, p, exponent); break;
    case 4: lanesStep<4, kStart>(shape, weights, w1, w2, lanes, p, exponent); break;
    case 6: lanesStep<6, kStart>(shape, weights, w1, w2, lanes, p, exponent); break;
    case 7: lanesStep<7, kStart>(shape, weights, w1, w2, lanes, p, exponent); break;
    default: break;  // no chain has another size
  }
}

// ln(sum of n states, `lanes` apart) + exponent * ln 2.
double lnOf(const double* p, int n, int lanes, int exponent) {
  double total = 0;
  for (int s = 0; s < n; ++s) total += p[s * lanes];
  return std::log(total) + exponent * std::numbers::ln2;
}

}  // namespace

const ChainShape& chainShape(int chain) { return reduced().shape[chain]; }

void chainTransitions(int chain, double r, double* weights) {
  const ChainDefinition& d = kDefinitions[chain];
  double sibStay, sibFlip;
  intervalWeights(r, sibStay, sibFlip);
  double stay[kMaxIndicators], flip[kMaxIndicators];
  for (int k = 0; k < d.indicators; ++k) {
    stay[k] = d.kinds[k] == kMeiosis ? 1 - r : sibStay;
    flip[k] = d.kinds[k] == kMeiosis ? r : sibFlip;
  }
  const unsigned full = 1U << d.indicators;
  for (int from = 0; from < d.states; ++from) {
    double* row = weights + from * d.states;
    for (int to = 0; to < d.states; ++to) row[to] = 0;
    const unsigned x = reduced().representative[chain][from];
    for (unsigned y = 0; y < full; ++y) {
      double w = 1;
      for (int k = 0; k < d.indicators; ++k) w *= bit(x ^ y, k) ? flip[k] : stay[k];
      row[d.stateOf(y)] += w;
    }
  }
}

void ChainForward::start(const ChainShape& shape, const IbdWeights& e) {
  anyStep<true>(shape, nullptr, &e.w[1], &e.w[2], 1, p, &exponent);
  states = shape.states;
}

void ChainForward::step(const ChainShape& shape, const double* weights, const IbdWeights& e) {
  anyStep<false>(shape, weights, &e.w[1], &e.w[2], 1, p, &exponent);
}

double ChainForward::lnRatio() const { return lnOf(p, states, 1, exponent); }

ChainBatch::ChainBatch(int chain, int pairs)
    : shape_(&chainShape(chain)),
      pairs_(pairs),
      p_(static_cast<std::size_t>(shape_->states) * pairs),
      exponent_(pairs) {}

void ChainBatch::start(const double* w1, const double* w2) {
  anyStep<true>(*shape_, nullptr, w1, w2, pairs_, p_.data(), exponent_.data());
}

// Compiled as well for processors with AVX2, chosen when the program
// loads: wider vectors take more lanes a step, the same products and sums
// in the same order (no fused multiply-add), so the same bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define PEDTALLY_BATCH_STEP __attribute__((target_clones("avx2", "default"), flatten))
#else
#define PEDTALLY_BATCH_STEP
#endif
PEDTALLY_BATCH_STEP
void ChainBatch::step(const double* weights, const double* w1, const double* w2) {
  anyStep<false>(*shape_, weights, w1, w2, pairs_, p_.data(), exponent_.data());
}

double ChainBatch::lnRatio(int pair) const {
  return lnOf(p_.data() + pair, shape_->states, pairs_, exponent_[pair]);
}

ExtendedTransitions::ExtendedTransitions(const std::vector<std::vector<double>>& recFrac) {
  for (int c = 0; c < kExtendedCount; ++c) {
    chainOffset_[c] = block_;
    block_ += chainShape(c).states * chainShape(c).states;
  }
  long long intervals = 0;
  for (const std::vector<double>& chromosome : recFrac) {
    firstInterval_.push_back(intervals);
    intervals += static_cast<long long>(chromosome.size());
  }
  weights_.resize(static_cast<std::size_t>(intervals * block_));
  double* out = weights_.data();
  for (const std::vector<double>& chromosome : recFrac) {
    for (double r : chromosome) {
      for (int c = 0; c < kExtendedCount; ++c) chainTransitions(c, r, out + chainOffset_[c]);
      out += block_;
    }
  }
}

void calcExtendedLLR(int nChrom, const std::vector<int>& nMarkers,
                     const ExtendedTransitions& transitions, const FrequencyTable& alleleFreq,
                     const MarkerTable& a1, const MarkerTable& b1, const MarkerTable& a2,
                     const MarkerTable& b2, ExtendedLlr& llr, double doubledErrorRate) {
  llr.fill(0);
  for (int i = 0; i < nChrom; ++i) {
    ChainForward chains[kExtendedCount];
    for (int j = 0; j < nMarkers[i]; ++j) {
      double lnP0, lnP1, lnP2;
      calcPrX(a1[i][j], b1[i][j], a2[i][j], b2[i][j], alleleFreq[i][j], lnP0, lnP1, lnP2,
              doubledErrorRate);
      const IbdWeights e = ibdWeights(lnP1 - lnP0, lnP2 - lnP0);
      for (int c = 0; c < kExtendedCount; ++c) {
        if (j == 0) {
          chains[c].start(chainShape(c), e);
        } else {
          chains[c].step(chainShape(c), transitions.at(c, i, j), e);
        }
      }
    }
    if (nMarkers[i] == 0) continue;  // never so in a loaded map
    for (int c = 0; c < kExtendedCount; ++c) llr[c] += chains[c].lnRatio();
  }
}

}  // namespace pedtally
