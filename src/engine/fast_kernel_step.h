// The chain step of the fast kernel's vector paths, for any width N of
// doubles, in GCC's vector types, whose operators the including file
// compiles for its own instruction set. Written once so that
// every path rounds the same way: the general path's step with the full-sib
// transitions divided by stay² and the half-sib ones by stay, products and
// sums apart (no fused multiply-adds: they would put the sums on the
// multiply pipes and make the steps a third longer from one marker to the
// next), each sum in the same order on every path.
#pragma once

namespace pedtally {

// N doubles in one of GCC's vector types (the types of __m256d and
// __m512d, without their attributes, which template arguments drop).
template <int N>
struct Doubles {
  typedef double type __attribute__((vector_size(8 * N)));
};

// The chain values of a register's N lanes.
template <int N>
struct ChainLanes {
  using V = typename Doubles<N>::type;
  V f0, f1, f2, h0, h1;
};

// The chains at a chromosome's first marker, with its emission weights.
template <int N, class V = typename Doubles<N>::type>
__attribute__((always_inline)) inline void chainStart(ChainLanes<N>& c, const V& w1, const V& w2) {
  const V quarter = V{} + 0.25, half = V{} + 0.5;
  c = {quarter, quarter * w1, quarter * w2, half, half * w1};
}

// One interval and marker: the transition weights (ChainWeights' kFF, kSF2,
// kSF, kKeep1, kF), then the emission weights w1 and w2.
template <int N, class V = typename Doubles<N>::type>
__attribute__((always_inline)) inline void chainStep(ChainLanes<N>& c, const V& ff, const V& sf2,
                                                     const V& sf, const V& keep1, const V& f,
                                                     const V& w1, const V& w2) {
  const V ff0 = ff * c.f0;
  const V ff2 = ff * c.f2;
  const V a = sf2 * c.f1;
  const V f0 = (c.f0 + ff2) + a;
  const V f2 = ((ff0 + c.f2) + a) * w2;
  const V f1 = (sf * (c.f0 + c.f2) + keep1 * c.f1) * w1;
  const V h0 = c.h0 + f * c.h1;
  const V h1 = (f * c.h0 + c.h1) * w1;
  c = {f0, f1, f2, h0, h1};
}

}  // namespace pedtally
