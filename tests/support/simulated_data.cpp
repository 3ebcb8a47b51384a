/*
 * Turns a DataSpec into the texts of a map and a genotype file, and holds the named specs that
 * tests choose from. The map comes first, and the allele frequencies written there are kept to
 * draw founders from. Children are drawn from their parents' full genotypes; missing and
 * out-of-range alleles come in only as a line is written, so they are never inherited. One
 * generator seeded from the spec feeds every step, so the same spec gives the same texts, and an
 * added draw shifts all later ones.
 */
#include "support/simulated_data.h"

#include "support/run_harness.h"

#include <climits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace pedtally_test {

// alleleChoices must not be empty when there are markers, as pick takes a remainder by its size.
DataFiles generate(const DataSpec& d) {
  std::mt19937_64 rng(d.seed);
  // Keeps the top 53 bits, as many as a double holds exactly, for a value in [0, 1).
  auto uniform = [&] { return static_cast<double>(rng() >> 11) * 0x1.0p-53; };
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::ostringstream map;
  // 17 significant digits let a reader recover each double exactly.
  map.precision(17);
  // Indexed by marker number across all chromosomes, the same index a Genome uses.
  std::vector<std::vector<double>> freqs;
  map << d.markersPerChromosome.size() << "\n";
  for (int nm : d.markersPerChromosome) {
    map << nm << "\n";
    // nm markers have nm - 1 distances, so a single marker leaves an empty line. Each is 0.2 to
    // 1.8 times the mean: for 2 cM, from 0.4 to 3.6.
    for (int k = 1; k < nm; ++k) map << (d.distanceCm == 0 ? 0.0 : d.distanceCm * (0.2 + 1.6 * uniform())) << " ";
    map << "\n";
    for (int m = 0; m < nm; ++m) {
      const int n = d.alleleChoices[static_cast<std::size_t>(pick(static_cast<int>(d.alleleChoices.size())))];
      std::vector<double> f(static_cast<std::size_t>(n));
      double sum = 0;
      // The 0.05 keeps every allele's weight above zero; dividing by the sum below turns the
      // weights into frequencies.
      for (double& p : f) sum += (p = 0.05 + uniform());
      map << n;
      for (double& p : f) map << " " << (p /= sum);
      map << "\n";
      freqs.push_back(f);
    }
  }
  const std::size_t total = freqs.size();
  // Walks the cumulative frequencies; alleles count from 1. With 0.3 and 0.7, u = 0.25 gives
  // allele 1 and u = 0.6 gives allele 2.
  auto draw = [&](std::size_t m) {
    double u = uniform(), acc = 0;
    for (std::size_t a = 0; a < freqs[m].size(); ++a) {
      acc += freqs[m][a];
      if (u < acc) return static_cast<int>(a) + 1;
    }
    // Reached only when rounding leaves the sum of the frequencies at or below u.
    return static_cast<int>(freqs[m].size());
  };
  using Genome = std::vector<std::pair<int, int>>;
  auto founder = [&] {
    Genome g(total);
    for (std::size_t m = 0; m < total; ++m) g[m] = {draw(m), draw(m)};
    return g;
  };
  // Each marker picks a parental copy on its own, so the map's distances have no effect on the
  // genotypes. The father's allele comes first.
  auto child = [&](const Genome& fa, const Genome& mo) {
    Genome g(total);
    for (std::size_t m = 0; m < total; ++m) {
      g[m] = {pick(2) ? fa[m].first : fa[m].second, pick(2) ? mo[m].first : mo[m].second};
    }
    return g;
  };
  // One draw is split into adjoining ranges, so the three rates must not add up to more than 1.
  // With missing 0.05 and halfMissing 0.01, u below 0.05 loses both alleles and u from there to
  // 0.06 loses one.
  auto damage = [&](const Genome& g, std::size_t m) {
    const double u = uniform();
    const int n = static_cast<int>(freqs[m].size());
    if (u < d.missing) return std::pair<int, int>{0, 0};
    if (u < d.missing + d.halfMissing) return pick(2) ? std::pair<int, int>{0, g[m].second} : std::pair<int, int>{g[m].first, 0};
    if (u < d.missing + d.halfMissing + d.outOfRange) {
      // Values just above the marker's allele count, negative ones and both ends of int; only the
      // first allele is replaced.
      const int bad[] = {n + 1, n + 7, -1, -5, INT_MAX, INT_MIN};
      return std::pair<int, int>{bad[pick(6)], g[m].second};
    }
    return g[m];
  };
  std::ostringstream gen;
  gen << d.families << " 0\n";
  Genome groupFather, groupMother;  // the parents of the group's first family
  for (int f = 0; f < d.families; ++f) {
    std::vector<std::pair<std::string, Genome>> people;
    Genome fa = founder(), mo = founder(), other = founder();
    // Families 0, 3, 6 and so on open a group and leave their parents for the next two, so
    // families have to be made in order.
    if (d.linkedFamilies && f % 3 == 0) {
      groupFather = fa;
      groupMother = mo;
    } else if (d.linkedFamilies) {
      fa = child(groupFather, groupMother);
    }
    people.push_back({"1 0 0 1", fa});
    people.push_back({"2 0 0 2", mo});
    // One to four children take ids 3 to 6, clear of the fixed ids from 20 up.
    const int kids = 1 + pick(4);
    for (int k = 0; k < kids; ++k) people.push_back({std::to_string(3 + k) + " 1 2 1", child(fa, mo)});
    people.push_back({"20 0 0 2", other});
    // Shares only the father with the children above, which makes a half sib of them.
    people.push_back({"21 1 20 1", child(fa, other)});
    // people[2] is the first child, which exists because kids is at least 1. The copy is damaged
    // separately when written, so the twins' lines can differ.
    if (pick(2)) people.push_back({"22 1 2 1", people[2].second});  // a twin
    if (pick(3) == 0) people.push_back({"30 0 0 1", Genome(total, {0, 0})});  // untyped
    gen << 100 + f << " " << people.size() << "\n";
    for (auto& [head, g] : people) {
      gen << head;
      for (std::size_t m = 0; m < total; ++m) {
        // Person 30 bypasses damage, which could otherwise put an out-of-range allele into an
        // untyped line.
        auto [a, b] = head.rfind("30 ", 0) == 0 ? std::pair<int, int>{0, 0} : damage(g, m);
        // Half-missing and negative alleles keep their place; only two positive alleles are put in
        // order.
        if (d.smallerAlleleFirst && a > 0 && b > 0 && a > b) std::swap(a, b);
        gen << "  " << a << " " << b;
      }
      gen << "\n";
    }
  }
  return {map.str(), gen.str()};
}

// The set's name becomes part of the directory's name, so it must not contain a slash.
std::string writeDataSet(const DataSpec& d) {
  const DataFiles files = generate(d);
  const std::string dir = makeTempDir(d.name);
  writeFile(dir + "/pedtally.map", files.map);
  writeFile(dir + "/pedtally.gen", files.gen);
  return dir;
}


// Names have to be unique, since generatedSet returns the first match. None of these sets links
// families. The list is filled during static initialization, so another file's static initializers
// can't rely on it.
const std::vector<DataSpec> kGeneratedSets = {
    {.name = "snps", .markersPerChromosome = {40, 25, 1, 30}, .alleleChoices = {2}, .families = 4,
     .missing = 0.05, .halfMissing = 0.01, .outOfRange = 0.0, .distanceCm = 2.0, .seed = 11},
    {.name = "microsatellites", .markersPerChromosome = {15, 1, 12},
     .alleleChoices = {3, 6, 10, 11, 12, 14, 15, 20}, .families = 3, .missing = 0.05,
     .halfMissing = 0.02, .outOfRange = 0.02, .distanceCm = 8.0, .seed = 12},
    // Codes of two bytes and more alleles than a code holds; the fraction's
    // floor.
    {.name = "wide_and_floor", .markersPerChromosome = {14, 14}, .alleleChoices = {2, 254, 255, 300},
     .families = 2, .missing = 0.1, .halfMissing = 0.05, .outOfRange = 0.05, .distanceCm = 0.0,
     .seed = 13},
    {.name = "floor", .markersPerChromosome = {60}, .alleleChoices = {2, 5}, .families = 3,
     .missing = 0.02, .halfMissing = 0.0, .outOfRange = 0.0, .distanceCm = 0.0, .seed = 23},
    {.name = "unlinked", .markersPerChromosome = {12, 1, 1, 13}, .alleleChoices = {2, 4},
     .families = 3, .missing = 0.0, .halfMissing = 0.0, .outOfRange = 0.03, .distanceCm = 100000.0,
     .seed = 14},
    // More distinct genotypes at a marker than a table holds.
    {.name = "many_genotypes", .markersPerChromosome = {8, 6}, .alleleChoices = {80}, .families = 30,
     .missing = 0.02, .halfMissing = 0.0, .outOfRange = 0.0, .distanceCm = 4.0, .seed = 15},
    // One chromosome longer than the chains' rescale schedule spans.
    {.name = "long_chromosome", .markersPerChromosome = {3000}, .alleleChoices = {2, 3},
     .families = 2, .missing = 0.02, .halfMissing = 0.0, .outOfRange = 0.0, .distanceCm = 0.5,
     .seed = 25},
    // Microsatellites without out-of-range alleles: the row-wise gather and
    // the tiles from the tables.
    {.name = "microsatellites_in_range", .markersPerChromosome = {30, 1, 17, 140},
     .alleleChoices = {3, 6, 10, 14}, .families = 4, .missing = 0.05, .halfMissing = 0.02,
     .outOfRange = 0.0, .distanceCm = 5.0, .seed = 18},
    // Two-allele markers written one way round, as converted data are: the
    // vector path, cut by markers it does not take (three alleles, escapes).
    {.name = "snps_one_way", .markersPerChromosome = {300, 1, 7, 129}, .alleleChoices = {2},
     .families = 5, .missing = 0.05, .halfMissing = 0.02, .outOfRange = 0.0, .distanceCm = 1.0,
     .seed = 16, .smallerAlleleFirst = true},
    {.name = "snps_one_way_mixed", .markersPerChromosome = {60, 45}, .alleleChoices = {2, 2, 2, 3},
     .families = 4, .missing = 0.05, .halfMissing = 0.0, .outOfRange = 0.002, .distanceCm = 0.0,
     .seed = 17, .smallerAlleleFirst = true},
    {.name = "snps_one_way_floor", .markersPerChromosome = {2000}, .alleleChoices = {2},
     .families = 3, .missing = 0.02, .halfMissing = 0.0, .outOfRange = 0.0, .distanceCm = 0.0,
     .seed = 27, .smallerAlleleFirst = true},
    {.name = "snps_one_way_unlinked", .markersPerChromosome = {40, 33}, .alleleChoices = {2, 2, 3},
     .families = 3, .missing = 0.0, .halfMissing = 0.01, .outOfRange = 0.002,
     .distanceCm = 100000.0, .seed = 28, .smallerAlleleFirst = true},
};

// Returns a reference into kGeneratedSets, not a copy; an unknown name throws.
const DataSpec& generatedSet(const std::string& name) {
  for (const DataSpec& d : kGeneratedSets) {
    if (name == d.name) return d;
  }
  throw std::invalid_argument("no generated set " + name);
}

}  // namespace pedtally_test
