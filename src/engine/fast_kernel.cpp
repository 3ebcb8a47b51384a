#include "engine/fast_kernel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>

#include "engine/parallel_for.h"

namespace pedtally {

namespace {

// What a typed pair of IBS class `ibs` adds to the counts of a row.
constexpr std::uint64_t classCounts(int ibs) { return 1 + (std::uint64_t{1} << (16 * (ibs + 1))); }

// Lane `lane` of a row of the vector path: an entry of a marker's table
// (its weights and exact log-ratios) and its counts in the 16-bit fields.
template <class Row, class E>
void putEntry(Row& row, int lane, const E& e, std::uint64_t counts) {
  row.e1[lane] = e.e1;
  row.e2[lane] = e.e2;
  row.d1[lane] = e.d1;
  row.d2[lane] = e.d2;
  row.counts[lane] = counts;
}

constexpr double kLn2 = 0.69314718055994530942;
constexpr int L = FastKernel::kLanes;

using Chains = FastKernel::Chains;

// Multiplies a lane's values by the power of two that brings the largest
// into [1, 2), and counts the power. Exact: only the exponents change. A
// largest value of zero, below the normal range, or not finite is left
// alone; the result then is not finite and the pair goes the exact way.
inline void rescale(double* a, double* b, double* c, double* scale, int lanes) {
  for (int l = 0; l < lanes; ++l) {
    const double m = std::max(a[l], std::max(b ? b[l] : 0.0, c[l]));
    const std::uint64_t e = (std::bit_cast<std::uint64_t>(m) >> 52) & 0x7ff;
    if (e == 0 || e >= 2046) continue;
    const double factor = std::bit_cast<double>((2046 - e) << 52);  // 2^(1023 - e)
    a[l] *= factor;
    if (b) b[l] *= factor;
    c[l] *= factor;
    scale[l] += static_cast<double>(static_cast<int>(e) - 1023);
  }
}

// The steps of both chains over markers [0, count) of a gathered block:
// at each, the transitions of the interval ending there (or the start of the
// chromosome), then the marker's emissions, then a rescale where scheduled.
__attribute__((target_clones("avx2", "default")))
void runBlock(int count, bool startsChromosome, const double* stay, const double* flip,
              const std::uint8_t* rescaleAfter, const double (*e1)[L], const double (*e2)[L],
              Chains& c) {
  int m = 0;
  if (startsChromosome && count > 0) {
    for (int l = 0; l < L; ++l) {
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
    const double ss = s * s, ff = f * f, sf = s * f, sf2 = 2 * s * f, keep1 = ss + ff;
    const double* w1 = e1[m];
    const double* w2 = e2[m];
    for (int l = 0; l < L; ++l) {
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

// Per marker g: the end of the run from g of markers that `takes` accepts,
// each joined to the next by `joins(g)`; g itself where g is not taken.
template <class Takes, class Joins>
std::vector<int> runEnds(int total, Takes takes, Joins joins) {
  std::vector<int> end(static_cast<std::size_t>(total), 0);
  for (int g = total - 1; g >= 0; --g) {
    const auto ug = static_cast<std::size_t>(g);
    if (!takes(g)) {
      end[ug] = g;
    } else if (g + 1 < total && takes(g + 1) && joins(g)) {
      end[ug] = end[ug + 1];
    } else {
      end[ug] = g + 1;
    }
  }
  return end;
}

}  // namespace

void FastKernel::build(const GenotypeStore& store, const MarkerTables& tables, int threads,
                       bool vector, bool tiles, VectorPath widest) {
  store_ = &store;
  tables_ = &tables;
  const int total = store.nMarkersTotal();
  const auto ntotal = static_cast<std::size_t>(total);
  info_.assign(ntotal, MarkerInfo{});
  stay_.assign(ntotal, 0);
  flip_.assign(ntotal, 0);

  std::vector<long long> start(ntotal, -1);
  std::size_t size = 0;
  for (int g = 0; g < total; ++g) {
    const MarkerCoding& k = store.coding(g);
    MarkerInfo& info = info_[static_cast<std::size_t>(g)];
    info.offset = k.offset;
    info.typedCodes = k.typedCodes;
    info.escape = k.escape;
    info.width = k.width;
    stay_[static_cast<std::size_t>(g)] = tables.stay(g);
    flip_[static_cast<std::size_t>(g)] = tables.flip(g);
    if (tables.hasTable(g)) {
      start[static_cast<std::size_t>(g)] = static_cast<long long>(size);
      size += std::size_t{tables.side(g)} * tables.side(g);
    }
  }
  // The emission weights, and per marker the log of the largest and the
  // smallest of them (missing genotypes give weight 1).
  entries_.assign(size, Entry{});
  std::vector<double> hi(ntotal, 64), lo(ntotal, -64);  // on the fly: the worst carried
  parallelFor(ntotal, threads, [&](std::size_t begin, std::size_t end) {
    for (std::size_t g = begin; g < end; ++g) {
      if (start[g] < 0) continue;
      const std::size_t side = tables.side(static_cast<int>(g));
      const std::size_t n = side * side;
      const PairEntry* e = tables.entries(static_cast<int>(g));
      Entry* out = entries_.data() + start[g];
      double h = 0, l = 0;
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = {e[i].d1, e[i].d2, std::exp(e[i].d1), std::exp(e[i].d2)};
        for (double d : {e[i].d1, e[i].d2}) {
          if (d > h) h = d;
          if (d < l && std::isfinite(d)) l = d;  // weights of zero give exact zeros
        }
      }
      hi[g] = h;
      lo[g] = l;
    }
  });
  // The largest value of a lane's chain falls by at most 2^18 a step: the
  // IBD-0 state, whose weight is 1, keeps at least flip² (>= 2^-18) of it.
  // It rises by at most 4 times the largest weight (4 where the vector path
  // divides a step by stay² >= 1/4). After every step, every other value is
  // zero or at least 2^-20 times the ratio of the smallest nonzero weight to
  // the largest, times the largest value: each state takes at least flip²
  // of the largest. Rescaling (to [1, 2)) before the largest value could
  // pass 2^900, or fall so far that another value would leave the normal
  // range (below 2^-1000 here), keeps every nonzero value normal.
  rescaleAfter_.assign(ntotal, 0);
  auto up = [&](std::size_t g) { return hi[g] / kLn2 + 2; };
  auto spread = [&](std::size_t g) { return (hi[g] - lo[g]) / kLn2; };
  double grow = 0, shrink = 0;
  for (std::size_t g = 0; g < ntotal; ++g) {
    grow += up(g);
    shrink += 18;
    const std::size_t next = g + 1 < ntotal ? g + 1 : g;
    if (grow + up(next) > 900 || shrink + 18 + 20 + spread(next) > 1000) {
      rescaleAfter_[g] = 1;
      grow = shrink = 0;
    }
  }

  // Dense tables for markers of few alleles (SNPs above all): the classes
  // are the typed codes, then one for every missing genotype.
  std::vector<long long> denseStart(static_cast<std::size_t>(total), -1);
  dense_.clear();
  for (int g = 0; g < total; ++g) {
    const MarkerCoding& k = store.coding(g);
    if (start[static_cast<std::size_t>(g)] < 0 || k.nAlleles > kDenseMaxAlleles) continue;
    const std::uint32_t nsq = k.typedCodes, side = nsq + 1;
    denseStart[static_cast<std::size_t>(g)] = static_cast<long long>(dense_.size());
    const Entry* e = entries_.data() + start[static_cast<std::size_t>(g)];
    const std::uint8_t* cls = tables.ibs(g);
    const std::uint16_t* slot = tables.slots(g);
    for (std::uint32_t a = 0; a < side; ++a) {
      for (std::uint32_t b = 0; b < side; ++b) {
        DenseEntry d{0.0, 0.0, 1.0, 1.0, 0};  // missing, or a code that does not occur
        if (a < nsq && b < nsq && slot[a] != MarkerTables::kAbsent &&
            slot[b] != MarkerTables::kAbsent) {
          const std::size_t at = tables.at(g, a, b);
          const Entry& t = e[at];
          d = {t.d1, t.d2, t.e1, t.e2, classCounts(cls[at])};
        }
        dense_.push_back(d);
      }
    }
  }
  for (int g = 0; g < total; ++g) {
    MarkerInfo& info = info_[static_cast<std::size_t>(g)];
    const long long at = start[static_cast<std::size_t>(g)];
    if (at >= 0) {
      info.entries = entries_.data() + at;
      info.ibs = tables.ibs(g);
      info.slots = tables.slots(g);
      info.side = tables.side(g);
    }
    const long long dat = denseStart[static_cast<std::size_t>(g)];
    if (dat >= 0) {
      info.dense = dense_.data() + dat;
      info.denseSide = info.typedCodes + 1;
    }
  }
  auto at = [&](int g) -> const MarkerInfo& { return info_[static_cast<std::size_t>(g)]; };
  tableBytes_.assign(ntotal, 0);
  for (std::size_t g = 0; g < ntotal; ++g) {
    const MarkerInfo& k = info_[g];
    if (k.entries) tableBytes_[g] += std::size_t{k.side} * k.side * (sizeof(Entry) + 1);
    if (k.dense) tableBytes_[g] += std::size_t{k.denseSide} * k.denseSide * sizeof(DenseEntry);
  }
  gatherPartBytes_ = kGatherPartBytes;
  // Runs of markers that gatherUniform can take: dense tables of one size,
  // stored one after the other, and one-byte codes side by side.
  uniformEnd_ = runEnds(
      total, [&](int g) { return at(g).dense && at(g).width == 1 && !store.hasEscapes(g); },
      [&](int g) {
        const MarkerInfo &a = at(g), &b = at(g + 1);
        return b.typedCodes == a.typedCodes && b.offset == a.offset + 1 &&
               b.dense == a.dense + std::size_t{a.denseSide} * a.denseSide;
      });
  // Runs that gatherRows can take.
  rowsEnd_ = runEnds(
      total, [&](int g) { return at(g).entries && at(g).width == 1 && !store.hasEscapes(g); },
      [](int) { return true; });
  path_ = vector ? std::min(widest, widestVectorPath()) : VectorPath::kPortable;
  // The AVX-512 tiles scale the IBD-1 values by 2·flip/stay of the next
  // interval, down to 2^-9 of them for flips of 2^-10; the rescale schedule
  // keeps 22 bits of room below the values for that. The map's floor of the
  // recombination fraction (0.001) keeps every flip above 2^-9.
  if (path_ == VectorPath::kAvx512) {
    const std::vector<int>& starts = store.chromosomeStart();
    for (std::size_t c = 0; c + 1 < starts.size(); ++c) {
      for (int g = starts[c] + 1; g < starts[c + 1]; ++g) {
        if (!(flip_[static_cast<std::size_t>(g)] >= 0x1p-10)) path_ = VectorPath::kAvx2;
      }
    }
  }
  const bool vectorPath = path_ != VectorPath::kPortable;
  if (vectorPath) tileSteps_ = tileStepsFor(path_);
  buildSnp(store, tables, vectorPath);
  // Runs of markers that tiles can take from the tables: one- or two-byte
  // codes and at most kTableTileRows - 1 genotypes a marker.
  tableTileEnd_ = runEnds(
      total,
      [&](int g) {
        return at(g).entries && (at(g).width == 1 || at(g).width == 2) && !store.hasEscapes(g) &&
               at(g).side < static_cast<std::uint32_t>(kTableTileRows);
      },
      [](int) { return true; });
  tiles_ = tiles && vectorPath;
  groupShortRuns_ = 2 * snp_.size() >= static_cast<std::size_t>(total);
  if (snp_.size() == ntotal) {
    setPasses(kSnpPassPairs, kSnpWindowPairs);
  } else {
    setPasses(kPassPairs, kPassPairs / 2);
  }
  // Both the probability-space and the log-space recursions round at every
  // step, so the two drift apart in proportion to the markers: the tests
  // measure under 1e-15 LOD per marker (2.4e-12 over a chromosome of 3,000
  // markers). The margin allows 1e-12 per marker, a thousand times that.
  margin_ = 1e-9 * (1.0 + total / 1000.0);
}

void FastKernel::buildSnp(const GenotypeStore& store, const MarkerTables& tables, bool enabled) {
  const int total = store.nMarkersTotal();
  snp_.clear();
  snpIndex_.assign(static_cast<std::size_t>(total), -1);
  // Two-allele markers with one-byte codes and no escapes: at most four
  // typed genotypes (both orders of the heterozygote).
  auto takes = [&](int g) {
    if (!enabled) return false;
    const MarkerCoding& k = store.coding(g);
    return tables.hasTable(g) && k.nAlleles == 2 && k.width == 1 && !store.hasEscapes(g);
  };
  std::size_t eligible = 0;
  for (int g = 0; g < total; ++g) eligible += takes(g);
  snp_.resize(eligible);
  std::size_t next = 0;
  for (int g = 0; g < total; ++g) {
    if (!takes(g)) continue;
    snpIndex_[static_cast<std::size_t>(g)] = static_cast<int>(next);
    SnpMarker& m = snp_[next++];
    const MarkerInfo& info = info_[static_cast<std::size_t>(g)];
    const std::uint16_t* slot = tables.slots(g);
    // With at most three typed genotypes "missing" is the fourth class;
    // with four it is a fifth, which the vector path masks.
    m.fiveClasses = info.side == 4;
    m.typedClasses = static_cast<std::uint8_t>(info.side);
    const std::uint32_t missing = m.fiveClasses ? 4 : 3;
    for (std::uint32_t c = 0; c < 16; ++c) {
      const std::uint32_t cls = c < info.typedCodes && slot[c] != MarkerTables::kAbsent ? slot[c] : missing;
      m.classOf[c] = static_cast<std::uint8_t>(2 * cls);
    }
    for (std::uint32_t a = 0; a < 5; ++a) {
      for (std::uint32_t b = 0; b < 4; ++b) {
        // Missing, or a code that does not occur: the identity.
        const std::size_t at = std::size_t{a} * info.side + b;
        if (a >= info.side || b >= info.side) {
          putEntry(m.rows[a], static_cast<int>(b), kMissingEntry, 0);
        } else {
          putEntry(m.rows[a], static_cast<int>(b), info.entries[at], classCounts(info.ibs[at]));
        }
      }
    }
  }
  chainWeights_.resize(static_cast<std::size_t>(total));
  for (int g = 0; g < total; ++g) {
    const double s = stay_[static_cast<std::size_t>(g)], f = flip_[static_cast<std::size_t>(g)];
    const double ss = s * s, ff = f * f;
    const double w[ChainWeights::kCount] = {ff / ss, 2 * f / s, f / s, (ss + ff) / ss, f / s};
    for (int k = 0; k < ChainWeights::kCount; ++k) {
      for (int l = 0; l < 4; ++l) chainWeights_[static_cast<std::size_t>(g)].w[k][l] = w[k];
    }
  }
  // The scales of the IBD-1 values of the AVX-512 tiles: entering marker g
  // (after g - 1), 2·flip/stay of interval g; 1 before a chromosome's first
  // marker and after its last.
  const std::vector<int>& starts = store.chromosomeStart();
  for (std::size_t c = 0; c + 1 < starts.size(); ++c) {
    for (int g = starts[c]; g < starts[c + 1]; ++g) {
      ChainWeights& k = chainWeights_[static_cast<std::size_t>(g)];
      const double in = g == starts[c] ? 1.0 : k.w[ChainWeights::kSF2][0];
      const double out =
          g + 1 < starts[c + 1] ? chainWeights_[static_cast<std::size_t>(g) + 1].w[ChainWeights::kSF2][0]
                                : 1.0;
      k.scaledC2 = k.w[ChainWeights::kSF][0] * in;
      k.scaledRatio = out / in;
      k.scaledOut = 1 / out;
    }
  }
  // Runs of them with their codes side by side.
  snpEnd_ = runEnds(
      total, [&](int g) { return snpIndex_[static_cast<std::size_t>(g)] >= 0; },
      [&](int g) {
        return info_[static_cast<std::size_t>(g) + 1].offset ==
               info_[static_cast<std::size_t>(g)].offset + 1;
      });
  snpShift_.assign(2 * std::size_t{static_cast<std::size_t>(total)}, 0.0);
  const std::vector<int>& chromStart = store.chromosomeStart();
  for (std::size_t c = 0; c + 1 < chromStart.size(); ++c) {
    const int first = chromStart[c], last = chromStart[c + 1];
    for (int g0 = first; g0 < last; g0 += kBlock) {
      double full = 0, half = 0;
      for (int g = std::max(g0, first + 1); g < std::min(last, g0 + kBlock); ++g) {
        const double s = stay_[static_cast<std::size_t>(g)];
        full += std::log2(s * s);
        half += std::log2(s);
      }
      snpShift_[2 * static_cast<std::size_t>(g0)] = full;
      snpShift_[2 * static_cast<std::size_t>(g0) + 1] = half;
    }
  }
}

// A marker computed on the side: exactly, from the decoded genotypes. Kept
// out of line so that the hot loops keep their values in registers.
__attribute__((noinline)) FastKernel::SideMarker FastKernel::sideMarker(int x, int y, int g,
                                                                        PairTally& t) const {
  SideMarker m;
  markerExact(*store_, *tables_, x, y, g, t, m.d1, m.d2);
  m.e1 = std::exp(m.d1);
  m.e2 = std::exp(m.d2);
  return m;
}

void FastKernel::gatherUniform(int g0, int g1, const int* x, const int* y, int lanes,
                               Scratch& s, PairTally* out) const {
  // No genotype of the run holds the escape code, so every code is typed
  // (below n²) or missing, and min(code, n²) is its class.
  const MarkerInfo& k = info_[static_cast<std::size_t>(g0)];
  const std::uint32_t nsq = k.typedCodes, side = k.denseSide;
  const std::size_t tableSize = std::size_t{side} * side;
  const int count = g1 - g0;
  for (int l = 0; l < lanes; ++l) {
    const std::uint8_t* px = store_->codesOf(x[l]) + k.offset;
    const std::uint8_t* py = store_->codesOf(y[l]) + k.offset;
    const DenseEntry* table = k.dense;
    double sum2 = out[l].llr[0], sum1 = out[l].llr[1];
    std::uint64_t counts = 0;
    for (int j = 0; j < count; ++j, table += tableSize) {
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
    for (int l = lanes; l < L; ++l) s.e1[j][l] = s.e2[j][l] = 1.0;
  }
}

void FastKernel::gatherRows(int g0, int g1, const int* x, const int* y, Scratch& s,
                            PairTally* out) const {
  const std::uint8_t* cx[2] = {store_->codesOf(x[0]), store_->codesOf(x[4])};
  const std::uint8_t* cy[L];
  for (int l = 0; l < L; ++l) cy[l] = store_->codesOf(y[l]);
  for (int g = g0; g < g1; ++g) {
    const MarkerInfo& k = info_[static_cast<std::size_t>(g)];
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

void FastKernel::gather(int g0, int g1, const int* x, const int* y, int lanes, Scratch& s,
                        PairTally* out) const {
  if (uniformEnd_[static_cast<std::size_t>(g0)] >= g1) {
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
    cx[l] = store_->codesOf(x[l]);
    cy[l] = store_->codesOf(y[l]);
    sum2[l] = out[l].llr[0];
    sum1[l] = out[l].llr[1];
    typed[l] = out[l].n_typed;
    ibs0[l] = out[l].ibs[0];
    ibs1[l] = out[l].ibs[1];
    ibs2[l] = out[l].ibs[2];
  }
  for (int g = g0; g < g1; ++g) {
    const MarkerInfo k = info_[static_cast<std::size_t>(g)];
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
        D1 = D2 = 0.0;
        e1[l] = e2[l] = 1.0;
      } else {
        // Rare: a marker without a table, or an allele outside the codes.
        PairTally one{{0, 0, 0}, 0, {0, 0, 0, 0}};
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
    out[l].n_typed = typed[l];
    out[l].ibs = {ibs0[l], ibs1[l], ibs2[l]};
  }
}

int FastKernel::layLanes(const int* x, const int* y, int count, Scratch& s) const {
  int n = 0;
  auto lay = [&](int p) {
    s.laneX[n] = x[p];
    s.laneY[n] = y[p];
    s.lanePair[n] = p;
    ++n;
  };
  // A lane of no pair, for first member xl and second member yl.
  auto layNone = [&](int xl, int yl) {
    s.laneX[n] = xl;
    s.laneY[n] = yl;
    s.lanePair[n] = -1;
    ++n;
  };
  // Copies of the last lane, to a multiple of k.
  auto padTo = [&](int k) {
    while (n % k != 0) layNone(s.laneX[n - 1], s.laneY[n - 1]);
  };
  // Runs of fewer than eight pairs with one first member go first: those
  // of at least kShortGroupPairs pairs in groups of four of their own where
  // the vector path takes the markers (so that their batches take it, as
  // in the pairs within families), then the others, packed. A longer run
  // goes in batches of eight from its end; its head (the pairs before its
  // last multiple of eight) goes with the grouped short runs in groups of
  // four of its own, or, with tiles, in a batch of eight too, after the
  // second members that come before its own at the same distance from the
  // end of the longest run so far (in the all-pairs walk, the batch of the
  // longer runs that holds them, so that it shares their tiles), or copies
  // of its first pair where there is no longer run. A grouped short run
  // takes at most 8/5 lanes a pair, a long one at most seven lanes more
  // than its pairs and so 15/8 a pair, so kMaxLanes holds the lanes added.
  auto runEnd = [&](int p) {
    int q = p + 1;
    while (q < count && x[q] == x[p]) ++q;
    return q;
  };
  const bool groupShort = groupShortRuns_;
  for (int p = 0; p < count;) {
    const int q = runEnd(p), len = q - p;
    if (len < 8 && groupShort && len >= kShortGroupPairs) {
      for (int k = p; k < q; ++k) lay(k);
      padTo(4);
    } else if (len >= 8 && !tiles_) {
      for (int k = p; k < p + len % 8; ++k) lay(k);
      padTo(4);
    }
    p = q;
  }
  for (int p = 0; p < count;) {
    const int q = runEnd(p), len = q - p;
    if (len < 8 && !(groupShort && len >= kShortGroupPairs)) {
      for (int k = p; k < q; ++k) lay(k);
    }
    p = q;
  }
  padTo(kLanes);
  s.octets = n / kLanes;
  int longest = 0, longestLen = 0;
  for (int p = 0; p < count;) {
    const int q = runEnd(p), len = q - p;
    if (len >= 8) {
      const int head = len % 8;
      if (tiles_ && head > 0) {
        const int fill = kLanes - head;
        const int from = longest + longestLen - len - fill;
        for (int k = 0; k < fill; ++k) layNone(x[p], longestLen >= len + fill ? y[from + k] : y[p]);
      }
      for (int k = tiles_ ? p : p + head; k < q; ++k) lay(k);
      if (len > longestLen) {
        longest = p;
        longestLen = len;
      }
    }
    p = q;
  }
  for (int b = 0; b < n / kLanes; ++b) {
    const int* lx = s.laneX + b * kLanes;
    s.grouped[b] = lx[0] == lx[1] && lx[0] == lx[2] && lx[0] == lx[3] && lx[4] == lx[5] &&
                   lx[4] == lx[6] && lx[4] == lx[7];
  }
  return n;
}

void FastKernel::findShares(int batches, Scratch& s) const {
  std::fill(s.tiled, s.tiled + batches, false);
  s.shares = 0;
  s.shareStart[0] = 0;
  const int octets = batches - s.octets;
  if (!tiles_ || octets < kMinTileShare) return;
  auto secondOf = [&](int b) { return s.laneY + b * kLanes; };
  int* order = s.order;
  for (int k = 0; k < octets; ++k) order[k] = s.octets + k;
  std::sort(order, order + octets, [&](int a, int b) {
    const int* ya = secondOf(a);
    const int* yb = secondOf(b);
    for (int l = 0; l < kLanes; ++l) {
      if (ya[l] != yb[l]) return ya[l] < yb[l];
    }
    return a < b;
  });
  // Shares of at least kMinTileShare batches to the front of `order`.
  int kept = 0;
  for (int i = 0; i < octets;) {
    int j = i + 1;
    while (j < octets && std::equal(secondOf(order[i]), secondOf(order[i]) + kLanes,
                                    secondOf(order[j]))) {
      ++j;
    }
    if (j - i >= kMinTileShare) {
      s.shareStart[s.shares++] = kept;
      for (int k = i; k < j; ++k) {
        s.tiled[order[k]] = true;
        s.orderFirst[kept] = s.laneX[order[k] * kLanes];
        order[kept++] = order[k];
      }
    }
    i = j;
  }
  s.shareStart[s.shares] = kept;
  // The first members, each once (a pass holds several windows of a run),
  // and the bound of each share.
  int firsts = 0;
  for (int b = s.octets; b < batches; ++b) {
    if (s.tiled[b]) s.firsts[firsts++] = s.laneX[b * kLanes];
  }
  std::sort(s.firsts, s.firsts + firsts);
  firsts = static_cast<int>(std::unique(s.firsts, s.firsts + firsts) - s.firsts);
  for (int b = s.octets; b < batches; ++b) {
    if (!s.tiled[b]) continue;
    s.firstOf[b] = static_cast<int>(
        std::lower_bound(s.firsts, s.firsts + firsts, s.laneX[b * kLanes]) - s.firsts);
  }
  for (int k = 0; k < s.shares; ++k) {
    int bound = 0;
    for (int i = s.shareStart[k]; i < s.shareStart[k + 1]; ++i) {
      bound = std::max(bound, s.firstOf[order[i]] + 1);
    }
    s.shareFirsts[k] = bound;
    s.shareOrder[k] = k;
  }
  std::sort(s.shareOrder, s.shareOrder + s.shares, [&](int a, int b) {
    return s.shareFirsts[a] != s.shareFirsts[b] ? s.shareFirsts[a] < s.shareFirsts[b] : a < b;
  });
}

void FastKernel::snpBatch(int g0, int g1, bool startsChromosome, const std::uint8_t* rescaleAfter,
                          const int* x, const int* y, Chains& chains, PairTally* out) const {
  const std::uint32_t offset = info_[static_cast<std::size_t>(g0)].offset;
  const std::uint8_t* xCodes[2] = {store_->codesOf(x[0]) + offset, store_->codesOf(x[4]) + offset};
  const std::uint8_t* yCodes[kLanes];
  for (int l = 0; l < kLanes; ++l) yCodes[l] = store_->codesOf(y[l]) + offset;
  snpBlock(snp_.data() + snpIndex_[static_cast<std::size_t>(g0)],
           chainWeights_.data() + g0, g1 - g0, startsChromosome,
           rescaleAfter, snpShift_.data() + 2 * static_cast<std::size_t>(g0), xCodes, yCodes,
           chains, out);
}

void FastKernel::batchBlock(int b, int g0, int g1, bool startsChromosome, Scratch& s) const {
  const std::uint8_t* rescaleAfter = rescaleAfter_.data() + g0;
  const int* lx = s.laneX + b * L;
  const int* ly = s.laneY + b * L;
  PairTally* out = s.batchTally[b];
  if (s.grouped[b] && snpEnd_[static_cast<std::size_t>(g0)] >= g1) {
    snpBatch(g0, g1, startsChromosome, rescaleAfter, lx, ly, s.chains[b], out);
    return;
  }
  gatherBlock(b, g0, g1, startsChromosome, s);
}

void FastKernel::gatherBlock(int b, int g0, int g1, bool startsChromosome, Scratch& s) const {
  const int* lx = s.laneX + b * L;
  const int* ly = s.laneY + b * L;
  PairTally* out = s.batchTally[b];
  if (s.grouped[b] && rowsEnd_[static_cast<std::size_t>(g0)] >= g1 &&
      uniformEnd_[static_cast<std::size_t>(g0)] < g1) {
    gatherRows(g0, g1, lx, ly, s, out);
  } else {
    gather(g0, g1, lx, ly, L, s, out);
  }
  runBlock(g1 - g0, startsChromosome, stay_.data() + g0, flip_.data() + g0,
           rescaleAfter_.data() + g0, s.e1, s.e2, s.chains[b]);
}

int FastKernel::gatherPartEnd(int g0, int g1) const {
  std::size_t bytes = tableBytes_[static_cast<std::size_t>(g0)];
  int g = g0 + 1;
  for (; g < g1; ++g) {
    bytes += tableBytes_[static_cast<std::size_t>(g)];
    if (bytes > gatherPartBytes_) break;
  }
  return g;
}

void FastKernel::shareBlocks(int g0, int g1, bool startsChromosome, Scratch& s) const {
  const int* members = s.order;
  const bool twoAllele = snpEnd_[static_cast<std::size_t>(g0)] >= g1;
  if (!twoAllele && tableTileEnd_[static_cast<std::size_t>(g0)] < g1) {
    for (int i = 0; i < s.shareStart[s.shares]; ++i) {
      releaseSums(members[i], s);
      batchBlock(members[i], g0, g1, startsChromosome, s);
    }
    return;
  }
  // The chains hold the sums from block to block, as long as the 16-bit
  // fields of the counts cannot overflow.
  for (int i = 0; i < s.shareStart[s.shares]; ++i) {
    const int b = members[i];
    if (s.held[b] >= 0 && s.held[b] + (g1 - g0) > 0xffff) releaseSums(b, s);
    if (s.held[b] < 0) {
      snpTileSums(s.chains[b], s.batchTally[b]);
      s.held[b] = 0;
    }
    s.held[b] += g1 - g0;
  }
  // Two-allele tiles share by share through the block, so that a share's
  // chains stay in cache from tile to tile; tiles from the marker tables
  // tile by tile through the shares, so that the rows of the tables that
  // the first members read stay in cache from share to share, and each
  // first member's rows are assigned once a tile.
  // The block's shift goes in with its last tile.
  const double* shift = snpShift_.data() + 2 * static_cast<std::size_t>(g0);
  const auto tile = [&](int k, int t0, const std::uint32_t* firstsAt, std::size_t stride) {
    const int t1 = std::min(g1, t0 + kTileMarkers);
    shareTile(k, t0, t1, startsChromosome && t0 == g0, t1 == g1 ? shift : nullptr, twoAllele,
              firstsAt, stride, s);
  };
  if (twoAllele) {
    // Every first member has a batch in many shares of the pass: its rows'
    // offsets are worked out once a tile, before the shares, where the
    // offsets of all the first members for the block fit the scratch.
    const int tiles = (g1 - g0 + kTileMarkers - 1) / kTileMarkers;
    const std::size_t stride = static_cast<std::size_t>(tiles) * kTileMarkers;
    const int firsts = s.shares > 0 ? s.shareFirsts[s.shareOrder[s.shares - 1]] : 0;
    const bool once = static_cast<std::size_t>(firsts) * stride <= std::size(s.tableTileAt);
    if (once) {
      const std::uint32_t blockOffset = info_[static_cast<std::size_t>(g0)].offset;
      constexpr int kAhead = 4;  // first members whose codes are fetched ahead
      for (int f = 0; f < firsts; ++f) {
        if (f + kAhead < firsts) {
          const char* ahead =
              reinterpret_cast<const char*>(store_->codesOf(s.firsts[f + kAhead]) + blockOffset);
          for (int o = 0; o < g1 - g0; o += 64) __builtin_prefetch(ahead + o);
        }
        const std::uint8_t* codes = store_->codesOf(s.firsts[f]);
        std::uint32_t* at = s.tableTileAt + static_cast<std::size_t>(f) * stride;
        for (int t0 = g0; t0 < g1; t0 += kTileMarkers, at += kTileMarkers) {
          snpTileRowOffsets(codes + info_[static_cast<std::size_t>(t0)].offset,
                            std::min(g1, t0 + kTileMarkers) - t0, at);
        }
      }
    }
    for (int k = 0; k < s.shares; ++k) {
      for (int t = 0; t < tiles; ++t) {
        tile(k, g0 + t * kTileMarkers, once ? s.tableTileAt + t * kTileMarkers : nullptr, stride);
      }
    }
    return;
  }
  for (int t0 = g0; t0 < g1; t0 += kTileMarkers) {
    const int t1 = std::min(g1, t0 + kTileMarkers);
    int assigned = 0;
    for (int n = 0; n < s.shares; ++n) {
      const int k = s.shareOrder[n];
      if (s.shareFirsts[k] > assigned) {
        assignTableRows(t0, t1, assigned, s.shareFirsts[k], s);
        assigned = s.shareFirsts[k];
      }
      tile(k, t0, s.tableTileAt, kTileMarkers);
    }
  }
}

void FastKernel::shareTile(int k, int t0, int t1, bool startsChromosome, const double* shift,
                           bool twoAllele, const std::uint32_t* firstsAt, std::size_t stride,
                           Scratch& s) const {
  const int* members = s.order;
  const int i0 = s.shareStart[k], i1 = s.shareStart[k + 1];
  const int* ly = s.laneY + members[i0] * L;
  const std::uint32_t offset = info_[static_cast<std::size_t>(t0)].offset;
  if (twoAllele) {
    const std::uint8_t* yCodes[L];
    for (int l = 0; l < L; ++l) yCodes[l] = store_->codesOf(ly[l]) + offset;
    tileSteps_.prepare(snp_.data() + snpIndex_[static_cast<std::size_t>(t0)], t1 - t0, yCodes,
                       s.tile);
  } else {
    fillTableTile(t0, t1, ly, s);
  }
  const ChainWeights* weights = chainWeights_.data() + t0;
  const std::uint8_t* rescaleAfter = rescaleAfter_.data() + t0;
  const SnpTileRow* rows = twoAllele ? s.tile.rows[0] : s.tableTile;
  const int group = tileSteps_.batches;
  std::uint32_t offsets[kMaxTileBatches][kTileMarkers];
  for (int i = i0; i < i1; i += group) {
    const int n = std::min(group, i1 - i);
    // A share's chains outgrow the caches from one tile to the next:
    // fetch the next batches', and their first members' codes, while these
    // run.
    for (int j = i + n; j < std::min(i1, i + n + group); ++j) {
      const char* c = reinterpret_cast<const char*>(&s.chains[members[j]]);
      for (std::size_t o = 0; o < sizeof(Chains); o += 64) __builtin_prefetch(c + o);
      if (!firstsAt) __builtin_prefetch(store_->codesOf(s.orderFirst[j]) + offset);
    }
    const std::uint32_t* at[kMaxTileBatches];
    Chains* chains[kMaxTileBatches];
    for (int j = 0; j < n; ++j) {
      chains[j] = &s.chains[members[i + j]];
      if (firstsAt) {
        at[j] = firstsAt + static_cast<std::size_t>(s.firstOf[members[i + j]]) * stride;
      } else {
        snpTileRowOffsets(store_->codesOf(s.orderFirst[i + j]) + offset, t1 - t0, offsets[j]);
        at[j] = offsets[j];
      }
    }
    tileSteps_.run(weights, rows, at, n, t1 - t0, startsChromosome, rescaleAfter, shift, chains);
  }
}

void FastKernel::assignTableRows(int t0, int t1, int f0, int f1, Scratch& s) const {
  const int count = t1 - t0;
  if (f0 == 0) {
    for (int j = 0; j < count; ++j) {
      const MarkerInfo& k = info_[static_cast<std::size_t>(t0 + j)];
      std::fill(s.tableTileRowOf[j], s.tableTileRowOf[j] + k.side, std::uint16_t{0});
      s.tableTileRows[j] = 1;  // row 0: the identity, for first members missing there
    }
  }
  // A row for each genotype among the first members at each marker (first
  // member by first member, each one's codes in a row).
  for (int f = f0; f < f1; ++f) {
    const std::uint8_t* codes = store_->codesOf(s.firsts[f]);
    std::uint32_t* at = s.tableTileAt + static_cast<std::size_t>(f) * kTileMarkers;
    for (int j = 0; j < count; ++j) {
      const MarkerInfo& k = info_[static_cast<std::size_t>(t0 + j)];
      const std::uint32_t c = GenotypeStore::codeIn(codes, store_->coding(t0 + j));
      std::uint32_t r = 0;
      if (c < k.typedCodes) {
        const std::uint16_t slot = k.slots[c];
        r = s.tableTileRowOf[j][slot];
        if (r == 0) {
          r = s.tableTileRows[j]++;
          s.tableTileRowOf[j][slot] = static_cast<std::uint16_t>(r);
          s.tableTileSlot[j][r] = slot;
        }
      }
      at[j] = static_cast<std::uint32_t>((static_cast<std::size_t>(j) * kTableTileRows + r) *
                                         sizeof(SnpTileRow));
    }
  }
}

void FastKernel::fillTableTile(int t0, int t1, const int* ly, Scratch& s) const {
  // A missing second member reads the identity at every row: its lane's
  // step through the rows is then 0.
  static constexpr std::uint8_t kNoClass = 3;
  static constexpr std::uint64_t kCounts[kNoClass + 1] = {classCounts(0), classCounts(1),
                                                          classCounts(2), 0};
  for (int j = 0; j < t1 - t0; ++j) {
    const MarkerInfo& k = info_[static_cast<std::size_t>(t0 + j)];
    SnpTileRow* rows = s.tableTile + static_cast<std::size_t>(j) * kTableTileRows;
    for (int l = 0; l < L; ++l) putEntry(rows[0], l, kMissingEntry, 0);
    // Lane l's entry at row r: column[l][slot of r · step[l]].
    const Entry* column[L];
    const std::uint8_t* classes[L];
    std::size_t step[L];
    for (int l = 0; l < L; ++l) {
      const std::uint32_t c =
          GenotypeStore::codeIn(store_->codesOf(ly[l]), store_->coding(t0 + j));
      const bool typed = c < k.typedCodes;
      column[l] = typed ? k.entries + k.slots[c] : &kMissingEntry;
      classes[l] = typed ? k.ibs + k.slots[c] : &kNoClass;
      step[l] = typed ? k.side : 0;
    }
    // The entries, from the columns: a cache line each, most of the time
    // of a tile; fetched some rows ahead.
    constexpr std::uint32_t kAhead = 4;
    const std::uint16_t* slotOf = s.tableTileSlot[j];
    const std::uint32_t rowCount = s.tableTileRows[j];
    for (std::uint32_t r = 1; r < rowCount; ++r) {
      if (r + kAhead < rowCount) {
        const std::size_t ahead = slotOf[r + kAhead];
        for (int l = 0; l < L; ++l) __builtin_prefetch(column[l] + ahead * step[l]);
      }
      const std::size_t slot = slotOf[r];
      SnpTileRow& row = rows[r];
      for (int l = 0; l < L; ++l) {
        putEntry(row, l, column[l][slot * step[l]], kCounts[classes[l][slot * step[l]]]);
      }
    }
  }
}

void FastKernel::releaseSums(int b, Scratch& s) const {
  if (s.held[b] < 0) return;
  snpTileSumsOut(s.chains[b], s.batchTally[b]);
  s.held[b] = -1;
}

void FastKernel::finishChromosome(int b, Scratch& s) const {
  const Chains& ch = s.chains[b];
  PairTally* tally = s.batchTally[b];
  for (int l = 0; l < L; ++l) {
    PairTally& t = tally[l];
    t.llr[2] += std::log(ch.f0[l] + 2 * ch.f1[l] + ch.f2[l]) + ch.fScale[l] * kLn2;
    t.llr[3] += std::log(ch.h0[l] + ch.h1[l]) + ch.hScale[l] * kLn2;
  }
}

void FastKernel::setGatherParts(std::size_t bytes) { gatherPartBytes_ = bytes; }

void FastKernel::setPasses(int passPairs, int windowPairs) {
  passPairs_ = std::clamp(passPairs, 16, kPassPairs);
  windowPairs_ = std::clamp(windowPairs / 8 * 8, 8, passPairs_ / 2);
}

void FastKernel::evaluate(const int* x, const int* y, int count, Scratch& s,
                          PairTally* out) const {
  int pass = 0;
  s.callShares = 0;
  const auto flush = [&] {
    if (pass > 0) {
      evaluatePass(s.passX, s.passY, s.passAt, pass, s, out);
      s.callShares += s.shares;
    }
    pass = 0;
  };
  const auto take = [&](int p, int q) {
    if (pass + (q - p) > passPairs_) flush();
    for (int k = p; k < q; ++k, ++pass) {
      s.passX[pass] = x[k];
      s.passY[pass] = y[k];
      s.passAt[pass] = k;
    }
  };
  // A run's windows, counted from its end: window w holds the pairs
  // [end - (w + 1) · window, end - w · window), its last window also those
  // before. Runs of at least two windows are long; a pass takes the last
  // window of every run (all of a short one), in the order of the call,
  // then the window before it of every long run, and so on, so that the
  // second members of a window are those of the same window of the longer
  // runs, as the tiles want them.
  const int window = windowPairs_;
  const auto windowsOf = [&](int p, int q) { return std::max(1, (q - p) / window); };
  // A call that is one pass of whole runs goes through as it is, without a
  // copy of its pairs.
  if (count <= passPairs_) {
    bool whole = true;
    for (int p = 0; p < count && whole;) {
      int q = p + 1;
      while (q < count && x[q] == x[p]) ++q;
      whole = windowsOf(p, q) == 1;
      p = q;
    }
    if (whole) {
      if (count > 0) evaluatePass(x, y, nullptr, count, s, out);
      s.callShares = count > 0 ? s.shares : 0;
      return;
    }
  }
  int longRuns = 0, mostWindows = 1;
  for (int p = 0; p < count;) {
    int q = p + 1;
    while (q < count && x[q] == x[p]) ++q;
    const int windows = windowsOf(p, q);
    take(windows == 1 ? p : q - window, q);
    if (windows > 1) {
      s.longRunStart[longRuns] = p;
      s.longRunEnd[longRuns++] = q;
      mostWindows = std::max(mostWindows, windows);
    }
    p = q;
  }
  // A window that fits a pass of its own is not cut between two: the
  // shares would be.
  const auto slice = [&](int r, int w, int& from, int& to) {
    const int p = s.longRunStart[r], q = s.longRunEnd[r], windows = windowsOf(p, q);
    if (w >= windows) return false;
    to = q - w * window;
    from = w == windows - 1 ? p : to - window;
    return true;
  };
  for (int w = 1; w < mostWindows; ++w) {
    int pairs = 0, from, to;
    for (int r = 0; r < longRuns; ++r) {
      if (slice(r, w, from, to)) pairs += to - from;
    }
    if (pass + pairs > passPairs_ && pairs <= passPairs_) flush();
    for (int r = 0; r < longRuns; ++r) {
      if (slice(r, w, from, to)) take(from, to);
    }
  }
  flush();
}

void FastKernel::placeTallies(int batches, const int* at, Scratch& s, PairTally* out) const {
  PairTally* staged = s.staged;
  for (int b = 0; b < batches; ++b) {
    const int* pair = s.lanePair + b * L;
    bool inRow = pair[0] >= 0;
    const int first = inRow ? (at ? at[pair[0]] : pair[0]) : 0;
    for (int l = 1; l < L && inRow; ++l) {
      inRow = pair[l] >= 0 && (at ? at[pair[l]] : pair[l]) == first + l;
    }
    PairTally* t = inRow ? out + first : staged;
    if (!inRow) staged += L;
    for (int l = 0; l < L; ++l) t[l] = PairTally{{0, 0, 0}, 0, {0, 0, 0, 0}};
    s.batchTally[b] = t;
    s.isStaged[b] = !inRow;
  }
}

void FastKernel::releaseStaged(int batches, const int* at, Scratch& s, PairTally* out) const {
  for (int b = 0; b < batches; ++b) {
    if (!s.isStaged[b]) continue;
    const PairTally* t = s.batchTally[b];
    for (int l = 0; l < L; ++l) {
      const int p = s.lanePair[b * L + l];
      if (p >= 0) out[at ? at[p] : p] = t[l];
    }
  }
}

void FastKernel::evaluatePass(const int* x, const int* y, const int* at, int count, Scratch& s,
                              PairTally* out) const {
  const int lanes = layLanes(x, y, count, s);
  const int batches = lanes / L;
  placeTallies(batches, at, s, out);
  findShares(batches, s);
  std::fill(s.held, s.held + batches, -1);
  // Block by block, every batch: a block's markers then stay in cache for
  // all of them, and the batches of one first member (side by side) read its
  // rows of the block's tables while they are in cache. The batches that
  // share their second members go through tiles.
  const std::vector<int>& chromStart = store_->chromosomeStart();
  for (std::size_t c = 0; c + 1 < chromStart.size(); ++c) {
    const int first = chromStart[c], last = chromStart[c + 1];
    if (first == last) continue;
    for (int g0 = first; g0 < last; g0 += kBlock) {
      const int g1 = std::min(last, g0 + kBlock);
      if (snpEnd_[static_cast<std::size_t>(g0)] >= g1) {
        for (int b = 0; b < batches; ++b) {
          if (!s.tiled[b]) batchBlock(b, g0, g1, g0 == first, s);
        }
      } else {
        // The batches' lookups land anywhere in the tables of the markers
        // they gather, so the block goes in parts whose tables stay in the
        // core's own cache while every batch passes over them.
        for (int h0 = g0, h1; h0 < g1; h0 = h1) {
          h1 = gatherPartEnd(h0, g1);
          for (int b = 0; b < batches; ++b) {
            if (!s.tiled[b]) gatherBlock(b, h0, h1, h0 == first, s);
          }
        }
      }
      if (s.shares > 0) shareBlocks(g0, g1, g0 == first, s);
    }
    for (int b = 0; b < batches; ++b) finishChromosome(b, s);
  }
  for (int b = 0; b < batches; ++b) releaseSums(b, s);
  releaseStaged(batches, at, s, out);
}

}  // namespace pedtally
