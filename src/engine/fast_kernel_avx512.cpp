#include "engine/fast_kernel_avx512.h"
#include "engine/fast_kernel_step.h"

#include <algorithm>
#include <cstring>

// GCC 12's AVX-512 intrinsics start their results from an undefined
// register, which its flow analysis takes for an uninitialized read (GCC
// bug 105593); the warning is about the header, not about this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace pedtally {

#define PEDTALLY_AVX512 __attribute__((target("avx512f")))
#define PEDTALLY_AVX512_INLINE PEDTALLY_AVX512 __attribute__((always_inline)) inline

namespace {

// The chain values of a batch's eight lanes; their scales stay in the
// LaneChains, which only a rescale touches.
using Lanes = ChainLanes<8>;

PEDTALLY_AVX512_INLINE const SnpTileRow& rowAt(const SnpTileRow* rows, std::uint32_t at) {
  return *reinterpret_cast<const SnpTileRow*>(reinterpret_cast<const char*>(rows) + at);
}

PEDTALLY_AVX512_INLINE __m512i load(const std::uint64_t* p) { return _mm512_loadu_si512(p); }

// As scaleOf of the AVX2 path, eight lanes at once: the same factor and the
// same exponent (0 where the lane's largest value is zero, below the normal
// range or not finite).
PEDTALLY_AVX512_INLINE void scaleOf(__m512d m, __m512d& factor, __m512d& exponent) {
  const __m512i e = _mm512_and_epi64(_mm512_srli_epi64(_mm512_castpd_si512(m), 52),
                                     _mm512_set1_epi64(0x7ff));
  const __m512i top = _mm512_set1_epi64(2046);
  const __mmask8 valid = _mm512_cmpgt_epi64_mask(e, _mm512_setzero_si512()) &
                         _mm512_cmpgt_epi64_mask(top, e);
  const __m512d bits = _mm512_castsi512_pd(_mm512_slli_epi64(_mm512_sub_epi64(top, e), 52));
  factor = _mm512_mask_blend_pd(valid, _mm512_set1_pd(1.0), bits);
  // e as a double: 2^52 + e has e in its low mantissa bits.
  const __m512i two52 = _mm512_set1_epi64(0x4330000000000000);
  const __m512d asDouble = _mm512_sub_pd(_mm512_castsi512_pd(_mm512_or_epi64(e, two52)),
                                         _mm512_castsi512_pd(two52));
  exponent = _mm512_maskz_sub_pd(valid, asDouble, _mm512_set1_pd(1023.0));
}

PEDTALLY_AVX512_INLINE void rescale(Lanes& c, LaneChains& chains) {
  __m512d factor, exponent;
  scaleOf(_mm512_max_pd(c.f0, _mm512_max_pd(c.f1, c.f2)), factor, exponent);
  c.f0 = _mm512_mul_pd(c.f0, factor);
  c.f1 = _mm512_mul_pd(c.f1, factor);
  c.f2 = _mm512_mul_pd(c.f2, factor);
  _mm512_store_pd(chains.fScale, _mm512_add_pd(_mm512_load_pd(chains.fScale), exponent));
  scaleOf(_mm512_max_pd(c.h0, c.h1), factor, exponent);
  c.h0 = _mm512_mul_pd(c.h0, factor);
  c.h1 = _mm512_mul_pd(c.h1, factor);
  _mm512_store_pd(chains.hScale, _mm512_add_pd(_mm512_load_pd(chains.hScale), exponent));
}

// The chains of a batch at a chromosome's first marker, u being its weight
// w1 times the scale of the IBD-1 values after it.
PEDTALLY_AVX512_INLINE void start(Lanes& c, LaneChains& chains, __m512d u, __m512d w2) {
  const __m512d quarter = _mm512_set1_pd(0.25);
  c = {quarter, _mm512_mul_pd(quarter, u), _mm512_mul_pd(quarter, w2), _mm512_set1_pd(0.5),
       _mm512_mul_pd(quarter, u)};
  _mm512_store_pd(chains.fScale, _mm512_setzero_pd());
  _mm512_store_pd(chains.hScale, _mm512_setzero_pd());
}

PEDTALLY_AVX512_INLINE __m512d broadcast(const double& w) { return _mm512_set1_pd(w); }

// One interval and marker, with the IBD-1 values scaled (f1 = 2·r·F1 and
// h1 = r·H1, r = flip/stay of the next interval): the IBD-0 and IBD-2
// updates then take them as they are, and the scale moves on to the next
// interval through u = w1 · scaledRatio. Eight products (four of them fused
// with a sum) and four sums, against ten products and eight sums of the
// unscaled step: the fused multiply-adds round once where the unscaled step
// rounds twice, within the margin that guards every fast sib ratio.
PEDTALLY_AVX512_INLINE void step(Lanes& c, const ChainWeights& k, __m512d w1, __m512d w2) {
  const __m512d ff = broadcast(k.w[ChainWeights::kFF][0]);
  const __m512d keep1 = broadcast(k.w[ChainWeights::kKeep1][0]);
  const __m512d u = _mm512_mul_pd(w1, broadcast(k.scaledRatio));
  const __m512d f0 = _mm512_add_pd(_mm512_fmadd_pd(ff, c.f2, c.f0), c.f1);
  const __m512d f2 = _mm512_mul_pd(_mm512_add_pd(_mm512_fmadd_pd(ff, c.f0, c.f2), c.f1), w2);
  const __m512d f1 = _mm512_mul_pd(
      _mm512_fmadd_pd(broadcast(k.scaledC2), _mm512_add_pd(c.f0, c.f2), _mm512_mul_pd(keep1, c.f1)),
      u);
  const __m512d h0 = _mm512_add_pd(c.h0, c.h1);
  const __m512d h1 = _mm512_mul_pd(_mm512_fmadd_pd(ff, c.h0, c.h1), u);
  c = {f0, f1, f2, h0, h1};
}

// A batch's exact sums and counts while it runs through a tile.
struct Held {
  __m512d sum2, sum1;
  __m512i counts;
  PEDTALLY_AVX512_INLINE void add(const SnpTileRow& r) {
    sum2 = _mm512_add_pd(sum2, _mm512_loadu_pd(r.d2));
    sum1 = _mm512_add_pd(sum1, _mm512_loadu_pd(r.d1));
    counts = _mm512_add_epi64(counts, load(r.counts));
  }
};

template <int N>
PEDTALLY_AVX512_INLINE void tileBlocks(const ChainWeights* weights, const SnpTileRow* rows,
                                       const std::uint32_t* const* at, int count,
                                       bool startsChromosome, const std::uint8_t* rescaleAfter,
                                       const double* shift, LaneChains* const* chains) {
  // The held sums within the chain loop: each lane's sum still takes the
  // markers in order, and with 32 registers the sums of all the batches stay
  // in registers beside their chains, filling the slack the chain steps'
  // latency leaves in the add pipes.
  // The chains scaled as step takes them, and back at the end; a chain that
  // starts here is scaled from its start.
  const __m512d in = broadcast(count > 0 ? weights[0].w[ChainWeights::kSF2][0] : 1.0);
  const __m512d halfIn = broadcast(count > 0 ? weights[0].w[ChainWeights::kSF][0] : 1.0);
  Lanes c[N];
  Held held[N];
  for (int n = 0; n < N; ++n) {
    const LaneChains& ch = *chains[n];
    c[n] = {_mm512_load_pd(ch.f0), _mm512_mul_pd(_mm512_load_pd(ch.f1), in),
            _mm512_load_pd(ch.f2), _mm512_load_pd(ch.h0), _mm512_mul_pd(_mm512_load_pd(ch.h1), halfIn)};
    held[n] = {_mm512_load_pd(ch.sum2), _mm512_load_pd(ch.sum1), load(ch.counts)};
  }
  int m = 0;
  if (startsChromosome && count > 0) {
    for (int n = 0; n < N; ++n) {
      const SnpTileRow& r = rowAt(rows, at[n][0]);
      held[n].add(r);
      start(c[n], *chains[n], _mm512_mul_pd(_mm512_loadu_pd(r.e1), broadcast(weights[0].scaledRatio)),
            _mm512_loadu_pd(r.e2));
      if (rescaleAfter[0]) rescale(c[n], *chains[n]);
    }
    m = 1;
  }
  for (; m < count; ++m) {
    const ChainWeights& k = weights[m];
    for (int n = 0; n < N; ++n) {
      const SnpTileRow& r = rowAt(rows, at[n][m]);
      held[n].add(r);
      step(c[n], k, _mm512_loadu_pd(r.e1), _mm512_loadu_pd(r.e2));
    }
    if (rescaleAfter[m]) {
      for (int n = 0; n < N; ++n) rescale(c[n], *chains[n]);
    }
  }
  for (int n = 0; n < N; ++n) {
    LaneChains& ch = *chains[n];
    _mm512_store_pd(ch.sum2, held[n].sum2);
    _mm512_store_pd(ch.sum1, held[n].sum1);
    _mm512_storeu_si512(ch.counts, held[n].counts);
  }
  const __m512d out = broadcast(count > 0 ? weights[count - 1].scaledOut : 1.0);
  const __m512d twiceOut = _mm512_add_pd(out, out);
  for (int n = 0; n < N; ++n) {
    LaneChains& ch = *chains[n];
    _mm512_store_pd(ch.f0, c[n].f0);
    _mm512_store_pd(ch.f1, _mm512_mul_pd(c[n].f1, out));
    _mm512_store_pd(ch.f2, c[n].f2);
    _mm512_store_pd(ch.h0, c[n].h0);
    _mm512_store_pd(ch.h1, _mm512_mul_pd(c[n].h1, twiceOut));
    if (shift) addChainShift(ch, shift);
  }
}

// The entries of one row of a marker for eight lanes of classes `cls`
// (0 to 4; 4 only where the marker has five classes: a missing second
// member, weight 1, log-ratios +0 and no counts, as the AVX2 path masks it).
// Eight lanes' entries of a row of four, by class.
PEDTALLY_AVX512_INLINE __m512d pick(__m512i cls, const double* v) {
  return _mm512_permutexvar_pd(cls, _mm512_castpd256_pd512(_mm256_load_pd(v)));
}

PEDTALLY_AVX512_INLINE void putRow(const SnpMarker::Row& from, __m512i cls, SnpTileRow& to) {
  const __mmask8 typed = _mm512_cmple_epu64_mask(cls, _mm512_set1_epi64(3));
  const __m512d one = _mm512_set1_pd(1.0);
  _mm512_store_pd(to.e1, _mm512_mask_blend_pd(typed, one, pick(cls, from.e1)));
  _mm512_store_pd(to.e2, _mm512_mask_blend_pd(typed, one, pick(cls, from.e2)));
  _mm512_store_pd(to.d1, _mm512_maskz_mov_pd(typed, pick(cls, from.d1)));
  _mm512_store_pd(to.d2, _mm512_maskz_mov_pd(typed, pick(cls, from.d2)));
  const __m512i counts = _mm512_permutexvar_epi64(
      cls, _mm512_castsi256_si512(_mm256_load_si256(reinterpret_cast<const __m256i*>(from.counts))));
  _mm512_store_si512(to.counts, _mm512_maskz_mov_epi64(typed, counts));
}

// Lane l's codes at `valid` (at most eight) markers from m in the bytes of
// element l, from the lowest.
PEDTALLY_AVX512_INLINE __m512i laneCodes(const std::uint8_t* const yCodes[kChainLanes], int m,
                                         int valid) {
  alignas(64) std::uint64_t packed[kChainLanes];
  for (int l = 0; l < kChainLanes; ++l) {
    if (valid == 8) {
      std::memcpy(&packed[l], yCodes[l] + m, 8);
    } else {
      packed[l] = 0;
      for (int j = 0; j < valid; ++j) packed[l] |= std::uint64_t{yCodes[l][m + j]} << (8 * j);
    }
  }
  return _mm512_load_si512(packed);
}

// Twice the classes of the codes in the low bytes of the eight elements.
PEDTALLY_AVX512_INLINE __m512i classesOf(const SnpMarker& mk, __m512i codes) {
  const auto half = [&](int from) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mk.classOf + from));
  };
  const __m512i low = _mm512_cvtepu8_epi64(half(0));
  const __m512i high = _mm512_cvtepu8_epi64(half(8));
  return _mm512_permutex2var_epi64(low, _mm512_and_epi64(codes, _mm512_set1_epi64(15)), high);
}

}  // namespace

PEDTALLY_AVX512
void snpPrepareTileAvx512(const SnpMarker* markers, int count,
                          const std::uint8_t* const yCodes[kChainLanes], SnpTile& tile) {
  __m512i codes = _mm512_setzero_si512();
  for (int m = 0; m < count; ++m) {
    // The lanes' codes of eight markers at a time, a byte each in the lane's
    // element, so that a marker's classes take a shift and a permute, not
    // eight loads from the codes and eight from its classes.
    if (m % 8 == 0) codes = laneCodes(yCodes, m, std::min(8, count - m));
    const SnpMarker& mk = markers[m];
    const __m512i cls = _mm512_srli_epi64(classesOf(mk, codes), 1);
    codes = _mm512_srli_epi64(codes, 8);
    SnpTileRow* rows = tile.rows[m];
    for (int c = 0; c < kTileMissingRow; ++c) {
      const int a = mk.classOf[c] >> 1;
      if (a >= mk.typedClasses) continue;  // a code no one has here
      putRow(mk.rows[a], cls, rows[c]);
    }
  }
  // One identity row for the whole tile (snpTileRowOffsetsAvx2).
  SnpTileRow& identity = tile.rows[0][kTileMissingRow];
  _mm512_store_pd(identity.e1, _mm512_set1_pd(1.0));
  _mm512_store_pd(identity.e2, _mm512_set1_pd(1.0));
  _mm512_store_pd(identity.d1, _mm512_setzero_pd());
  _mm512_store_pd(identity.d2, _mm512_setzero_pd());
  _mm512_store_si512(identity.counts, _mm512_setzero_si512());
}

PEDTALLY_AVX512
void snpTileBlocksAvx512(const ChainWeights* weights, const SnpTileRow* rows,
                         const std::uint32_t* const* at, int batches, int count,
                         bool startsChromosome, const std::uint8_t* rescaleAfter,
                         const double* shift, LaneChains* const* chains) {
  static_assert(kAvx512TileBatches == 2);
  if (batches == 2) {
    tileBlocks<2>(weights, rows, at, count, startsChromosome, rescaleAfter, shift, chains);
  } else {
    tileBlocks<1>(weights, rows, at, count, startsChromosome, rescaleAfter, shift, chains);
  }
}

}  // namespace pedtally
