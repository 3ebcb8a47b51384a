#include "ld_prune.h"

#include <algorithm>

namespace prep {

namespace {

// The count of the marker's most frequent allele in each individual used,
// -1 where the genotype is missing. For two alleles the choice of allele
// does not change r^2; for more it is the allele that tells most.
std::vector<signed char> dosages(const Marker& m, const std::vector<double>& freq, const IndividualSet& use) {
  const std::uint16_t major =
      static_cast<std::uint16_t>(std::max_element(freq.begin(), freq.end()) - freq.begin() + 1);
  std::vector<signed char> d;
  for (std::size_t i = 0; i < m.calls.size(); ++i) {
    if (!use[i]) continue;
    const Call& c = m.calls[i];
    d.push_back(c.typed() ? static_cast<signed char>((c.a == major) + (c.b == major)) : -1);
  }
  return d;
}

double minorFrequency(const std::vector<double>& freq) { return 1 - *std::max_element(freq.begin(), freq.end()); }

}  // namespace

double squaredCorrelation(const std::vector<signed char>& x, const std::vector<signed char>& y) {
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] < 0 || y[i] < 0) continue;
    n += 1;
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    syy += y[i] * y[i];
    sxy += x[i] * y[i];
  }
  const double vx = n * sxx - sx * sx, vy = n * syy - sy * sy;
  if (vx <= 0 || vy <= 0) return 0;
  const double cov = n * sxy - sx * sy;
  return cov * cov / (vx * vy);
}

std::vector<LdVerdict> pruneByLd(const std::vector<Marker>& markers, const std::vector<std::size_t>& order,
                            const std::vector<std::vector<double>>& freqs, const IndividualSet& use,
                            const LdPruning& opt) {
  const std::size_t n = order.size();
  std::vector<LdVerdict> keep(n);
  std::vector<std::vector<signed char>> dose(n);
  for (std::size_t i = 0; i < n; ++i) dose[i] = dosages(markers[order[i]], freqs[order[i]], use);
  // A pair seen in an earlier window with both markers kept was below the
  // threshold then and still is: only pairs with a marker new to the window
  // are looked at.
  std::size_t seen = 0;  // the end of the windows before
  for (std::size_t start = 0; start < n; start += opt.step) {
    const std::size_t end = std::min(n, start + opt.window);
    for (std::size_t j = std::max(seen, start + 1); j < end; ++j) {
      for (std::size_t i = start; i < j && keep[j].kept; ++i) {
        if (!keep[i].kept) continue;
        const double r2 = squaredCorrelation(dose[i], dose[j]);
        if (r2 <= opt.r2) continue;
        // The rarer goes; of two as common, the later.
        if (minorFrequency(freqs[order[i]]) < minorFrequency(freqs[order[j]])) {
          keep[i] = {false, j, r2};
        } else {
          keep[j] = {false, i, r2};
        }
      }
    }
    seen = std::max(seen, end);
    if (end == n) break;
  }
  return keep;
}

}  // namespace prep
