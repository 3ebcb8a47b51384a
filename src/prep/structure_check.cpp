/*
 * Measures how far heterozygous calls fall short of what the pooled allele frequencies predict,
 * and words a warning when the shortfall is large and well beyond its error. founderHomozygosity
 * picks the individuals, collects observed and expected heterozygotes per kept marker, and derives
 * one overall excess with a standard error. structureWarning judges that result without going back
 * to the data.
 */
#include "prep/structure_check.h"

#include <cmath>
#include <vector>

#include "prep/run_report.h"

namespace pedtally::prep {

Homozygosity founderHomozygosity(const Dataset& data, const Pedigree& ped, const MarkerSelection& sel) {
  const std::vector<std::size_t> kept = sel.kept();
  const std::size_t n = data.people.size();
  // Typed at a written marker; the founders among them, when there are enough.
  std::vector<std::uint64_t> carriers(CallColumn::wordsFor(n), 0);
  for (std::size_t k : kept) data.markers[k].calls.markCarriers(carriers);
  std::vector<char> typed(n), founders(n);
  std::size_t nTyped = 0, nFounders = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // An individual takes two bits of the packed words, and the lower of the two is read as the
    // mark.
    typed[i] = static_cast<char>((carriers[i / CallColumn::kPerWord] >> (2 * (i % CallColumn::kPerWord))) & 1);
    founders[i] = static_cast<char>(typed[i] && ped.founder(i));
    nTyped += typed[i] != 0;
    nFounders += founders[i] != 0;
  }
  // With 12 founders among 60 typed individuals, all 60 are used.
  const bool fromFounders = nFounders >= 20;
  // Either vector may be moved from here, so the counts needed later were taken beforehand.
  const IndividualSet use(fromFounders ? std::move(founders) : std::move(typed));
  // Per marker, the heterozygous calls and those the pooled frequencies
  // expect of its typed calls: counts, so packed columns take them by codes.
  std::vector<double> f, weight;
  double sumObserved = 0, sumExpected = 0;
  for (std::size_t k : kept) {
    double homozygous = 0;
    for (double p : sel.frequencies[k]) homozygous += p * p;
    double calls = 0, heterozygous = 0;
    data.markers[k].calls.forEachCall(&use, [&](const Call& c, std::size_t count) {
      if (!c.a || !c.b) return;
      calls += static_cast<double>(count);
      if (c.a != c.b) heterozygous += static_cast<double>(count);
    });
    // Forty calls at two alleles of 0.5 each expect 20 heterozygotes; 15 observed give 1 - 15/20 =
    // 0.25.
    const double expected = calls * (1 - homozygous);
    // Monomorphic markers and those without calls expect none, and would divide by zero.
    if (expected <= 0) continue;
    f.push_back(1 - heterozygous / expected);
    weight.push_back(expected);
    sumObserved += heterozygous;
    sumExpected += expected;
  }
  Homozygosity out;
  out.individuals = fromFounders ? nFounders : nTyped;
  // The error needs a spread between markers and divides by their number less one, so fewer than
  // two leave the excess and error unset.
  if (f.size() < 2 || sumExpected <= 0) return out;
  // This ratio of sums equals the mean of the markers' values weighted by their expected
  // heterozygotes, which is why the spread below is taken around it.
  out.excess = 1 - sumObserved / sumExpected;
  // Its standard error from the spread between markers, each weighted by
  // the heterozygous calls it expects.
  double ss = 0, w2 = 0;
  for (std::size_t m = 0; m < f.size(); ++m) {
    ss += weight[m] * (f[m] - out.excess) * (f[m] - out.excess);
    w2 += weight[m] * weight[m];
  }
  // With equal weights this reduces to the usual standard error of a mean, the root of the sample
  // variance over the number of markers.
  out.se = std::sqrt(ss / sumExpected * w2 / (sumExpected * sumExpected) *
                     static_cast<double>(f.size()) / static_cast<double>(f.size() - 1));
  return out;
}

std::optional<std::string> structureWarning(const Homozygosity& h) {
  // Both tests must pass: an excess of 0.03 with an error of 0.01 stays silent, as it is below
  // 0.04.
  if (h.individuals < 10 || h.excess < kStructureExcess || h.excess < 4 * h.se) return std::nullopt;
  return "the individuals are more homozygous than the pooled frequencies predict (F = " +
         formatNumber(std::round(h.excess * 1000) / 1000) + " over " + std::to_string(h.individuals) +
         " individuals, about 0 in one population): they look like several populations pooled (or"
         " an inbred one), and pairs within a population are then scored closer than they are;"
         " give each individual its population with --within FILE";
}

}  // namespace pedtally::prep
