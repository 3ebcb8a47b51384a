#include "engine/extended_fast.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "model/likelihood.h"

// The helpers below take and give vectors of doubles and are inlined into
// the functions of each instruction set that run them (runAllAvx512,
// runAllAvx2, runAllPortable): no call between the paths passes a vector,
// so the ABI note GCC gives for them is moot.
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

// Grandparent: t0, t1 (IBD 1).
template <class V>
PEDTALLY_FAST_INLINE void stepGrandparent(V* x, const ExtendedStepWeights& w, const V& e) {
  const V u = broadcast<V>(w.u), v = broadcast<V>(w.v);
  const V n0 = u * x[0] + v * x[1];
  const V n1 = (v * x[0] + u * x[1]) * e;
  x[0] = n0;
  x[1] = n1;
}

// Two meioses counted (n = 0, one of the two full states of n = 1, n = 2),
// as great-grandparent's chain holds them and half first cousins' on each
// side of its sib indicator.
template <class V>
PEDTALLY_FAST_INLINE void stepTwoMeioses(const V& q0, const V& q1, const V& q2,
                                         const ExtendedStepWeights& w, V& n0, V& n1, V& n2) {
  const V uu = broadcast<V>(w.uu), vv = broadcast<V>(w.vv), uv = broadcast<V>(w.uv),
          uv2 = broadcast<V>(w.uv2), uuvv = broadcast<V>(w.uuvv);
  n0 = (uu * q0 + uv2 * q1) + vv * q2;
  n1 = uv * (q0 + q2) + uuvv * q1;
  n2 = (vv * q0 + uv2 * q1) + uu * q2;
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
  const V a = broadcast<V>(w.a), b = broadcast<V>(w.b);
  const V c00 = a * x[0] + b * x[1], c01 = b * x[0] + a * x[1];
  const V c10 = a * x[2] + b * x[3], c11 = b * x[2] + a * x[3];
  d[0] = a * c00 + b * c10;
  d[1] = a * c01 + b * c11;
  d[2] = b * c00 + a * c10;
  d[3] = b * c01 + a * c11;
}

// Avuncular: (a, b) at 2a + b, IBD 1 where a = 1. The sides move with their
// sib steps; where t changes (v) they exchange their roles.
template <class V>
PEDTALLY_FAST_INLINE void stepAvuncular(V* x, const ExtendedStepWeights& w, const V& e) {
  V d[4];
  stepTwoSibs(x, w, d);
  const V u = broadcast<V>(w.u), v = broadcast<V>(w.v), upv = broadcast<V>(w.upv);
  x[0] = upv * d[0];
  x[1] = u * d[1] + v * d[2];
  x[2] = (v * d[1] + u * d[2]) * e;
  x[3] = (upv * d[3]) * e;
}

// Half-avuncular: t + 2s, IBD 1 at t = s = 1. The meiosis, then the sibs.
template <class V>
PEDTALLY_FAST_INLINE void stepHalfAvuncular(V* x, const ExtendedStepWeights& w, const V& e) {
  const V u = broadcast<V>(w.u), v = broadcast<V>(w.v), a = broadcast<V>(w.a), b = broadcast<V>(w.b);
  const V c00 = u * x[0] + v * x[1], c10 = v * x[0] + u * x[1];  // s = 0
  const V c01 = u * x[2] + v * x[3], c11 = v * x[2] + u * x[3];  // s = 1
  x[0] = a * c00 + b * c01;
  x[1] = a * c10 + b * c11;
  x[2] = b * c00 + a * c01;
  x[3] = (b * c10 + a * c11) * e;
}

// First cousins: where t1 = t2, (a, b) at 2a + b (IBD 1 where a = 1); where
// not, (a, b) with a + b counted (0, one of the two of 1, 2). A step: the
// sibs of each part, then the meioses: neither (u²) keeps the part and the
// roles, t2 alone (uv) changes the part, t1 alone (vu) the part and the
// roles, both (v²) the roles.
template <class V>
PEDTALLY_FAST_INLINE void stepFirstCousins(V* x, const ExtendedStepWeights& w, const V& e) {
  V d0[4];
  stepTwoSibs(x, w, d0);
  const V aa = broadcast<V>(w.aa), bb = broadcast<V>(w.bb), ab = broadcast<V>(w.ab),
          ab2 = broadcast<V>(w.ab2), aabb = broadcast<V>(w.aabb);
  const V d100 = (aa * x[4] + ab2 * x[5]) + bb * x[6];
  const V d101 = ab * (x[4] + x[6]) + aabb * x[5];
  const V d111 = (bb * x[4] + ab2 * x[5]) + aa * x[6];
  const V uu = broadcast<V>(w.uu), vv = broadcast<V>(w.vv), uv = broadcast<V>(w.uv),
          uv2 = broadcast<V>(w.uv2), uuvv = broadcast<V>(w.uuvv);
  x[0] = uuvv * d0[0] + uv2 * d100;
  x[1] = (uu * d0[1] + vv * d0[2]) + uv2 * d101;
  x[2] = ((uu * d0[2] + vv * d0[1]) + uv2 * d101) * e;
  x[3] = (uuvv * d0[3] + uv2 * d111) * e;
  x[4] = uv2 * d0[0] + uuvv * d100;
  x[5] = uv * (d0[1] + d0[2]) + uuvv * d101;
  x[6] = uv2 * d0[3] + uuvv * d111;
}

// Half first cousins: the two meioses counted on each side of the sib
// indicator s, at 3s + n; IBD 1 at s = 1, n = 2.
template <class V>
PEDTALLY_FAST_INLINE void stepHalfFirstCousins(V* x, const ExtendedStepWeights& w, const V& e) {
  V m[6];
  stepTwoMeioses(x[0], x[1], x[2], w, m[0], m[1], m[2]);
  stepTwoMeioses(x[3], x[4], x[5], w, m[3], m[4], m[5]);
  const V a = broadcast<V>(w.a), b = broadcast<V>(w.b);
  for (int n = 0; n < 3; ++n) {
    x[n] = a * m[n] + b * m[3 + n];
    x[3 + n] = b * m[n] + a * m[3 + n];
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

// One chain of the lane group through markers [0, count) of a run (marker
// 0 the chromosome's first where `starts`), kWidth<V> lanes a vector and
// all the group's vectors in the same loop, so that their independent steps
// overlap. `careful`: each marker's sums checked, and those out of
// [2^-256, 2^256] brought back (outOfRange); else the run is left undone
// where any sum leaves the range, and false returned, as few runs do.
template <int C, bool careful, class V>
PEDTALLY_FAST_INLINE bool runChain(const ExtendedStepWeights* w, int count, bool starts,
                                   const double (*e)[kLanes], ExtendedFastChains::Lanes& lanes) {
  constexpr int N = kWidth<V>, G = kLanes / N, S = kSize[C];
  double(*value)[kLanes] = lanes.value + kOffset[C];
  int* exponent = lanes.exponent[C];
  V x[G][S], last[G];
  using Mask = decltype(last[0] < last[0]);
  Mask inRange[G];
  for (int g = 0; g < G; ++g) {
    for (int j = 0; j < S; ++j) x[g][j] = load<V>(value[j] + g * N);
    last[g] = load<V>(lanes.sum[C] + g * N);
    inRange[g] = last[g] == last[g];  // every lane so far
  }
  if (careful && starts) {
    for (int k = 0; k < kLanes; ++k) exponent[k] = 0;
  }
  for (int m = 0; m < count; ++m) {
    for (int g = 0; g < G; ++g) {
      const V em = load<V>(e[m] + g * N);
      if (m == 0 && starts) {
        startChain<C>(x[g], em);
        last[g] = broadcast<V>(1.0);
      } else {
        stepChain<C>(x[g], w[m], em);
      }
      V sum = sumOf<C>(x[g]);
      const Mask ok = (sum >= 0x1p-256) & (sum <= 0x1p256);
      if (careful) {
        long long all = -1;
        for (int k = 0; k < N; ++k) all &= ok[k];
        if (!all) outOfRange<C>(x[g], sum, last[g], exponent + g * N, lanes.givenUp + g * N);
      } else {
        inRange[g] &= ok;
      }
      last[g] = sum;
    }
  }
  if (!careful) {
    long long all = -1;
    for (int g = 0; g < G; ++g) {
      for (int k = 0; k < N; ++k) all &= inRange[g][k];
    }
    if (!all) return false;
    if (starts) {
      for (int k = 0; k < kLanes; ++k) exponent[k] = 0;
    }
  }
  for (int g = 0; g < G; ++g) {
    for (int j = 0; j < S; ++j) store(value[j] + g * N, x[g][j]);
    store(lanes.sum[C] + g * N, last[g]);
  }
  return true;
}

template <int C, class V>
__attribute__((noinline)) void runChainCarefully(const ExtendedStepWeights* w, int count, bool starts,
                                                 const double (*e)[kLanes],
                                                 ExtendedFastChains::Lanes& lanes) {
  runChain<C, true, V>(w, count, starts, e, lanes);
}

template <int C, class V>
PEDTALLY_FAST_INLINE void runChainOf(const ExtendedStepWeights* w, int count, bool starts,
                                     const double (*e)[kLanes], ExtendedFastChains::Lanes& lanes) {
  if (!runChain<C, false, V>(w, count, starts, e, lanes)) runChainCarefully<C, V>(w, count, starts, e, lanes);
}

// Every chain of the group.
template <class V>
PEDTALLY_FAST_INLINE void runAll(const ExtendedStepWeights* w, int count, bool starts,
                                 const double (*e)[kLanes], ExtendedFastChains::Lanes& lanes) {
  runChainOf<0, V>(w, count, starts, e, lanes);
  runChainOf<1, V>(w, count, starts, e, lanes);
  runChainOf<2, V>(w, count, starts, e, lanes);
  runChainOf<3, V>(w, count, starts, e, lanes);
  runChainOf<4, V>(w, count, starts, e, lanes);
  runChainOf<5, V>(w, count, starts, e, lanes);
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

// The sum of a lane's values of one chain, as sumOf takes them.
double laneSum(const ExtendedFastChains::Lanes& lanes, int chain, int k) {
  const int o = kOffset[chain];
  const auto x = [&](int j) { return lanes.value[o + j][k]; };
  switch (chain) {
    case 1: return (x(0) + (x(1) + x(1))) + x(2);
    case 4: return ((((x(0) + x(1)) + x(2)) + x(3)) + x(4)) + (x(5) + x(5)) + x(6);
    case 5: return ((x(0) + (x(1) + x(1))) + x(2)) + ((x(3) + (x(4) + x(4))) + x(5));
    default: {
      double s = x(0);
      for (int j = 1; j < kSize[chain]; ++j) s += x(j);
      return s;
    }
  }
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
  ExtendedStepWeights* out = weights_.data();
  for (const std::vector<double>& chromosome : recFrac) {
    *out++ = {};  // the first marker has no interval before it
    for (double r : chromosome) {
      ExtendedStepWeights& w = *out++;
      w.u = 1 - r;  // as chainTransitions takes them
      w.v = r;
      intervalWeights(r, w.a, w.b);
      w.uu = w.u * w.u;
      w.vv = w.v * w.v;
      w.uv = w.u * w.v;
      w.uv2 = 2 * w.uv;
      w.uuvv = w.uu + w.vv;
      w.upv = w.u + w.v;
      w.aa = w.a * w.a;
      w.bb = w.b * w.b;
      w.ab = w.a * w.b;
      w.ab2 = 2 * w.ab;
      w.aabb = w.aa + w.bb;
    }
  }
}

void ExtendedFastChains::run(int chromosome, int first, int count, const double (*e)[kLanes],
                             Lanes& lanes) const {
  const ExtendedStepWeights* w =
      weights_.data() + firstInterval_[static_cast<std::size_t>(chromosome)] + first;
  run_(w, count, first == 0, e, lanes);
}

void ExtendedFastChains::close(Lanes& lanes) const {
  for (int k = 0; k < kLanes; ++k) {
    for (int c = 0; c < kExtendedCount; ++c) {
      const double ln = std::log(laneSum(lanes, c, k));
      const double scale = lanes.exponent[c][k] * std::numbers::ln2;
      lanes.llr[k][c] += ln + scale;
      lanes.magnitude[k][c] += std::fabs(ln) + std::fabs(scale);
    }
  }
}

void ExtendedFastChains::result(const Lanes& lanes, int k, ExtendedLlr& llr, double& bound) const {
  bound = 0;
  for (int c = 0; c < kExtendedCount; ++c) {
    llr[c] = lanes.givenUp[k] ? std::numeric_limits<double>::quiet_NaN() : lanes.llr[k][c];
    bound = std::max(bound, extendedFastBound(markers_, chromosomes(), lanes.magnitude[k][c]));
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
