#include "model/extended_chains.h"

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

// Takes the distribution `next` of n states, whose sum is total, into p; a
// sum outside [2^-256, 2^256] is brought to [1, 2) by a power of 2, which
// is exact, and the power kept in exponent. A sum of 0 or one not finite is
// left as it is: no later marker can mend it, and the log of the sum says
// so.
void keepInRange(const double* next, int n, double total, double* p, int& exponent) {
  constexpr double kLow = 0x1p-256, kHigh = 0x1p256;
  const bool inRange = total >= kLow && total <= kHigh;
  const bool finite = total > 0 && total < std::numeric_limits<double>::infinity();
  if (inRange || !finite) {
    for (int k = 0; k < n; ++k) p[k] = next[k];
    return;
  }
  const int power = std::ilogb(total);
  const double scale = std::ldexp(1.0, -power);
  for (int k = 0; k < n; ++k) p[k] = next[k] * scale;
  exponent += power;
}

// The step of the forward pass, for a chain of N states.
template <int N>
void forwardStep(const int* ibd, const double* weights, const IbdWeights& e, double* p,
                 int& exponent) {
  double next[N];
  double total = 0;
  for (int to = 0; to < N; ++to) {
    double in = 0;
    for (int from = 0; from < N; ++from) in += p[from] * weights[from * N + to];
    next[to] = in * e.w[ibd[to]];
    total += next[to];
  }
  keepInRange(next, N, total, p, exponent);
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
  double next[kMaxChainStates];
  double total = 0;
  for (int k = 0; k < shape.states; ++k) {
    next[k] = shape.start[k] * e.w[shape.ibd[k]];
    total += next[k];
  }
  exponent = 0;
  keepInRange(next, shape.states, total, p, exponent);
  states = shape.states;
}

double ChainForward::lnRatio() const {
  double total = 0;
  for (int k = 0; k < states; ++k) total += p[k];
  return std::log(total) + exponent * std::numbers::ln2;
}

void ChainForward::step(const ChainShape& shape, const double* weights, const IbdWeights& e) {
  switch (shape.states) {
    case 2: forwardStep<2>(shape.ibd, weights, e, p, exponent); break;
    case 3: forwardStep<3>(shape.ibd, weights, e, p, exponent); break;
    case 4: forwardStep<4>(shape.ibd, weights, e, p, exponent); break;
    case 6: forwardStep<6>(shape.ibd, weights, e, p, exponent); break;
    case 7: forwardStep<7>(shape.ibd, weights, e, p, exponent); break;
    default: break;  // no chain has another size
  }
}

namespace {

template <int N>
void forwardSteps(const ChainShape& shape, const double* weights, const IbdWeights* e,
                  ChainForward* f, int count) {
  for (int k = 0; k < count; ++k) forwardStep<N>(shape.ibd, weights, e[k], f[k].p, f[k].exponent);
}

}  // namespace

void stepChains(const ChainShape& shape, const double* weights, const IbdWeights* e,
                ChainForward* f, int count) {
  switch (shape.states) {
    case 2: forwardSteps<2>(shape, weights, e, f, count); break;
    case 3: forwardSteps<3>(shape, weights, e, f, count); break;
    case 4: forwardSteps<4>(shape, weights, e, f, count); break;
    case 6: forwardSteps<6>(shape, weights, e, f, count); break;
    case 7: forwardSteps<7>(shape, weights, e, f, count); break;
    default: break;  // no chain has another size
  }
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
