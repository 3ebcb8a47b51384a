#include "model/lod_distribution.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <system_error>
#include <thread>

#include "model/draws.h"
#include "model/verdict.h"

namespace pedtally {

namespace {

// The chance of IBD 0, 1 and 2 under each relationship.
constexpr std::array<std::array<double, 3>, 4> kIbd = {
    {{0, 0, 1}, {0, 1, 0}, {0.25, 0.5, 0.25}, {0.5, 0.5, 0}}};

// One pair of genotypes at a marker: its probability given IBD 0, 1 and 2
// (drawn without error) and its ratio under each relationship as the model
// scores it, a marker at a time.
struct GenotypePair {
  std::array<double, 3> p;
  std::array<double, 4> llr;
};

GenotypePair score(double d1, double d2) {
  return {{}, {d2, d1, std::log(0.25 + 0.5 * std::exp(d1) + 0.25 * std::exp(d2)),
               std::log(0.5 + 0.5 * std::exp(d1))}};
}

void addPair(MarkerLlrMoments& m, const GenotypePair& g) {
  for (std::size_t r = 0; r < 4; ++r) {
    const double related = kIbd[r][0] * g.p[0] + kIbd[r][1] * g.p[1] + kIbd[r][2] * g.p[2];
    const double x = g.llr[r];
    // A pair that cannot occur under a relationship adds nothing, though
    // its ratio may be -inf.
    if (related > 0) {
      m.meanRelated[r] += related * x;
      m.squareRelated[r] += related * x * x;
    }
    if (g.p[0] > 0) {
      m.meanUnrelated[r] += g.p[0] * x;
      m.squareUnrelated[r] += g.p[0] * x * x;
    }
  }
}

}  // namespace

// Pairs that share no allele are impossible given IBD 1 or 2, so the model
// scores them by the error weight alone; only the pairs that share one are
// summed one by one, and the rest as one remainder.
MarkerLlrMoments markerLlrMoments(const std::vector<double>& freq, double err) {
  const int k = static_cast<int>(freq.size());
  const std::span<const double> f(freq);
  MarkerLlrMoments m;
  double shared = 0;
  auto add = [&](int a, int b, int c, int d) {
    double l0, l1, l2, m0, m1, m2;
    calcPrX(a, b, c, d, f, l0, l1, l2, 0);
    calcPrX(a, b, c, d, f, m0, m1, m2, err);
    GenotypePair g = score(m1 - m0, m2 - m0);
    g.p = {std::exp(l0), std::exp(l1), std::exp(l2)};
    shared += g.p[0];
    addPair(m, g);
  };
  for (int a = 1; a <= k; ++a) {
    for (int b = a; b <= k; ++b) {
      for (int x = 1; x <= k; ++x) add(a, b, std::min(a, x), std::max(a, x));
      if (a == b) continue;
      for (int x = 1; x <= k; ++x) {
        if (x != a) add(a, b, std::min(b, x), std::max(b, x));
      }
    }
  }
  const double lnErr = std::log(err);
  GenotypePair rest = score(lnErr, lnErr);
  rest.p = {std::max(0.0, 1 - shared), 0, 0};
  addPair(m, rest);
  return m;
}

UnlinkedLods unlinkedLods(const std::vector<const std::vector<double>*>& frequencies, double err,
                          double typedShare) {
  UnlinkedLods out;
  std::array<double, 4> varRelated{}, varUnrelated{};
  const double q = typedShare;
  for (const std::vector<double>* freq : frequencies) {
    if (freq->empty()) continue;
    if (freq->size() > kMostAllelesSummed) {
      ++out.skipped;
      continue;
    }
    ++out.markers;
    const MarkerLlrMoments m = markerLlrMoments(*freq, err);
    // A marker typed with chance q adds q x with mean q E[x] and variance
    // q E[x^2] - (q E[x])^2.
    for (std::size_t r = 0; r < 4; ++r) {
      out.ifRelated[r].mean += q * m.meanRelated[r];
      out.ifUnrelated[r].mean += q * m.meanUnrelated[r];
      varRelated[r] += q * m.squareRelated[r] - q * m.meanRelated[r] * (q * m.meanRelated[r]);
      varUnrelated[r] += q * m.squareUnrelated[r] - q * m.meanUnrelated[r] * (q * m.meanUnrelated[r]);
    }
  }
  for (std::size_t r = 0; r < 4; ++r) {
    out.ifRelated[r].mean /= kLodDivisor;
    out.ifUnrelated[r].mean /= kLodDivisor;
    out.ifRelated[r].sd = std::sqrt(std::max(0.0, varRelated[r])) / kLodDivisor;
    out.ifUnrelated[r].sd = std::sqrt(std::max(0.0, varUnrelated[r])) / kLodDivisor;
  }
  return out;
}

namespace {

// Pairs [first, last) of a drawing, each from a random source of its own,
// so that the ratios do not depend on how the pairs are shared out.
void drawRange(const MarkerMap& map, DrawnPair kind, std::size_t first, std::size_t last, double err,
               std::uint64_t seed, double typedShare, LlrVector* out) {
  MarkerTable a1(static_cast<std::size_t>(map.nChrom)), b1 = a1, a2 = a1, b2 = a1;
  for (std::size_t c = 0; c < a1.size(); ++c) {
    const auto n = static_cast<std::size_t>(map.nMarkers[c]);
    for (MarkerTable* t : {&a1, &b1, &a2, &b2}) (*t)[c].assign(n, 0);
  }
  for (std::size_t k = first; k < last; ++k) {
    Draws draw(seed ^ (0xD1B54A32D192ED03ULL * (k + 1)));
    for (std::size_t c = 0; c < a1.size(); ++c) {
      // The IBD indicators of the father's and the mother's alleles: each
      // changes across an interval with the chains' chance `flip`.
      bool father = draw.coin(), mother = draw.coin();
      for (std::size_t m = 0; m < a1[c].size(); ++m) {
        if (m > 0) {
          double stay, flip;
          intervalWeights(map.recFrac[c][m - 1], stay, flip);
          if (draw.uniform() < flip) father = !father;
          if (draw.uniform() < flip) mother = !mother;
        }
        const int ibd = kind == DrawnPair::kFullSibs ? father + mother
                        : kind == DrawnPair::kHalfSibs ? father
                                                       : 0;
        const std::vector<double>& f = map.alleleFreq[c][m];
        if (f.empty() || draw.uniform() >= typedShare) {
          a1[c][m] = b1[c][m] = a2[c][m] = b2[c][m] = 0;
          continue;
        }
        a1[c][m] = draw.allele(f);
        b1[c][m] = draw.allele(f);
        if (ibd == 2) {
          a2[c][m] = a1[c][m];
          b2[c][m] = b1[c][m];
        } else if (ibd == 1) {
          a2[c][m] = draw.coin() ? a1[c][m] : b1[c][m];
          b2[c][m] = draw.allele(f);
          if (draw.coin()) std::swap(a2[c][m], b2[c][m]);
        } else {
          a2[c][m] = draw.allele(f);
          b2[c][m] = draw.allele(f);
        }
      }
    }
    calcLLR(map.nChrom, map.nMarkers, map.recFrac, map.alleleFreq, a1, b1, a2, b2, out[k], err);
  }
}

}  // namespace

std::vector<LlrVector> drawPairs(const MarkerMap& map, DrawnPair kind, int pairs, double err,
                                 std::uint64_t seed, double typedShare, int threads) {
  const auto n = static_cast<std::size_t>(std::max(0, pairs));
  std::vector<LlrVector> out(n);
  const std::size_t parts = std::min<std::size_t>(n, static_cast<std::size_t>(std::max(1, threads)));
  auto range = [&](std::size_t p) {
    drawRange(map, kind, n * p / parts, n * (p + 1) / parts, err, seed, typedShare, out.data());
  };
  std::vector<std::thread> pool;
  std::size_t p = 1;
  try {
    for (; p < parts; ++p) pool.emplace_back(range, p);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: the rest of the ranges run here.
  }
  if (parts > 0) range(0);
  for (; p < parts; ++p) range(p);
  for (std::thread& t : pool) t.join();
  return out;
}

std::array<LodSpread, 4> lodSpreads(const std::vector<LlrVector>& llrs) {
  std::array<LodSpread, 4> out{};
  for (std::size_t r = 0; r < 4; ++r) {
    double sum = 0, square = 0;
    std::size_t n = 0;
    for (const LlrVector& llr : llrs) {
      if (!std::isfinite(llr[r])) continue;
      const double x = llr[r] / kLodDivisor;
      sum += x;
      square += x * x;
      ++n;
    }
    if (n == 0) continue;
    const double mean = sum / static_cast<double>(n);
    out[r].mean = mean;
    out[r].sd = n > 1 ? std::sqrt(std::max(0.0, (square - sum * mean) / static_cast<double>(n - 1))) : 0;
  }
  return out;
}

}  // namespace pedtally
