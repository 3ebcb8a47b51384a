// The fast kernel's second stage: a batch through a block of markers, its
// entries gathered from the tables (or the two-allele vector path's rows)
// and its chains stepped, and the chains' ratios at a chromosome's end.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/fast_kernel.h"
#include "engine/fast_kernel_avx2.h"
#include "engine/fast_kernel_internal.h"

namespace pedtally {

using namespace kernel_internal;

namespace {

// Multiplies a lane's values by the power of two that brings the largest
// into [1, 2), and counts the power. Exact: only the exponents change. A
// largest value of zero, below the normal range, or not finite is left
// alone; the result then is not finite and the pair goes the exact way.
inline void rescale(double* a, double* b, double* c, double* scale, int lanes) {
  for (int l = 0; l < lanes; ++l) {
    const double m = std::max(a[l], std::max(b ? b[l] : 0.0, c[l]));
    // The 11 exponent bits of the double. For m = 0.375 = 1.5 · 2^-2, e is 1021, the factor below
    // is 2^2 = 4, m becomes 1.5 and the scale drops by 2.
    const std::uint64_t e = (std::bit_cast<std::uint64_t>(m) >> 52) & 0x7ff;
    // 2047 marks infinity and NaN. 2046 is still finite, but its factor would have an exponent
    // field of 0 and so be 0.0, which would wipe the lane.
    if (e == 0 || e >= 2046) continue;
    const double factor = std::bit_cast<double>((2046 - e) << 52);  // 2^(1023 - e)
    a[l] *= factor;
    if (b) b[l] *= factor;
    c[l] *= factor;
    scale[l] += static_cast<double>(static_cast<int>(e) - 1023);
  }
}

// The body of runBlockAvx2 and runBlockPortable.
__attribute__((always_inline)) inline void runBlockSteps(
    int count, bool startsChromosome, const double* stay, const double* flip,
    const std::uint8_t* rescaleAfter, const double (*e1)[L], const double (*e2)[L], Chains& c) {
  int m = 0;
  if (startsChromosome && count > 0) {
    for (int l = 0; l < L; ++l) {
      // f1 stands for one of two equal states, so before the weights f0 + 2 · f1 + f2 = 0.25 + 0.5
      // + 0.25 = 1, and h0 + h1 = 1. f0 and h0 take no weight, here or later.
      c.f0[l] = 0.25;
      c.f1[l] = 0.25 * e1[0][l];
      c.f2[l] = 0.25 * e2[0][l];
      c.h0[l] = 0.5;
      c.h1[l] = 0.5 * e1[0][l];
      c.fScale[l] = c.hScale[l] = 0;
    }
    if (rescaleAfter[0]) {
      rescale(c.f0, c.f1, c.f2, c.fScale, L);
      rescale(c.h0, nullptr, c.h1, c.hScale, L);
    }
    m = 1;
  }
  for (; m < count; ++m) {
    const double s = stay[m], f = flip[m];
    // With s = 0.9 and f = 0.1: ss = 0.81, sf2 = 0.18, ff = 0.01 and keep1 = 0.82. Of f0, 0.81
    // then stays, 0.09 goes to each of the two f1 states and 0.01 to f2, in all 1.
    const double ss = s * s, ff = f * f, sf = s * f, sf2 = 2 * s * f, keep1 = ss + ff;
    const double* w1 = e1[m];
    const double* w2 = e2[m];
    for (int l = 0; l < L; ++l) {
      // The old values are read before any is written: f1 and f2 need the f0 from before this
      // marker.
      const double f0 = c.f0[l], f1 = c.f1[l], f2 = c.f2[l], h0 = c.h0[l], h1 = c.h1[l];
      c.f0[l] = ss * f0 + sf2 * f1 + ff * f2;
      c.f1[l] = (sf * (f0 + f2) + keep1 * f1) * w1[l];
      c.f2[l] = (ff * f0 + sf2 * f1 + ss * f2) * w2[l];
      c.h0[l] = s * h0 + f * h1;
      c.h1[l] = (f * h0 + s * h1) * w1[l];
    }
    if (rescaleAfter[m]) {
      rescale(c.f0, c.f1, c.f2, c.fScale, L);
      rescale(c.h0, nullptr, c.h1, c.hScale, L);
    }
  }
}

}  // namespace

// Being forced inline, runBlockSteps is compiled here with AVX2 instructions, so this may run only
// where the processor has them; blockSteps checks that.
__attribute__((target("avx2"))) void kernel_internal::runBlockAvx2(
    int count, bool startsChromosome, const double* stay, const double* flip,
    const std::uint8_t* rescaleAfter, const double (*e1)[L], const double (*e2)[L], Chains& c) {
  runBlockSteps(count, startsChromosome, stay, flip, rescaleAfter, e1, e2, c);
}

void kernel_internal::runBlockPortable(int count, bool startsChromosome, const double* stay,
                                       const double* flip, const std::uint8_t* rescaleAfter,
                                       const double (*e1)[L], const double (*e2)[L], Chains& c) {
  runBlockSteps(count, startsChromosome, stay, flip, rescaleAfter, e1, e2, c);
}

// A marker computed on the side: exactly, from the decoded genotypes. Kept
// out of line so that the hot loops keep their values in registers.
__attribute__((noinline)) FastKernel::SideMarker FastKernel::sideMarker(int x, int y, int g,
                                                                        PairTally& t) const {
  SideMarker m;
  markerExact(*built_.store, *built_.markerTables, x, y, g, t, m.d1, m.d2);
  m.e1 = std::exp(m.d1);
  m.e2 = std::exp(m.d2);
  return m;
}

// Walks the run's code bytes and its dense tables side by side, one lane at a time. The markers of
// [g0, g1) must therefore share n² and side, with one byte each and their tables end to end;
// gather checks uniformEnd first.
void FastKernel::gatherUniform(int g0, int g1, const int* x, const int* y, int lanes,
                               Scratch& s, PairTally* out) const {
  // No genotype of the run holds the escape code, so every code is typed
  // (below n²) or missing, and min(code, n²) is its class.
  const MarkerInfo& k = built_.info[static_cast<std::size_t>(g0)];
  const std::uint32_t nsq = k.typedCodes, side = k.denseSide;
  const std::size_t tableSize = std::size_t{side} * side;
  const int count = g1 - g0;
  for (int l = 0; l < lanes; ++l) {
    const std::uint8_t* px = built_.store->codesOf(x[l]) + k.offset;
    const std::uint8_t* py = built_.store->codesOf(y[l]) + k.offset;
    const DenseEntry* table = k.dense;
    // The sums go on from the tally instead of being added to it at the end: rounding depends on
    // the order of additions, and this way the lengths of the blocks do not change the bits.
    double sum2 = out[l].llr[0], sum1 = out[l].llr[1];
    std::uint64_t counts = 0;
    for (int j = 0; j < count; ++j, table += tableSize) {
      // With nsq = 4 and side = 5, codes 2 and 255 become classes 2 and 4 and read entry 2 · 5 + 4
      // = 14, so a missing genotype needs no branch.
      const std::uint32_t a = std::min<std::uint32_t>(px[j], nsq);
      const std::uint32_t b = std::min<std::uint32_t>(py[j], nsq);
      const DenseEntry& e = table[a * side + b];
      counts += e.counts;
      s.e1[j][l] = e.e1;
      s.e2[j][l] = e.e2;
      sum2 += e.d2;
      sum1 += e.d1;
    }
    out[l].llr[0] = sum2;
    out[l].llr[1] = sum1;
    addPackedCounts(out[l], counts);
  }
  for (int j = 0; j < count; ++j) {
    // Lanes without a pair still go through the chain steps; weights of 1 keep them neutral, and
    // their tallies stay untouched.
    for (int l = lanes; l < L; ++l) s.e1[j][l] = s.e2[j][l] = 1.0;
  }
}

void FastKernel::gatherRows(int g0, int g1, const int* x, const int* y, Scratch& s,
                            PairTally* out) const {
  // Only x[0] and x[4] are read, so lanes 0 to 3 must share one first member, and lanes 4 to 7
  // likewise; gatherBlock tests s.grouped for it.
  const std::uint8_t* cx[2] = {built_.store->codesOf(x[0]), built_.store->codesOf(x[4])};
  const std::uint8_t* cy[L];
  for (int l = 0; l < L; ++l) cy[l] = built_.store->codesOf(y[l]);
  for (int g = g0; g < g1; ++g) {
    const MarkerInfo& k = built_.info[static_cast<std::size_t>(g)];
    const std::uint32_t off = k.offset, nsq = k.typedCodes;
    const int j = g - g0;
    for (int h = 0; h < 2; ++h) {
      const std::uint32_t a = cx[h][off];
      if (a >= nsq) {  // the first member is missing here
        for (int l = 4 * h; l < 4 * h + 4; ++l) {
          s.e1[j][l] = s.e2[j][l] = 1.0;
          s.d1[j][l] = s.d2[j][l] = 0.0;
          s.cls[j][l] = 0;
        }
        continue;
      }
      const std::size_t row = std::size_t{k.slots[a]} * k.side;
      const Entry* entries = k.entries + row;
      const std::uint8_t* ibs = k.ibs + row;
      for (int l = 4 * h; l < 4 * h + 4; ++l) {
        const std::uint32_t b = cy[l][off];
        if (b < nsq) {
          const std::uint16_t at = k.slots[b];
          const Entry& e = entries[at];
          s.e1[j][l] = e.e1;
          s.e2[j][l] = e.e2;
          s.d1[j][l] = e.d1;
          s.d2[j][l] = e.d2;
          // Class 0 is kept for missing, so IBS 0, 1 and 2 are stored as 1, 2 and 3, and the loop
          // below can count by comparison without a branch.
          s.cls[j][l] = static_cast<std::uint8_t>(1 + ibs[at]);
        } else {
          s.e1[j][l] = s.e2[j][l] = 1.0;
          s.d1[j][l] = s.d2[j][l] = 0.0;
          s.cls[j][l] = 0;
        }
      }
    }
  }
  // The exact sums, lane by lane in marker order, and the counts.
  double sum2[L], sum1[L];
  int typed[L] = {}, ibs0[L] = {}, ibs1[L] = {}, ibs2[L] = {};
  for (int l = 0; l < L; ++l) {
    sum2[l] = out[l].llr[0];
    sum1[l] = out[l].llr[1];
  }
  for (int j = 0; j < g1 - g0; ++j) {
    for (int l = 0; l < L; ++l) {
      sum2[l] += s.d2[j][l];
      sum1[l] += s.d1[j][l];
      const int c = s.cls[j][l];
      typed[l] += c != 0;
      ibs0[l] += c == 1;
      ibs1[l] += c == 2;
      ibs2[l] += c == 3;
    }
  }
  for (int l = 0; l < L; ++l) {
    out[l].llr[0] = sum2[l];
    out[l].llr[1] = sum1[l];
    out[l].n_typed += typed[l];
    out[l].ibs[0] += ibs0[l];
    out[l].ibs[1] += ibs1[l];
    out[l].ibs[2] += ibs2[l];
  }
}

// Unlike gatherRows, this lets each lane have its own first member. A uniform block goes to
// gatherUniform; otherwise each genotype pair is read from a table, taken as missing or sent to
// sideMarker.
void FastKernel::gather(int g0, int g1, const int* x, const int* y, int lanes, Scratch& s,
                        PairTally* out) const {
  if (built_.uniformEnd[static_cast<std::size_t>(g0)] >= g1) {
    gatherUniform(g0, g1, x, y, lanes, s, out);
    return;
  }
  // Everything the loop updates is held in locals, so that the compiler
  // need not reload the marker's fields after every store.
  const std::uint8_t* cx[L];
  const std::uint8_t* cy[L];
  double sum2[L], sum1[L];
  int typed[L], ibs0[L], ibs1[L], ibs2[L];
  for (int l = 0; l < lanes; ++l) {
    cx[l] = built_.store->codesOf(x[l]);
    cy[l] = built_.store->codesOf(y[l]);
    sum2[l] = out[l].llr[0];
    sum1[l] = out[l].llr[1];
    typed[l] = out[l].n_typed;
    ibs0[l] = out[l].ibs[0];
    ibs1[l] = out[l].ibs[1];
    ibs2[l] = out[l].ibs[2];
  }
  for (int g = g0; g < g1; ++g) {
    const MarkerInfo k = built_.info[static_cast<std::size_t>(g)];
    double* e1 = s.e1[g - g0];
    double* e2 = s.e2[g - g0];
    for (int l = 0; l < lanes; ++l) {
      std::uint32_t a = 0, b = 0;
      if (k.width == 1) {
        a = cx[l][k.offset];
        b = cy[l][k.offset];
      } else if (k.width == 2) {
        a = static_cast<std::uint32_t>(cx[l][k.offset] | (cx[l][k.offset + 1] << 8));
        b = static_cast<std::uint32_t>(cy[l][k.offset] | (cy[l][k.offset + 1] << 8));
      }
      double D1, D2;
      if (k.entries && a < k.typedCodes && b < k.typedCodes) {
        const std::size_t at = std::size_t{k.slots[a]} * k.side + k.slots[b];
        const Entry& e = k.entries[at];
        const std::uint8_t cls = k.ibs[at];
        ++typed[l];
        ibs0[l] += cls == 0;
        ibs1[l] += cls == 1;
        ibs2[l] += cls == 2;
        D1 = e.d1;
        D2 = e.d2;
        e1[l] = e.e1;
        e2[l] = e.e2;
      } else if (k.width != 8 && a < k.escape && b < k.escape &&
                 (a >= k.typedCodes || b >= k.typedCodes)) {
        // A missing genotype leaves the pair's result as it was: log-ratio 0, weight exp(0) = 1
        // and no count.
        D1 = D2 = 0.0;
        e1[l] = e2[l] = 1.0;
      } else {
        // Rare: a marker without a table, or an allele outside the codes.
        PairTally one{{0, 0, 0}, 0, {0, 0, 0, 0}};
        // The counts go to a zeroed tally of their own and then to the locals; written into out[l]
        // they would be lost when the locals are stored at the end.
        const SideMarker m = sideMarker(x[l], y[l], g, one);
        typed[l] += one.n_typed;
        ibs0[l] += one.ibs[0];
        ibs1[l] += one.ibs[1];
        ibs2[l] += one.ibs[2];
        D1 = m.d1;
        D2 = m.d2;
        e1[l] = m.e1;
        e2[l] = m.e2;
      }
      sum2[l] += D2;
      sum1[l] += D1;
    }
    for (int l = lanes; l < L; ++l) e1[l] = e2[l] = 1.0;
  }
  for (int l = 0; l < lanes; ++l) {
    out[l].llr[0] = sum2[l];
    out[l].llr[1] = sum1[l];
    // Plain stores, since the locals started from the tally's own values; gatherRows starts its
    // counts at 0 and has to add.
    out[l].n_typed = typed[l];
    out[l].ibs = {ibs0[l], ibs1[l], ibs2[l]};
  }
}

void FastKernel::snpBatch(int g0, int g1, bool startsChromosome, const std::uint8_t* rescaleAfter,
                          const int* x, const int* y, Chains& chains, PairTally* out) const {
  // The first marker's offset serves the whole block, so [g0, g1) must lie in one two-allele run,
  // as batchBlock checks through snpEnd.
  const std::uint32_t offset = built_.info[static_cast<std::size_t>(g0)].offset;
  const std::uint8_t* xCodes[2] = {built_.store->codesOf(x[0]) + offset, built_.store->codesOf(x[4]) + offset};
  const std::uint8_t* yCodes[kLanes];
  for (int l = 0; l < kLanes; ++l) yCodes[l] = built_.store->codesOf(y[l]) + offset;
  snpBlockAvx2(built_.snp.data() + built_.snpIndex[static_cast<std::size_t>(g0)],
           built_.chainWeights.data() + g0, g1 - g0, startsChromosome,
           rescaleAfter, built_.snpShift.data() + 2 * static_cast<std::size_t>(g0), xCodes, yCodes,
           chains, out);
}

void FastKernel::batchBlock(int b, int g0, int g1, bool startsChromosome, Scratch& s) const {
  const std::uint8_t* rescaleAfter = built_.rescaleAfter.data() + g0;
  const int* lx = s.laneX + b * L;
  const int* ly = s.laneY + b * L;
  PairTally* out = s.batchTally[b];
  // A block that leaves the two-allele run goes whole through gatherBlock. Both ways move the same
  // chains and tally on, so blocks may alternate between them but have to come in marker order.
  if (s.grouped[b] && built_.snpEnd[static_cast<std::size_t>(g0)] >= g1) {
    snpBatch(g0, g1, startsChromosome, rescaleAfter, lx, ly, s.chains[b], out);
    return;
  }
  gatherBlock(b, g0, g1, startsChromosome, s);
}

void FastKernel::gatherBlock(int b, int g0, int g1, bool startsChromosome, Scratch& s) const {
  const int* lx = s.laneX + b * L;
  const int* ly = s.laneY + b * L;
  PairTally* out = s.batchTally[b];
  if (s.grouped[b] && built_.rowsEnd[static_cast<std::size_t>(g0)] >= g1 &&
      built_.uniformEnd[static_cast<std::size_t>(g0)] < g1) {
    gatherRows(g0, g1, lx, ly, s, out);
  } else {
    gather(g0, g1, lx, ly, L, s, out);
  }
  built_.blockSteps(g1 - g0, startsChromosome, built_.stay.data() + g0, built_.flip.data() + g0,
                    built_.rescaleAfter.data() + g0, s.e1, s.e2, s.chains[b]);
}

// Ends a part before the marker whose table would take the sum past gatherPartBytes_. With a limit
// of 100 and tables of 60, 30 and 20 bytes, the part ends at g0 + 2. The first marker is taken
// unchecked, so a part has at least one and the caller moves on.
int FastKernel::gatherPartEnd(int g0, int g1) const {
  std::size_t bytes = built_.tableBytes[static_cast<std::size_t>(g0)];
  int g = g0 + 1;
  for (; g < g1; ++g) {
    bytes += built_.tableBytes[static_cast<std::size_t>(g)];
    if (bytes > gatherPartBytes_) break;
  }
  return g;
}

void FastKernel::finishChromosome(int b, Scratch& s) const {
  const Chains& ch = s.chains[b];
  PairTally* tally = s.batchTally[b];
  for (int l = 0; l < L; ++l) {
    PairTally& t = tally[l];
    // The log of the chain's total, f1 counted twice, plus the powers of two that rescale took
    // out: three values of 1.5 with fScale = -2 give ln 6 - 2 ln 2 = ln 1.5. The chromosomes add
    // up, so this must run once for each, after its last block.
    t.llr[2] += std::log(ch.f0[l] + 2 * ch.f1[l] + ch.f2[l]) + ch.fScale[l] * kLn2;
    t.llr[3] += std::log(ch.h0[l] + ch.h1[l]) + ch.hScale[l] * kLn2;
  }
}

}  // namespace pedtally
