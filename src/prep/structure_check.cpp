#include "prep/structure_check.h"

#include <cmath>
#include <vector>

#include "prep/run_report.h"

namespace pedtally::prep {

Homozygosity founderHomozygosity(const Dataset& data, const Pedigree& ped, const MarkerSelection& sel) {
  const std::vector<std::size_t> kept = sel.kept();
  const std::size_t n = data.people.size();
  // Per individual: heterozygous calls, and the number the frequencies expect.
  std::vector<double> observed(n, 0), expected(n, 0);
  std::vector<char> typed(n, 0);
  for (std::size_t k : kept) {
    const Marker& m = data.markers[k];
    const std::vector<double>& freq = sel.frequencies[k];
    double homozygous = 0;
    for (double f : freq) homozygous += f * f;
    const double h = 1 - homozygous;
    for (std::size_t i = 0; i < n; ++i) {
      const Call c = m.calls[i];
      if (!c.a || !c.b) continue;
      typed[i] = 1;
      expected[i] += h;
      observed[i] += c.a != c.b;
    }
  }
  std::size_t founders = 0;
  for (std::size_t i = 0; i < n; ++i) founders += typed[i] && ped.founder(i);
  const bool fromFounders = founders >= 20;
  std::vector<double> f;
  double sumObserved = 0, sumExpected = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!typed[i] || (fromFounders && !ped.founder(i)) || expected[i] <= 0) continue;
    f.push_back(1 - observed[i] / expected[i]);
    sumObserved += observed[i];
    sumExpected += expected[i];
  }
  Homozygosity out;
  out.individuals = f.size();
  if (f.size() < 2 || sumExpected <= 0) return out;
  out.excess = 1 - sumObserved / sumExpected;
  double mean = 0;
  for (double v : f) mean += v;
  mean /= static_cast<double>(f.size());
  double ss = 0;
  for (double v : f) ss += (v - mean) * (v - mean);
  out.se = std::sqrt(ss / static_cast<double>(f.size() - 1) / static_cast<double>(f.size()));
  return out;
}

std::optional<std::string> structureWarning(const Homozygosity& h) {
  if (h.individuals < 10 || h.excess < kStructureExcess || h.excess < 4 * h.se) return std::nullopt;
  return "the individuals are more homozygous than the pooled frequencies predict (F = " +
         formatNumber(std::round(h.excess * 1000) / 1000) + " over " + std::to_string(h.individuals) +
         " individuals, about 0 in one population): they look like several populations pooled (or"
         " an inbred one), and pairs within a population are then scored closer than they are;"
         " give each individual its population with --within FILE";
}

}  // namespace pedtally::prep
