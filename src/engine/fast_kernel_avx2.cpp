#include "engine/fast_kernel_avx2.h"
#include "engine/fast_kernel_step.h"

#include <immintrin.h>

#include <algorithm>

namespace pedtally {

#define PEDTALLY_VECTOR __attribute__((target("avx2")))
#define PEDTALLY_INLINE PEDTALLY_VECTOR __attribute__((always_inline)) inline

namespace {

// A marker that changes nothing: every entry has weight 1, log-ratio -0.0
// (x + -0.0 is x for every x, -0.0 included) and no counts. It stands in for
// the markers past the end of a block in its last chunk of eight.
SnpMarker makeIdentity() {
  SnpMarker m{};
  for (SnpMarker::Row& row : m.rows) {
    for (int b = 0; b < 4; ++b) {
      row.e1[b] = row.e2[b] = 1.0;
      row.d1[b] = row.d2[b] = -0.0;
      row.counts[b] = 0;
    }
  }
  return m;
}
const SnpMarker kIdentity = makeIdentity();

// Four lanes' entries of a row of four doubles (or counts), chosen by idx,
// which holds 2c and 2c + 1 for lane class c.
PEDTALLY_INLINE __m256d pick(const double* row, __m256i idx) {
  return _mm256_castps_pd(
      _mm256_permutevar8x32_ps(_mm256_castpd_ps(_mm256_load_pd(row)), idx));
}
PEDTALLY_INLINE __m256i pick(const std::uint64_t* row, __m256i idx) {
  return _mm256_permutevar8x32_epi32(
      _mm256_load_si256(reinterpret_cast<const __m256i*>(row)), idx);
}

// What one group of four lanes adds up over a block.
struct Sums {
  __m256d sum2, sum1;
  __m256i counts;
};

// The entries of one group of four lanes at one marker, from one row.
struct Entries {
  __m256d e1, e2, d1, d2;
  __m256i counts;
};

// The four lanes' entries of `row`, by the classes spread out in the low
// bytes of `classes`. Where the marker has five classes, lanes whose second
// member is missing (class 4: entries 8 and 9, which the permute would wrap
// to 0 and 1) get weight 1 and add 0 and no counts, as a missing genotype
// does everywhere.
template <bool kMasked>
PEDTALLY_INLINE Entries pickEntries(const SnpMarker::Row& row, __m256i classes, __m256i spread) {
  const __m256i idx = _mm256_or_si256(_mm256_shuffle_epi8(classes, spread),
                                      _mm256_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1));
  Entries e{pick(row.e1, idx), pick(row.e2, idx), pick(row.d1, idx), pick(row.d2, idx),
            pick(row.counts, idx)};
  if constexpr (kMasked) {
    const __m256i missing = _mm256_cmpgt_epi32(idx, _mm256_set1_epi32(7));
    const __m256d m = _mm256_castsi256_pd(missing);
    const __m256d one = _mm256_set1_pd(1.0);
    e.e1 = _mm256_blendv_pd(e.e1, one, m);
    e.e2 = _mm256_blendv_pd(e.e2, one, m);
    e.d2 = _mm256_andnot_pd(m, e.d2);
    e.d1 = _mm256_andnot_pd(m, e.d1);
    e.counts = _mm256_andnot_si256(missing, e.counts);
  }
  return e;
}

// Adds one marker's exact values to a group's sums.
PEDTALLY_INLINE void addToSums(Sums& s, __m256d d2, __m256d d1, __m256i counts) {
  s.sum2 = _mm256_add_pd(s.sum2, d2);
  s.sum1 = _mm256_add_pd(s.sum1, d1);
  s.counts = _mm256_add_epi64(s.counts, counts);
  // Keep the sums in registers, marker by marker: without this the compiler
  // holds the entries of later markers back for them and spills.
  asm("" : "+x"(s.sum2), "+x"(s.sum1), "+x"(s.counts));
}

// One marker of one group: the entries of the four lanes from the first
// member's row, the weights to w[0..1], the exact values to the sums.
template <bool kMasked>
PEDTALLY_INLINE void gatherGroup(const SnpMarker& mk, std::uint8_t xCode, __m256i classes,
                                 __m256i spread, __m256d* w, Sums& s) {
  const Entries e = pickEntries<kMasked>(mk.rows[mk.classOf[xCode] >> 1], classes, spread);
  w[0] = e.e1;
  w[1] = e.e2;
  addToSums(s, e.d2, e.d1, e.counts);
}

// Byte controls that spread the classes of group k's four lanes, held at
// bytes 8h + 4k .. 8h + 4k + 3 of a marker pair's sixteen, into the low
// bytes of dwords 2l and 2l + 1.
PEDTALLY_INLINE __m256i spreadControl(int at) {
  const char a = static_cast<char>(at), b = static_cast<char>(at + 1);
  const char c = static_cast<char>(at + 2), d = static_cast<char>(at + 3);
  const char z = static_cast<char>(0x80);
  return _mm256_setr_epi8(a, z, z, z, a, z, z, z, b, z, z, z, b, z, z, z,  //
                          c, z, z, z, c, z, z, z, d, z, z, z, d, z, z, z);
}

// Eight markers of a block from m0 on, for the eight second members: calls
// f(m, real, marker, classes, h) for each of them (from `valid` on with
// `real` false and the identity as the marker), with the classes of the
// eight lanes in both halves of `classes` (at bytes h .. h + 7) for the
// spread controls.
template <class PerMarker>
PEDTALLY_INLINE void classChunk(const SnpMarker* markers, int m0, int valid,
                                const std::uint8_t* const yCodes[kChainLanes], PerMarker& f) {
  __m128i r[8];
  if (valid == 8) {
    for (int l = 0; l < 8; ++l) {
      r[l] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(yCodes[l] + m0));
    }
  } else {
    for (int l = 0; l < 8; ++l) {
      std::uint64_t v = 0;
      for (int j = 0; j < valid; ++j) v |= std::uint64_t{yCodes[l][m0 + j]} << (8 * j);
      r[l] = _mm_cvtsi64_si128(static_cast<long long>(v));
    }
  }
  // Eight markers by eight lanes into marker pairs: v[j / 2] holds marker
  // j's lanes in its half j % 2.
  const __m128i t0 = _mm_unpacklo_epi8(r[0], r[1]), t1 = _mm_unpacklo_epi8(r[2], r[3]);
  const __m128i t2 = _mm_unpacklo_epi8(r[4], r[5]), t3 = _mm_unpacklo_epi8(r[6], r[7]);
  const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
  const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
  const __m128i v[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2),
                        _mm_unpacklo_epi32(u1, u3), _mm_unpackhi_epi32(u1, u3)};
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) {
    const bool real = j < valid;
    const SnpMarker& mk = real ? markers[m0 + j] : kIdentity;
    const __m128i classes =
        _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(mk.classOf)), v[j >> 1]);
    f(m0 + j, real, mk, _mm256_broadcastsi128_si256(classes), 8 * (j & 1));
  }
}

// The markers of a block in chunks of eight.
template <class PerMarker>
PEDTALLY_INLINE void classBlock(const SnpMarker* markers, int count,
                                const std::uint8_t* const yCodes[kChainLanes], PerMarker& f) {
  int m0 = 0;
  for (; m0 + 8 <= count; m0 += 8) classChunk(markers, m0, 8, yCodes, f);
  if (m0 < count) classChunk(markers, m0, count - m0, yCodes, f);
}

// The gather of a batch whose groups have first members of their own: the
// weights of each marker to w, the exact values to the sums. Markers past
// the block's end are the identity.
struct GatherMarker {
  const std::uint8_t* const* xCodes;
  __m256d (*w)[4];
  Sums a, b;
  PEDTALLY_INLINE void operator()(int m, bool real, const SnpMarker& mk, __m256i both, int h) {
    const std::uint8_t xa = real ? xCodes[0][m] : 0, xb = real ? xCodes[1][m] : 0;
    if (mk.fiveClasses) {
      gatherGroup<true>(mk, xa, both, spreadControl(h), &w[m][0], a);
      gatherGroup<true>(mk, xb, both, spreadControl(h + 4), &w[m][2], b);
    } else {
      gatherGroup<false>(mk, xa, both, spreadControl(h), &w[m][0], a);
      gatherGroup<false>(mk, xb, both, spreadControl(h + 4), &w[m][2], b);
    }
  }
};

PEDTALLY_INLINE Sums loadSums(const PairTally* o) {
  return {_mm256_setr_pd(o[0].llr[0], o[1].llr[0], o[2].llr[0], o[3].llr[0]),
          _mm256_setr_pd(o[0].llr[1], o[1].llr[1], o[2].llr[1], o[3].llr[1]),
          _mm256_setzero_si256()};
}

PEDTALLY_INLINE void storeSums(const Sums& s, PairTally* o) {
  alignas(32) double s2[4], s1[4];
  alignas(32) std::uint64_t c[4];
  _mm256_store_pd(s2, s.sum2);
  _mm256_store_pd(s1, s.sum1);
  _mm256_store_si256(reinterpret_cast<__m256i*>(c), s.counts);
  for (int l = 0; l < 4; ++l) {
    o[l].llr[0] = s2[l];
    o[l].llr[1] = s1[l];
    addPackedCounts(o[l], c[l]);
  }
}

// First phase: the emission weights of every marker of the block into w
// (w[m][0..1]: w1 and w2 of group 0, w[m][2..3] of group 1), and the exact
// sums and counts into out.
PEDTALLY_VECTOR void gatherBlock(const SnpMarker* markers, int count,
                                 const std::uint8_t* const xCodes[2],
                                 const std::uint8_t* const yCodes[kChainLanes], __m256d (*w)[4],
                                 PairTally* out) {
  GatherMarker f{xCodes, w, loadSums(out), loadSums(out + 4)};
  classBlock(markers, count, yCodes, f);
  storeSums(f.a, out);
  storeSums(f.b, out + 4);
}

// The power of two that brings the largest value m of each lane into [1, 2),
// and the exponent taken out, as a double. Lanes whose largest value is zero,
// below the normal range or not finite get factor 1 and exponent 0, as in
// the general path.
PEDTALLY_INLINE void scaleOf(__m256d m, __m256d& factor, __m256d& exponent) {
  const __m256i e = _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(m), 52),
                                     _mm256_set1_epi64x(0x7ff));
  const __m256i top = _mm256_set1_epi64x(2046);
  const __m256i valid = _mm256_and_si256(_mm256_cmpgt_epi64(e, _mm256_setzero_si256()),
                                         _mm256_cmpgt_epi64(top, e));
  const __m256d bits = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_sub_epi64(top, e), 52));
  factor = _mm256_blendv_pd(_mm256_set1_pd(1.0), bits, _mm256_castsi256_pd(valid));
  // e as a double: 2^52 + e has e in its low mantissa bits.
  const __m256d two52 = _mm256_set1_pd(4503599627370496.0);
  const __m256d asDouble =
      _mm256_sub_pd(_mm256_or_pd(_mm256_castsi256_pd(e), two52), two52);
  exponent = _mm256_and_pd(_mm256_sub_pd(asDouble, _mm256_set1_pd(1023.0)),
                           _mm256_castsi256_pd(valid));
}

// The chain values of four lanes; their scales stay in the LaneChains.
using Group = ChainLanes<4>;

// Adds v to the scales of group k's four lanes.
PEDTALLY_INLINE void addToScales(double* scale, int k, __m256d v) {
  double* s = scale + 4 * k;
  _mm256_store_pd(s, _mm256_add_pd(_mm256_load_pd(s), v));
}

// Inlined: a call would take the chains' address and keep them in memory
// through the whole loop.
PEDTALLY_INLINE void rescale(Group& c, LaneChains& chains, int k) {
  __m256d factor, exponent;
  scaleOf(_mm256_max_pd(c.f0, _mm256_max_pd(c.f1, c.f2)), factor, exponent);
  c.f0 = _mm256_mul_pd(c.f0, factor);
  c.f1 = _mm256_mul_pd(c.f1, factor);
  c.f2 = _mm256_mul_pd(c.f2, factor);
  addToScales(chains.fScale, k, exponent);
  scaleOf(_mm256_max_pd(c.h0, c.h1), factor, exponent);
  c.h0 = _mm256_mul_pd(c.h0, factor);
  c.h1 = _mm256_mul_pd(c.h1, factor);
  addToScales(chains.hScale, k, exponent);
}

PEDTALLY_INLINE void start(Group& c, LaneChains& chains, int k, __m256d w1, __m256d w2) {
  chainStart(c, w1, w2);
  _mm256_store_pd(chains.fScale + 4 * k, _mm256_setzero_pd());
  _mm256_store_pd(chains.hScale + 4 * k, _mm256_setzero_pd());
}

PEDTALLY_INLINE __m256d weight(const ChainWeights& k, int which) {
  return _mm256_load_pd(k.w[which]);
}

// One interval and marker (fast_kernel_step.h). The weights are read as
// whole vectors, so that they enter the arithmetic as memory operands and
// take no registers.
PEDTALLY_INLINE void step(Group& c, const ChainWeights& k, __m256d w1, __m256d w2) {
  chainStep(c, weight(k, ChainWeights::kFF), weight(k, ChainWeights::kSF2),
            weight(k, ChainWeights::kSF), weight(k, ChainWeights::kKeep1),
            weight(k, ChainWeights::kF), w1, w2);
}

// Group k's lanes 4k .. 4k + 3 of a batch's chains, and back.
PEDTALLY_INLINE Group load(const LaneChains& c, int k) {
  return {_mm256_load_pd(c.f0 + 4 * k), _mm256_load_pd(c.f1 + 4 * k), _mm256_load_pd(c.f2 + 4 * k),
          _mm256_load_pd(c.h0 + 4 * k), _mm256_load_pd(c.h1 + 4 * k)};
}
PEDTALLY_INLINE void store(const Group& g, LaneChains& c, int k) {
  _mm256_store_pd(c.f0 + 4 * k, g.f0);
  _mm256_store_pd(c.f1 + 4 * k, g.f1);
  _mm256_store_pd(c.f2 + 4 * k, g.f2);
  _mm256_store_pd(c.h0 + 4 * k, g.h0);
  _mm256_store_pd(c.h1 + 4 * k, g.h1);
}

// The chain steps of both groups side by side over a block; weights.of(m,
// k, w1, w2) gives group k's emission weights at marker m.
template <class Weights>
PEDTALLY_INLINE void runChains(const ChainWeights* chain, int count, bool startsChromosome,
                               const std::uint8_t* rescaleAfter, const Weights& weights,
                               LaneChains& chains) {
  Group ga = load(chains, 0), gb = load(chains, 1);
  __m256d w1a, w2a, w1b, w2b;
  int m = 0;
  if (startsChromosome && count > 0) {
    weights.of(0, 0, w1a, w2a);
    weights.of(0, 1, w1b, w2b);
    start(ga, chains, 0, w1a, w2a);
    start(gb, chains, 1, w1b, w2b);
    if (rescaleAfter[0]) {
      rescale(ga, chains, 0);
      rescale(gb, chains, 1);
    }
    m = 1;
  }
  for (; m < count; ++m) {
    weights.of(m, 0, w1a, w2a);
    weights.of(m, 1, w1b, w2b);
    step(ga, chain[m], w1a, w2a);
    step(gb, chain[m], w1b, w2b);
    if (rescaleAfter[m]) {
      rescale(ga, chains, 0);
      rescale(gb, chains, 1);
    }
  }
  store(ga, chains, 0);
  store(gb, chains, 1);
}

// The weights gathered by the first phase.
struct GatheredWeights {
  const __m256d (*w)[4];
  PEDTALLY_INLINE void of(int m, int k, __m256d& w1, __m256d& w2) const {
    w1 = w[m][2 * k];
    w2 = w[m][2 * k + 1];
  }
};

// The tile's rows of one marker: by each typed code that occurs, the
// entries of its class picked from the marker's rows; the last, for the
// codes of missing genotypes, the identity.
struct PrepareMarker {
  SnpTile* tile;
  PEDTALLY_INLINE static void put(SnpTileRow& row, int k, const Entries& e) {
    _mm256_store_pd(row.e1 + 4 * k, e.e1);
    _mm256_store_pd(row.e2 + 4 * k, e.e2);
    _mm256_store_pd(row.d1 + 4 * k, e.d1);
    _mm256_store_pd(row.d2 + 4 * k, e.d2);
    _mm256_store_si256(reinterpret_cast<__m256i*>(row.counts + 4 * k), e.counts);
  }
  PEDTALLY_INLINE void operator()(int m, bool real, const SnpMarker& mk, __m256i both, int h) {
    if (!real) return;
    SnpTileRow* rows = tile->rows[m];
    for (int c = 0; c < kTileMissingRow; ++c) {
      const int a = mk.classOf[c] >> 1;
      if (a >= mk.typedClasses) continue;  // a code no one has here
      for (int k = 0; k < 2; ++k) {
        const __m256i spread = spreadControl(h + 4 * k);
        put(rows[c], k,
            mk.fiveClasses ? pickEntries<true>(mk.rows[a], both, spread)
                           : pickEntries<false>(mk.rows[a], both, spread));
      }
    }
    if (m > 0) return;  // one identity row serves the whole tile
    const Entries identity{_mm256_set1_pd(1.0), _mm256_set1_pd(1.0), _mm256_setzero_pd(),
                           _mm256_setzero_pd(), _mm256_setzero_si256()};
    put(rows[kTileMissingRow], 0, identity);
    put(rows[kTileMissingRow], 1, identity);
  }
};

PEDTALLY_INLINE __m256i counts(const std::uint64_t* c) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(c));
}

// Group k's sums as the chains hold them, and back.
PEDTALLY_INLINE Sums heldSums(const LaneChains& c, int k) {
  return {_mm256_load_pd(c.sum2 + 4 * k), _mm256_load_pd(c.sum1 + 4 * k), counts(c.counts + 4 * k)};
}
PEDTALLY_INLINE void holdSums(LaneChains& c, int k, const Sums& s) {
  _mm256_store_pd(c.sum2 + 4 * k, s.sum2);
  _mm256_store_pd(c.sum1 + 4 * k, s.sum1);
  _mm256_store_si256(reinterpret_cast<__m256i*>(c.counts + 4 * k), s.counts);
}

// The offsets of eight markers' rows from their codes (at most
// kTileMissingRow) and the offsets of their typed rows 0.
PEDTALLY_INLINE __m256i tileRowOffsets8(__m256i codes, __m256i typed0) {
  const __m256i typed = _mm256_add_epi32(
      _mm256_mullo_epi32(codes, _mm256_set1_epi32(sizeof(SnpTileRow))), typed0);
  return _mm256_blendv_epi8(typed, _mm256_set1_epi32(kTileMissingRow * sizeof(SnpTileRow)),
                            _mm256_cmpeq_epi32(codes, _mm256_set1_epi32(kTileMissingRow)));
}

// Byte offsets in a tile of the rows that a first member with codes xCodes
// reads at each of `count` markers: one vector sum for the whole tile
// instead of a table lookup a marker. Missing codes all read the first
// marker's identity row, so that a tile picks one identity, not one a
// marker.
PEDTALLY_INLINE void tileRowOffsets(const std::uint8_t* xCodes, int count, std::uint32_t* at) {
  constexpr int kMarker = sizeof(SnpTile::rows[0]);
  static_assert(kTileMarkers % 16 == 0);
  for (int h = 0; h < kTileMarkers; h += 16) {
    __m128i codes;
    if (count >= h + 16) {
      codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(xCodes + h));
    } else {
      alignas(16) std::uint8_t partial[16] = {};
      if (count > h) std::copy(xCodes + h, xCodes + count, partial);
      codes = _mm_load_si128(reinterpret_cast<const __m128i*>(partial));
    }
    // The codes of missing genotypes come after the typed ones.
    codes = _mm_min_epu8(codes, _mm_set1_epi8(kTileMissingRow));
    const __m256i first = _mm256_add_epi32(
        _mm256_setr_epi32(0, kMarker, 2 * kMarker, 3 * kMarker, 4 * kMarker, 5 * kMarker,
                          6 * kMarker, 7 * kMarker),
        _mm256_set1_epi32(h * kMarker));
    const __m256i next = _mm256_add_epi32(first, _mm256_set1_epi32(8 * kMarker));
    const __m256i lo = _mm256_cvtepu8_epi32(codes);
    const __m256i hi = _mm256_cvtepu8_epi32(_mm_srli_si128(codes, 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + h), tileRowOffsets8(lo, first));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + h + 8), tileRowOffsets8(hi, next));
    if (count <= h + 16) break;
  }
}

// The row at byte offset `at` from `rows`.
PEDTALLY_INLINE const SnpTileRow& tileRow(const SnpTileRow* rows, std::uint32_t at) {
  return *reinterpret_cast<const SnpTileRow*>(reinterpret_cast<const char*>(rows) + at);
}

// The weights of a tile, by the row of each marker.
struct TileWeights {
  const SnpTileRow* rows;
  const std::uint32_t* at;
  PEDTALLY_INLINE void of(int m, int k, __m256d& w1, __m256d& w2) const {
    const SnpTileRow& r = tileRow(rows, at[m]);
    w1 = _mm256_load_pd(r.e1 + 4 * k);
    w2 = _mm256_load_pd(r.e2 + 4 * k);
  }
};

}  // namespace

PEDTALLY_VECTOR
void snpBlockAvx2(const SnpMarker* markers, const ChainWeights* weights, int count,
              bool startsChromosome, const std::uint8_t* rescaleAfter, const double shift[2],
              const std::uint8_t* const xCodes[2],
              const std::uint8_t* const yCodes[kChainLanes], LaneChains& chains,
              PairTally* out) {
  __m256d w[kSnpBlockMarkers + 8][4];
  gatherBlock(markers, count, xCodes, yCodes, w, out);
  // Second phase: the chains of both groups side by side.
  runChains(weights, count, startsChromosome, rescaleAfter, GatheredWeights{w}, chains);
  addChainShift(chains, shift);
}

PEDTALLY_VECTOR
void snpPrepareTileAvx2(const SnpMarker* markers, int count,
                    const std::uint8_t* const yCodes[kChainLanes], SnpTile& tile) {
  PrepareMarker f{&tile};
  classBlock(markers, count, yCodes, f);
}

namespace {

PEDTALLY_INLINE void tileBlock(const ChainWeights* weights, const SnpTileRow* rows,
                               const std::uint32_t* at, int count, bool startsChromosome,
                               const std::uint8_t* rescaleAfter, const double* shift,
                               LaneChains& chains) {
  Sums a = heldSums(chains, 0), b = heldSums(chains, 1);
  for (int m = 0; m < count; ++m) {
    const SnpTileRow& r = tileRow(rows, at[m]);
    addToSums(a, _mm256_load_pd(r.d2), _mm256_load_pd(r.d1), counts(r.counts));
    addToSums(b, _mm256_load_pd(r.d2 + 4), _mm256_load_pd(r.d1 + 4), counts(r.counts + 4));
  }
  holdSums(chains, 0, a);
  holdSums(chains, 1, b);
  runChains(weights, count, startsChromosome, rescaleAfter, TileWeights{rows, at}, chains);
  if (shift) addChainShift(chains, shift);
}

}  // namespace

PEDTALLY_VECTOR
void snpTileBlockAvx2(const ChainWeights* weights, const SnpTileRow* rows, const std::uint32_t* at,
                  int count, bool startsChromosome, const std::uint8_t* rescaleAfter,
                  const double* shift, LaneChains& chains) {
  tileBlock(weights, rows, at, count, startsChromosome, rescaleAfter, shift, chains);
}

PEDTALLY_VECTOR
void snpTileRowOffsetsAvx2(const std::uint8_t* xCodes, int count, std::uint32_t* at) {
  tileRowOffsets(xCodes, count, at);
}

}  // namespace pedtally
