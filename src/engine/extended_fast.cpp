#include "engine/extended_fast.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "model/likelihood.h"

// The helpers below take and give vectors of doubles and are inlined into
// the functions of each instruction set that run them (runAllAvx512,
// runAllAvx2, runAllPortable), the careful runs of a chain among them; only
// outOfRange, the rare fix of a lane's sum, is a call of its own, which
// takes its vectors through pointers and references: no call passes a
// vector by value, so the ABI note GCC gives for them is moot.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace pedtally {

namespace {

constexpr int kLanes = ExtendedFastChains::kLanes;
// Two, four and eight doubles: a lane group is 4, 2 or 1 of them.
using V2 = double __attribute__((vector_size(16)));
using V4 = double __attribute__((vector_size(32)));
using V8 = double __attribute__((vector_size(64)));
template <class V>
constexpr int kWidth = static_cast<int>(sizeof(V) / sizeof(double));

#define PEDTALLY_FAST_INLINE __attribute__((always_inline)) inline

// Where each chain's values start in Lanes::value, and how many it holds.
constexpr int kOffset[kExtendedCount] = {0, 2, 5, 9, 13, 20};
constexpr int kSize[kExtendedCount] = {2, 3, 4, 4, 7, 6};
// Each chain's meiosis and sib-pair indicators.
constexpr int kMeioses[kExtendedCount] = {1, 2, 1, 1, 2, 2};
constexpr int kSibPairs[kExtendedCount] = {0, 0, 2, 1, 2, 1};
static_assert(kOffset[kExtendedCount - 1] + kSize[kExtendedCount - 1] == ExtendedFastChains::kValues);

template <class V>
PEDTALLY_FAST_INLINE V broadcast(double x) {
  if constexpr (kWidth<V> == 2) return V{x, x};
  if constexpr (kWidth<V> == 4) return V{x, x, x, x};
  if constexpr (kWidth<V> == 8) return V{x, x, x, x, x, x, x, x};
}
template <class V>
PEDTALLY_FAST_INLINE V load(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class V>
PEDTALLY_FAST_INLINE void store(double* p, const V& v) { std::memcpy(p, &v, sizeof v); }

// The steps, one per chain, on the chain's values x (as laid out below) with
// the interval's weights w, then the marker's emission e on the IBD 1
// states. Where a reduced state stands for two full states that the
// symmetry keeps equal, it holds one of them (its sum counts it twice).
// Each indicator's step is taken divided by its stay weight (a meiosis:
// x0 + ρ·x1, ρ·x0 + x1 with ρ = v/u; a sib pair with β = B/A), the same
// for every state, so that the chain's values are the exact chain's over
// the product of the stays, which close adds back (chainScale).

// Grandparent: t0, t1 (IBD 1).
template <class V>
PEDTALLY_FAST_INLINE void stepGrandparent(V* x, const ExtendedStepWeights& w, const V& e) {
  const V rho = broadcast<V>(w.rho);
  const V n0 = x[0] + rho * x[1];
  const V n1 = (rho * x[0] + x[1]) * e;
  x[0] = n0;
  x[1] = n1;
}

// Two meioses counted (n = 0, one of the two full states of n = 1, n = 2),
// as great-grandparent's chain holds them and half first cousins' on each
// side of its sib indicator.
template <class V>
PEDTALLY_FAST_INLINE void stepTwoMeioses(const V& q0, const V& q1, const V& q2,
                                         const ExtendedStepWeights& w, V& n0, V& n1, V& n2) {
  const V rho = broadcast<V>(w.rho), rho2 = broadcast<V>(w.rho2), rr = broadcast<V>(w.rhoRho),
          onePlusRr = broadcast<V>(w.onePlusRhoRho);
  n0 = (q0 + rho2 * q1) + rr * q2;
  n1 = rho * (q0 + q2) + onePlusRr * q1;
  n2 = (rr * q0 + rho2 * q1) + q2;
}

// Great-grandparent: n = 0, n = 1 (one of two), n = 2 (IBD 1).
template <class V>
PEDTALLY_FAST_INLINE void stepGreatGrandparent(V* x, const ExtendedStepWeights& w, const V& e) {
  V n0, n1, n2;
  stepTwoMeioses(x[0], x[1], x[2], w, n0, n1, n2);
  x[0] = n0;
  x[1] = n1;
  x[2] = n2 * e;
}

// Two sib indicators (a, b) at 2a + b through their steps: d = (S ⊗ S) x.
template <class V>
PEDTALLY_FAST_INLINE void stepTwoSibs(const V* x, const ExtendedStepWeights& w, V* d) {
  const V beta = broadcast<V>(w.beta);
  const V c00 = x[0] + beta * x[1], c01 = beta * x[0] + x[1];
  const V c10 = x[2] + beta * x[3], c11 = beta * x[2] + x[3];
  d[0] = c00 + beta * c10;
  d[1] = c01 + beta * c11;
  d[2] = beta * c00 + c10;
  d[3] = beta * c01 + c11;
}

// Avuncular: (a, b) at 2a + b, IBD 1 where a = 1. The sides move with their
// sib steps; where t changes (v) they exchange their roles.
template <class V>
PEDTALLY_FAST_INLINE void stepAvuncular(V* x, const ExtendedStepWeights& w, const V& e) {
  V d[4];
  stepTwoSibs(x, w, d);
  const V rho = broadcast<V>(w.rho), onePlusRho = broadcast<V>(w.onePlusRho);
  x[0] = onePlusRho * d[0];
  x[1] = d[1] + rho * d[2];
  x[2] = (rho * d[1] + d[2]) * e;
  x[3] = (onePlusRho * d[3]) * e;
}

// Half-avuncular: t + 2s, IBD 1 at t = s = 1. The meiosis, then the sibs.
template <class V>
PEDTALLY_FAST_INLINE void stepHalfAvuncular(V* x, const ExtendedStepWeights& w, const V& e) {
  const V rho = broadcast<V>(w.rho), beta = broadcast<V>(w.beta);
  const V c00 = x[0] + rho * x[1], c10 = rho * x[0] + x[1];  // s = 0
  const V c01 = x[2] + rho * x[3], c11 = rho * x[2] + x[3];  // s = 1
  x[0] = c00 + beta * c01;
  x[1] = c10 + beta * c11;
  x[2] = beta * c00 + c01;
  x[3] = (beta * c10 + c11) * e;
}

// First cousins: where t1 = t2, (a, b) at 2a + b (IBD 1 where a = 1); where
// not, (a, b) with a + b counted (0, one of the two of 1, 2). A step: the
// sibs of each part, then the meioses: neither (u², here 1) keeps the part
// and the roles, t2 alone (uv, ρ) changes the part, t1 alone (vu, ρ) the
// part and the roles, both (v², ρ²) the roles.
template <class V>
PEDTALLY_FAST_INLINE void stepFirstCousins(V* x, const ExtendedStepWeights& w, const V& e) {
  V d0[4];
  stepTwoSibs(x, w, d0);
  const V beta = broadcast<V>(w.beta), beta2 = broadcast<V>(w.beta2), bb = broadcast<V>(w.betaBeta),
          onePlusBb = broadcast<V>(w.onePlusBetaBeta);
  const V d100 = (x[4] + beta2 * x[5]) + bb * x[6];
  const V d101 = beta * (x[4] + x[6]) + onePlusBb * x[5];
  const V d111 = (bb * x[4] + beta2 * x[5]) + x[6];
  const V rho = broadcast<V>(w.rho), rho2 = broadcast<V>(w.rho2), rr = broadcast<V>(w.rhoRho),
          onePlusRr = broadcast<V>(w.onePlusRhoRho);
  x[0] = onePlusRr * d0[0] + rho2 * d100;
  x[1] = (d0[1] + rr * d0[2]) + rho2 * d101;
  x[2] = ((d0[2] + rr * d0[1]) + rho2 * d101) * e;
  x[3] = (onePlusRr * d0[3] + rho2 * d111) * e;
  x[4] = rho2 * d0[0] + onePlusRr * d100;
  x[5] = rho * (d0[1] + d0[2]) + onePlusRr * d101;
  x[6] = rho2 * d0[3] + onePlusRr * d111;
}

// Half first cousins: the two meioses counted on each side of the sib
// indicator s, at 3s + n; IBD 1 at s = 1, n = 2.
template <class V>
PEDTALLY_FAST_INLINE void stepHalfFirstCousins(V* x, const ExtendedStepWeights& w, const V& e) {
  V m[6];
  stepTwoMeioses(x[0], x[1], x[2], w, m[0], m[1], m[2]);
  stepTwoMeioses(x[3], x[4], x[5], w, m[3], m[4], m[5]);
  const V beta = broadcast<V>(w.beta);
  for (int n = 0; n < 3; ++n) {
    x[n] = m[n] + beta * m[3 + n];
    x[3 + n] = beta * m[n] + m[3 + n];
  }
  x[5] *= e;
}

// Each chain's values at a chromosome's first marker (the start of
// chainShape, per full state where a value stands for two), and the sum of
// its values, a value that stands for two counted twice.
template <int C, class V>
PEDTALLY_FAST_INLINE void startChain(V* x, const V& e) {
  const V one = broadcast<V>(1.0);
  if constexpr (C == 0) {
    x[0] = one * 0.5;
    x[1] = e * 0.5;
  } else if constexpr (C == 1) {
    x[0] = one * 0.25;
    x[1] = one * 0.25;
    x[2] = e * 0.25;
  } else if constexpr (C == 2 || C == 3) {
    for (int k = 0; k < 4; ++k) x[k] = (C == 2 ? k >= 2 : k == 3) ? e * 0.25 : one * 0.25;
  } else {
    for (int k = 0; k < kSize[C]; ++k) x[k] = (C == 4 ? (k == 2 || k == 3) : k == 5) ? e * 0.125 : one * 0.125;
  }
}

template <int C, class V>
PEDTALLY_FAST_INLINE void stepChain(V* x, const ExtendedStepWeights& w, const V& e) {
  if constexpr (C == 0) stepGrandparent(x, w, e);
  if constexpr (C == 1) stepGreatGrandparent(x, w, e);
  if constexpr (C == 2) stepAvuncular(x, w, e);
  if constexpr (C == 3) stepHalfAvuncular(x, w, e);
  if constexpr (C == 4) stepFirstCousins(x, w, e);
  if constexpr (C == 5) stepHalfFirstCousins(x, w, e);
}

template <int C, class V>
PEDTALLY_FAST_INLINE V sumOf(const V* x) {
  if constexpr (C == 1) return (x[0] + (x[1] + x[1])) + x[2];
  if constexpr (C == 4) return ((((x[0] + x[1]) + x[2]) + x[3]) + x[4]) + (x[5] + x[5]) + x[6];
  if constexpr (C == 5) return ((x[0] + (x[1] + x[1])) + x[2]) + ((x[3] + (x[4] + x[4])) + x[5]);
  V s = x[0];
  for (int k = 1; k < kSize[C]; ++k) s += x[k];
  return s;
}

// The lanes whose sum left [2^-256, 2^256]: brought back to [1, 2) by a
// power of 2; or given up, where it moved by more than 2^512 in the step
// (sum against last), which no sum within the range does.
template <int C, class V>
__attribute__((noinline)) void outOfRange(V* x, V& sum, const V& last, int* exponent, bool* givenUp) {
  for (int k = 0; k < kWidth<V>; ++k) {
    const double s = sum[k];
    if (s >= 0x1p-256 && s <= 0x1p256) continue;
    if (!(s >= last[k] * 0x1p-512 && s <= last[k] * 0x1p512)) {
      givenUp[k] = true;
      for (int j = 0; j < kSize[C]; ++j) x[j][k] = 0.125;
      sum[k] = 1;
      continue;
    }
    const int power = std::ilogb(s);
    exponent[k] += power;
    const double factor = std::ldexp(1.0, -power);
    for (int j = 0; j < kSize[C]; ++j) x[j][k] *= factor;
    sum[k] *= factor;
  }
}

// One chain of the lane group along a run of markers (the first the
// chromosome's first where `starts`), kWidth<V> lanes a vector and all the
// group's vectors stepped together, so that their independent steps
// overlap. `careful`: each marker's sums checked, and those out of
// [2^-256, 2^256] brought back (outOfRange); else the run is left undone
// where any sum leaves the range (finish gives false), as few runs do.
template <int C, bool careful, class V>
struct ChainRun {
  static constexpr int N = kWidth<V>, G = kLanes / N, S = kSize[C];
  using Mask = decltype(V{} < V{});
  V x[G][S], last[G];
  Mask inRange[G];

  PEDTALLY_FAST_INLINE ChainRun(ExtendedFastChains::Lanes& lanes, bool starts) {
    const double(*value)[kLanes] = lanes.value + kOffset[C];
    for (int g = 0; g < G; ++g) {
      for (int j = 0; j < S; ++j) x[g][j] = load<V>(value[j] + g * N);
      last[g] = load<V>(lanes.sum[C] + g * N);
      inRange[g] = last[g] == last[g];  // every lane so far
    }
    if (careful && starts) {
      for (int k = 0; k < kLanes; ++k) lanes.exponent[C][k] = 0;
    }
  }

  // The marker whose emissions are e, across the interval w before it
  // unless it is the chromosome's first.
  PEDTALLY_FAST_INLINE void marker(const ExtendedStepWeights& w, bool first, const double* e,
                                   ExtendedFastChains::Lanes& lanes) {
    for (int g = 0; g < G; ++g) {
      const V em = load<V>(e + g * N);
      if (first) {
        startChain<C>(x[g], em);
        last[g] = broadcast<V>(1.0);
      } else {
        stepChain<C>(x[g], w, em);
      }
      V sum = sumOf<C>(x[g]);
      const Mask ok = (sum >= 0x1p-256) & (sum <= 0x1p256);
      if (careful) {
        long long all = -1;
        for (int k = 0; k < N; ++k) all &= ok[k];
        if (!all) outOfRange<C>(x[g], sum, last[g], lanes.exponent[C] + g * N, lanes.givenUp + g * N);
      } else {
        inRange[g] &= ok;
      }
      last[g] = sum;
    }
  }

  // The values back into lanes; false, and lanes untouched, where the run
  // must be taken carefully.
  PEDTALLY_FAST_INLINE bool finish(bool starts, ExtendedFastChains::Lanes& lanes) {
    if (!careful) {
      long long all = -1;
      for (int g = 0; g < G; ++g) {
        for (int k = 0; k < N; ++k) all &= inRange[g][k];
      }
      if (!all) return false;
      if (starts) {
        for (int k = 0; k < kLanes; ++k) lanes.exponent[C][k] = 0;
      }
    }
    double(*value)[kLanes] = lanes.value + kOffset[C];
    for (int g = 0; g < G; ++g) {
      for (int j = 0; j < S; ++j) store(value[j] + g * N, x[g][j]);
      store(lanes.sum[C] + g * N, last[g]);
    }
    return true;
  }
};

template <int C, class V>
PEDTALLY_FAST_INLINE void runChainCarefully(const ExtendedStepWeights* w, int count, bool starts,
                                                 const double (*e)[kLanes],
                                                 ExtendedFastChains::Lanes& lanes) {
  ChainRun<C, true, V> run(lanes, starts);
  for (int m = 0; m < count; ++m) run.marker(w[m], m == 0 && starts, e[m], lanes);
  run.finish(starts, lanes);
}

// Chains C1 and C2 of the group along a run, stepped in one loop so that
// one's steps fill the other's waits; each taken again carefully where its
// run left the range.
template <int C1, int C2, class V>
PEDTALLY_FAST_INLINE void runTwo(const ExtendedStepWeights* w, int count, bool starts,
                                 const double (*e)[kLanes], ExtendedFastChains::Lanes& lanes) {
  ChainRun<C1, false, V> one(lanes, starts);
  ChainRun<C2, false, V> two(lanes, starts);
  for (int m = 0; m < count; ++m) {
    one.marker(w[m], m == 0 && starts, e[m], lanes);
    two.marker(w[m], m == 0 && starts, e[m], lanes);
  }
  if (!one.finish(starts, lanes)) runChainCarefully<C1, V>(w, count, starts, e, lanes);
  if (!two.finish(starts, lanes)) runChainCarefully<C2, V>(w, count, starts, e, lanes);
}

// Every chain of the group, the largest beside the smallest.
template <class V>
PEDTALLY_FAST_INLINE void runAll(const ExtendedStepWeights* w, int count, bool starts,
                                 const double (*e)[kLanes], ExtendedFastChains::Lanes& lanes) {
  runTwo<4, 0, V>(w, count, starts, e, lanes);
  runTwo<5, 1, V>(w, count, starts, e, lanes);
  runTwo<2, 3, V>(w, count, starts, e, lanes);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target("avx512f"))) void runAllAvx512(const ExtendedStepWeights* w, int count, bool starts,
                                                     const double (*e)[kLanes],
                                                     ExtendedFastChains::Lanes& lanes) {
  runAll<V8>(w, count, starts, e, lanes);
}
__attribute__((target("avx2"))) void runAllAvx2(const ExtendedStepWeights* w, int count, bool starts,
                                                const double (*e)[kLanes],
                                                ExtendedFastChains::Lanes& lanes) {
  runAll<V4>(w, count, starts, e, lanes);
}
#endif
void runAllPortable(const ExtendedStepWeights* w, int count, bool starts, const double (*e)[kLanes],
                    ExtendedFastChains::Lanes& lanes) {
  runAll<V2>(w, count, starts, e, lanes);
}

// The sum of a lane's values of one chain: sumOf over the lane alone.
template <int C>
double laneSumOf(const ExtendedFastChains::Lanes& lanes, int k) {
  double x[kSize[C]];
  for (int j = 0; j < kSize[C]; ++j) x[j] = lanes.value[kOffset[C] + j][k];
  return sumOf<C>(x);
}
double laneSum(const ExtendedFastChains::Lanes& lanes, int chain, int k) {
  static_assert(kExtendedCount == 6);
  constexpr double (*sums[])(const ExtendedFastChains::Lanes&, int) = {
      laneSumOf<0>, laneSumOf<1>, laneSumOf<2>, laneSumOf<3>, laneSumOf<4>, laneSumOf<5>};
  return sums[chain](lanes, k);
}

}  // namespace

void ExtendedFastChains::Lanes::clear() {
  for (int k = 0; k < kLanes; ++k) {
    givenUp[k] = false;
    llr[k].fill(0);
    for (int c = 0; c < kExtendedCount; ++c) {
      magnitude[k][c] = 0;
      sum[c][k] = 1;
      exponent[c][k] = 0;
    }
  }
}

ExtendedFastChains::ExtendedFastChains(const std::vector<std::vector<double>>& recFrac,
                                       VectorPath path) {
  run_ = runAllPortable;
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  if (path == VectorPath::kAvx512) run_ = runAllAvx512;
  if (path == VectorPath::kAvx2) run_ = runAllAvx2;
#endif
  path_ = path;
  long long intervals = 0;
  for (const std::vector<double>& chromosome : recFrac) {
    firstInterval_.push_back(intervals);
    intervals += static_cast<long long>(chromosome.size()) + 1;  // a slot for the first marker
    markers_ += static_cast<long long>(chromosome.size()) + 1;
  }
  weights_.resize(static_cast<std::size_t>(intervals));
  scale_.resize(recFrac.size());
  scaleError_.fill(0);
  ExtendedStepWeights* out = weights_.data();
  for (std::size_t c = 0; c < recFrac.size(); ++c) {
    const std::vector<double>& chromosome = recFrac[c];
    *out++ = {};  // the first marker has no interval before it
    // The sums of ln u and ln A over the intervals, every term of one sign.
    long double lnStay[2] = {0, 0};
    for (double r : chromosome) {
      ExtendedStepWeights& w = *out++;
      const double u = 1 - r;  // as chainTransitions takes them
      double a, b;
      intervalWeights(r, a, b);
      w.rho = r / u;
      w.rho2 = 2 * w.rho;
      w.rhoRho = w.rho * w.rho;
      w.onePlusRho = 1 + w.rho;
      w.onePlusRhoRho = 1 + w.rhoRho;
      w.beta = b / a;
      w.beta2 = 2 * w.beta;
      w.betaBeta = w.beta * w.beta;
      w.onePlusBetaBeta = 1 + w.betaBeta;
      lnStay[0] += std::log(static_cast<long double>(u));
      lnStay[1] += std::log(static_cast<long double>(a));
    }
    // Each log within an ulp of long double, their sum within one per term,
    // the chain's scale within one of double more.
    const long double eps = std::numeric_limits<long double>::epsilon();
    const double terms = static_cast<double>(chromosome.size()) + 2;
    for (int k = 0; k < kExtendedCount; ++k) {
      const long double scale = kMeioses[k] * lnStay[0] + kSibPairs[k] * lnStay[1];
      scale_[c][static_cast<std::size_t>(k)] = static_cast<double>(scale);
      scaleError_[static_cast<std::size_t>(k)] +=
          (terms * static_cast<double>(eps) + 0x1p-53) * std::fabs(static_cast<double>(scale));
    }
  }
}

void ExtendedFastChains::run(int chromosome, int first, int count, const double (*e)[kLanes],
                             Lanes& lanes) const {
  const ExtendedStepWeights* w =
      weights_.data() + firstInterval_[static_cast<std::size_t>(chromosome)] + first;
  run_(w, count, first == 0, e, lanes);
}

void ExtendedFastChains::close(int chromosome, Lanes& lanes) const {
  const ExtendedLlr& stays = scale_[static_cast<std::size_t>(chromosome)];
  for (int k = 0; k < kLanes; ++k) {
    for (int c = 0; c < kExtendedCount; ++c) {
      const double ln = std::log(laneSum(lanes, c, k));
      const double scale = lanes.exponent[c][k] * std::numbers::ln2;
      const double stay = stays[static_cast<std::size_t>(c)];
      lanes.llr[k][c] += (ln + scale) + stay;
      // The exact path's sum of a chromosome may be rescaled otherwise (its
      // values differ from these by the stays): its logarithm and scale
      // within 2·256·ln 2 of these in size.
      lanes.magnitude[k][c] += std::fabs(ln) + std::fabs(scale) + std::fabs(stay) + 512 * std::numbers::ln2;
    }
  }
}

void ExtendedFastChains::result(const Lanes& lanes, int k, ExtendedLlr& llr, double& bound) const {
  bound = 0;
  for (int c = 0; c < kExtendedCount; ++c) {
    llr[c] = lanes.givenUp[k] ? std::numeric_limits<double>::quiet_NaN() : lanes.llr[k][c];
    // The division into LODs rounds once more: u·|llr|.
    bound = std::max(bound, extendedFastBound(markers_, chromosomes(), lanes.magnitude[k][c]) +
                                scaleError_[static_cast<std::size_t>(c)] +
                                0x1p-53 * std::fabs(lanes.llr[k][c]));
  }
}

double extendedFastBound(long long markers, int chromosomes, double magnitude) {
  // docs/extended-relationships.md: each path's chain values are the real
  // ones times (1 + θ), |θ| ≤ γ(16 a marker and 9 a chromosome), γ(n) =
  // n·u / (1 - n·u); the logarithms, the scale and the sums over the
  // chromosomes add at most (chromosomes + 4)·u times the magnitude.
  constexpr double u = 0x1p-53;
  const double roundings = 16.0 * static_cast<double>(markers) + 9.0 * chromosomes;
  const double gamma = roundings * u / (1 - roundings * u);
  const double logs = (chromosomes + 4.0) * u * magnitude;
  return 2 * (1.01 * gamma + 1.01 * logs) + 0x1p-1000;
}

}  // namespace pedtally
