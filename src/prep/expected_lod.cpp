#include "prep/expected_lod.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "model/likelihood.h"

namespace pedtally::prep {

namespace {

// More alleles than this and the pairs of genotypes to sum over (about k^3
// of them) cost more than a marker is worth in an account of the run.
constexpr std::size_t kMostAlleles = 64;

// pedtally's LOD divisor.
constexpr double kLodDivisor = 2.30258509299;

// One pair of genotypes at a marker: its probability given IBD 0, 1 and 2
// (drawn without error) and its natural-log ratio against unrelated under
// each relationship as pedtally scores it, a marker at a time.
struct GenotypePair {
  std::array<double, 3> p;
  std::array<double, 4> llr;
};

GenotypePair score(double d1, double d2) {
  return {{}, {d2, d1, std::log(0.25 + 0.5 * std::exp(d1) + 0.25 * std::exp(d2)),
               std::log(0.5 + 0.5 * std::exp(d1))}};
}

// The chance of IBD 0, 1 and 2 under each relationship.
constexpr std::array<std::array<double, 3>, 4> kIbd = {{{0, 0, 1}, {0, 1, 0}, {0.25, 0.5, 0.25}, {0.5, 0.5, 0}}};

struct Moments {
  std::array<double, 4> meanRelated{}, squareRelated{}, meanUnrelated{}, squareUnrelated{};
  void add(const GenotypePair& g) {
    for (std::size_t r = 0; r < 4; ++r) {
      const double related = kIbd[r][0] * g.p[0] + kIbd[r][1] * g.p[1] + kIbd[r][2] * g.p[2];
      const double x = g.llr[r];
      // A pair that cannot occur under a relationship adds nothing, though
      // its ratio may be -inf.
      if (related > 0) {
        meanRelated[r] += related * x;
        squareRelated[r] += related * x * x;
      }
      if (g.p[0] > 0) {
        meanUnrelated[r] += g.p[0] * x;
        squareUnrelated[r] += g.p[0] * x * x;
      }
    }
  }
};

// Pairs that share no allele are impossible given IBD 1 or 2, so pedtally
// scores them by the error weight alone; only the pairs that share one are
// summed one by one, and the rest as one remainder.
Moments markerMoments(const std::vector<double>& freq, double err) {
  const int k = static_cast<int>(freq.size());
  const std::span<const double> f(freq);
  Moments m;
  double shared = 0;
  auto add = [&](int a, int b, int c, int d) {
    double l0, l1, l2, m0, m1, m2;
    pedtally::calcPrX(a, b, c, d, f, l0, l1, l2, 0);
    pedtally::calcPrX(a, b, c, d, f, m0, m1, m2, err);
    GenotypePair g = score(m1 - m0, m2 - m0);
    g.p = {std::exp(l0), std::exp(l1), std::exp(l2)};
    shared += g.p[0];
    m.add(g);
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
  m.add(rest);
  return m;
}

}  // namespace

ExpectedLods expectedLods(const std::vector<const std::vector<double>*>& frequencies, double err) {
  ExpectedLods out;
  std::array<double, 4> varRelated{}, varUnrelated{};
  for (const std::vector<double>* freq : frequencies) {
    if (freq->empty()) continue;
    if (freq->size() > kMostAlleles) {
      ++out.skipped;
      continue;
    }
    ++out.markers;
    const Moments m = markerMoments(*freq, err);
    for (std::size_t r = 0; r < 4; ++r) {
      LodExpectation& e = out.relationships[r];
      e.ifRelated += m.meanRelated[r];
      e.ifUnrelated += m.meanUnrelated[r];
      varRelated[r] += m.squareRelated[r] - m.meanRelated[r] * m.meanRelated[r];
      varUnrelated[r] += m.squareUnrelated[r] - m.meanUnrelated[r] * m.meanUnrelated[r];
    }
  }
  for (std::size_t r = 0; r < 4; ++r) {
    LodExpectation& e = out.relationships[r];
    e.ifRelated /= kLodDivisor;
    e.ifUnrelated /= kLodDivisor;
    e.sdIfRelated = std::sqrt(std::max(0.0, varRelated[r])) / kLodDivisor;
    e.sdIfUnrelated = std::sqrt(std::max(0.0, varUnrelated[r])) / kLodDivisor;
  }
  return out;
}

}  // namespace pedtally::prep
