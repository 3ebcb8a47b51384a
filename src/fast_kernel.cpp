#include "fast_kernel.h"

#include <algorithm>
#include <cmath>

#include "pedtally_main.h"

namespace pedtally {

namespace {

constexpr double kLn2 = 0.69314718055994530942;

// One step of both chains for every lane: the transitions of the interval,
// then the emissions of the marker behind it.
__attribute__((target_clones("avx2", "default")))
void stepLanes(double stay, double flip, const double* e1, const double* e2, double* f0,
               double* f1, double* f2, double* h0, double* h1) {
  const double ss = stay * stay, ff = flip * flip, sf = stay * flip, sf2 = 2 * stay * flip;
  const double keep1 = ss + ff;
  for (int l = 0; l < FastKernel::kLanes; ++l) {
    const double a0 = ss * f0[l] + sf2 * f1[l] + ff * f2[l];
    const double a1 = (sf * (f0[l] + f2[l]) + keep1 * f1[l]) * e1[l];
    const double a2 = (ff * f0[l] + sf2 * f1[l] + ss * f2[l]) * e2[l];
    const double b0 = stay * h0[l] + flip * h1[l];
    const double b1 = (flip * h0[l] + stay * h1[l]) * e1[l];
    f0[l] = a0;
    f1[l] = a1;
    f2[l] = a2;
    h0[l] = b0;
    h1[l] = b1;
  }
}

// Multiplies a lane's chain values by an exact power of two that brings the
// largest near 1, and counts the power.
inline void rescale(double& a, double& b, double& c, double& scale) {
  const double m = std::max(a, std::max(b, c));
  if (!(m > 0) || std::isinf(m)) return;  // lost: the result will not be finite
  int k;
  std::frexp(m, &k);
  a = std::ldexp(a, -k);
  b = std::ldexp(b, -k);
  c = std::ldexp(c, -k);
  scale += k;
}

}  // namespace

void FastKernel::build(const GenotypeStore& store, const MarkerTables& tables) {
  store_ = &store;
  tables_ = &tables;
  const int total = store.nMarkersTotal();
  entryStart_.assign(static_cast<std::size_t>(total), -1);
  entries_.clear();
  rescaleAfter_.assign(static_cast<std::size_t>(total), 0);

  // Per marker, log2 of the largest and the smallest emission weight.
  double grow = 0, shrink = 0;
  int since = 0;
  for (int g = 0; g < total; ++g) {
    const MarkerCoding& k = store.coding(g);
    double hi = 0, lo = 0;  // missing genotypes give weight 1
    if (tables.hasTable(g)) {
      entryStart_[static_cast<std::size_t>(g)] = static_cast<long long>(entries_.size());
      const std::size_t n = std::size_t{k.typedCodes} * k.typedCodes;
      const PairEntry* e = tables.entries(g);
      for (std::size_t i = 0; i < n; ++i) {
        entries_.push_back({e[i].d1, e[i].d2, std::exp(e[i].d1), std::exp(e[i].d2)});
        for (double d : {e[i].d1, e[i].d2}) {
          if (d > hi) hi = d;
          if (d < lo) lo = d;
        }
      }
    } else {
      hi = 64;  // computed on the fly: assume the worst that can be carried
      lo = -64;
    }
    // A step keeps at least flip² (>= 2^-18) of the mass in the IBD-0
    // state, whose weight is 1; the rest may shrink by the smallest weight.
    grow += hi / kLn2;
    shrink += 18 - lo / kLn2;
    if (grow > 400 || shrink > 400 || ++since == 32) {
      rescaleAfter_[static_cast<std::size_t>(g)] = 1;
      grow = shrink = 0;
      since = 0;
    }
  }
  // Both the probability-space and the log-space recursions round at every
  // step, so the two drift apart in proportion to the markers: the tests
  // measure under 1e-15 LOD per marker (2.4e-12 over a chromosome of 3,000
  // markers). The margin allows 1e-12 per marker, a thousand times that.
  margin_ = 1e-9 * (1.0 + total / 1000.0);
}

void FastKernel::gather(int g0, int g1, const int* x, const int* y, int lanes, Scratch& s,
                        PairTally* out) const {
  const GenotypeStore& store = *store_;
  for (int l = 0; l < lanes; ++l) {
    const std::uint8_t* cx = store.codesOf(x[l]);
    const std::uint8_t* cy = store.codesOf(y[l]);
    PairTally& t = out[l];
    for (int g = g0; g < g1; ++g) {
      const MarkerCoding& k = store.coding(g);
      double D1, D2, E1, E2;
      std::uint32_t a = 0, b = 0;
      if (k.width == 1) {
        a = cx[k.offset];
        b = cy[k.offset];
      } else if (k.width == 2) {
        a = static_cast<std::uint32_t>(cx[k.offset] | (cx[k.offset + 1] << 8));
        b = static_cast<std::uint32_t>(cy[k.offset] | (cy[k.offset + 1] << 8));
      }
      const long long start = entryStart_[static_cast<std::size_t>(g)];
      if (k.width != 8 && a < k.typedCodes && b < k.typedCodes && start >= 0) {
        const std::size_t at = std::size_t{a} * k.typedCodes + b;
        const Entry& e = entries_[static_cast<std::size_t>(start) + at];
        ++t.n_typed;
        ++t.ibs[tables_->ibs(g)[at]];
        D1 = e.d1;
        D2 = e.d2;
        E1 = e.e1;
        E2 = e.e2;
      } else if (k.width != 8 && a < k.escape && b < k.escape &&
                 (a >= k.typedCodes || b >= k.typedCodes)) {
        D1 = D2 = 0.0;
        E1 = E2 = 1.0;
      } else {
        // Rare: a marker without a table, or an allele outside the codes.
        PairTally one{{0, 0, 0}, 0, {0, 0, 0, 0}};
        markerExact(store, *tables_, x[l], y[l], g, one, D1, D2);
        t.n_typed += one.n_typed;
        for (int c = 0; c < 3; ++c) t.ibs[c] += one.ibs[c];
        E1 = std::exp(D1);
        E2 = std::exp(D2);
      }
      t.llr[0] += D2;
      t.llr[1] += D1;
      s.e1[g - g0][l] = E1;
      s.e2[g - g0][l] = E2;
    }
  }
  for (int l = lanes; l < kLanes; ++l) {
    for (int g = g0; g < g1; ++g) s.e1[g - g0][l] = s.e2[g - g0][l] = 1.0;
  }
}

void FastKernel::evaluate(const int* x, const int* y, int lanes, Scratch& s,
                          PairTally* out) const {
  for (int l = 0; l < lanes; ++l) out[l] = PairTally{{0, 0, 0}, 0, {0, 0, 0, 0}};
  const std::vector<int>& chromStart = store_->chromosomeStart();
  alignas(64) double f0[kLanes], f1[kLanes], f2[kLanes], h0[kLanes], h1[kLanes];
  double fScale[kLanes], hScale[kLanes];
  for (std::size_t c = 0; c + 1 < chromStart.size(); ++c) {
    const int first = chromStart[c], last = chromStart[c + 1];
    if (first == last) continue;
    for (int g0 = first; g0 < last; g0 += kBlock) {
      const int g1 = std::min(last, g0 + kBlock);
      gather(g0, g1, x, y, lanes, s, out);
      for (int g = g0; g < g1; ++g) {
        const double* e1 = s.e1[g - g0];
        const double* e2 = s.e2[g - g0];
        if (g == first) {
          for (int l = 0; l < kLanes; ++l) {
            f0[l] = 0.25;
            f1[l] = 0.25 * e1[l];
            f2[l] = 0.25 * e2[l];
            h0[l] = 0.5;
            h1[l] = 0.5 * e1[l];
            fScale[l] = hScale[l] = 0;
          }
        } else {
          stepLanes(tables_->stay(g), tables_->flip(g), e1, e2, f0, f1, f2, h0, h1);
        }
        if (rescaleAfter_[static_cast<std::size_t>(g)]) {
          for (int l = 0; l < kLanes; ++l) {
            rescale(f0[l], f1[l], f2[l], fScale[l]);
            double none = 0;
            rescale(h0[l], h1[l], none, hScale[l]);
          }
        }
      }
    }
    for (int l = 0; l < lanes; ++l) {
      out[l].llr[2] += std::log(f0[l] + 2 * f1[l] + f2[l]) + fScale[l] * kLn2;
      out[l].llr[3] += std::log(h0[l] + h1[l]) + hScale[l] * kLn2;
    }
  }
}

namespace {

// Distance from v to the nearest value where "%.2lf" changes its text: the
// midpoints between hundredths, and 0 (where "-0.00" turns into "0.00").
double roundingDistance(double v) {
  const double scaled = v * 100.0;
  const double frac = scaled - std::floor(scaled);  // in [0, 1)
  const double toMid = std::fabs(frac - 0.5) / 100.0;
  return std::min(toMid, std::fabs(v));
}

}  // namespace

bool needsExactPath(const LlrVector& llr, int putative, double margin) {
  if (!std::isfinite(llr[2]) || !std::isfinite(llr[3])) return true;
  double lod[5];
  for (int c = 0; c < 4; ++c) lod[c] = llr[c] / kLodDivisor;
  lod[4] = 0;
  auto approximate = [](int c) { return c == 2 || c == 3; };
  // The choice of the best: no two values, one of them approximate, close.
  for (int a = 0; a < 5; ++a) {
    for (int b = a + 1; b < 5; ++b) {
      if (!approximate(a) && !approximate(b)) continue;
      if (std::isfinite(lod[a]) && std::isfinite(lod[b]) && std::fabs(lod[a] - lod[b]) <= 2 * margin) {
        return true;
      }
    }
  }
  const PairVerdict v = judgePair(llr, putative);
  // The printed differences: none close to where its text changes.
  for (int c = 0; c < 5; ++c) {
    if (c == v.inferred) continue;
    if (!approximate(c) && !approximate(v.inferred)) continue;
    const double d = v.lodDiff[c];
    if (std::isfinite(d) && roundingDistance(d) <= 2 * margin) return true;
  }
  // The flag: the putative relationship's shortfall not close to 2.
  if (putative != kOther && (approximate(putative) || approximate(v.inferred))) {
    const double best = lod[v.inferred];
    const double shortfall = best - lod[putative];
    if (std::isfinite(shortfall) && std::fabs(shortfall - 2) <= 2 * margin) return true;
  }
  return false;
}

}  // namespace pedtally
