// The pair engine against the pair-by-pair reference: whole outputs compared
// byte for byte over generated data sets, modes, error rates and thread
// counts; and the compact genotype codes round-tripping every allele pair.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "genotype_store.h"
#include "marker_tables.h"
#include "pair_kernel.h"
#include "pedtally_io.h"
#include "pedtally_util.h"
#include "run_harness.h"

using namespace pedtally_test;

namespace {

// Draws small families from a seeded generator, writes them as a map file and a genotype file, and
// has the engine and the reference work from the same two files. One parameterized test runs the
// kVariants program in each role and compares output and CSV; the other loads the files into this
// process and compares the two calculations pair by pair. Both take their data from generate()
// through the DataSpec entries of kSets. The last test needs no files: it fills a store from a
// hand-made map and decodes it again.
const std::string kVariants = PEDTALLY_VARIANTS_BIN;

// A generated data set: chromosome sizes and allele counts, then random
// genotypes with the given rates of missing, half-missing and out-of-range
// alleles. Genotypes of relatives are drawn from their parents, so that
// every relationship occurs.
struct DataSpec {
  // Also names the temporary directory and the test instance, so it must be unique within kSets
  // and hold only letters, digits and underscores.
  const char* name;
  std::vector<int> markersPerChromosome;
  std::vector<int> alleleChoices;  // drawn per marker
  int families;
  // Stacked as thresholds against a single uniform draw, so together they must not exceed 1.
  double missing, halfMissing, outOfRange;
  double distanceCm;  // mean; 0 gives the floor of the fraction
  unsigned seed;
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it a failure would
// show the struct as raw bytes.
void PrintTo(const DataSpec& d, std::ostream* os) { *os << d.name; }

struct DataFiles {
  std::string map, gen;
};

// The map comes first because drawing and damaging genotypes need its frequencies. All randomness
// comes from one generator in a fixed order, so an added, dropped or moved draw changes everything
// generated after it for the same seed.
DataFiles generate(const DataSpec& d) {
  std::mt19937_64 rng(d.seed);
  // The top 53 bits scaled by 2^-53 give a double in [0, 1), never 1. The standard fixes the
  // output of mt19937_64 but not that of its distributions, so this arithmetic keeps a seed's data
  // the same across libraries.
  auto uniform = [&] { return static_cast<double>(rng() >> 11) * 0x1.0p-53; };
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::ostringstream map;
  // Seventeen significant digits are enough for a double to survive being written as text and read
  // back.
  map.precision(17);
  std::vector<std::vector<double>> freqs;
  map << d.markersPerChromosome.size() << "\n";
  for (int nm : d.markersPerChromosome) {
    map << nm << "\n";
    // A chromosome of nm markers has nm - 1 gaps, so one with a single marker gets an empty line.
    // Each gap is 0.2 to 1.8 times the mean: a mean of 2 gives 0.4 to 3.6.
    for (int k = 1; k < nm; ++k) map << (d.distanceCm == 0 ? 0.0 : d.distanceCm * (0.2 + 1.6 * uniform())) << " ";
    map << "\n";
    for (int m = 0; m < nm; ++m) {
      const int n = d.alleleChoices[static_cast<std::size_t>(pick(static_cast<int>(d.alleleChoices.size())))];
      std::vector<double> f(static_cast<std::size_t>(n));
      double sum = 0;
      // The 0.05 floor keeps every allele's frequency above zero after the division by the sum.
      for (double& p : f) sum += (p = 0.05 + uniform());
      map << n;
      for (double& p : f) map << " " << (p /= sum);
      map << "\n";
      freqs.push_back(f);
    }
  }
  const std::size_t total = freqs.size();
  // Walks the cumulative frequencies until they pass u and returns a 1-based allele. With
  // frequencies 0.2, 0.5, 0.3 and u = 0.6, the sums 0.2 and 0.7 give allele 2.
  auto draw = [&](std::size_t m) {
    double u = uniform(), acc = 0;
    for (std::size_t a = 0; a < freqs[m].size(); ++a) {
      acc += freqs[m][a];
      if (u < acc) return static_cast<int>(a) + 1;
    }
    // Reached when rounding leaves the sum just below 1 and u falls in the gap.
    return static_cast<int>(freqs[m].size());
  };
  using Genome = std::vector<std::pair<int, int>>;
  auto founder = [&] {
    Genome g(total);
    for (std::size_t m = 0; m < total; ++m) g[m] = {draw(m), draw(m)};
    return g;
  };
  // Takes one allele from each parent, choosing afresh at every marker, so neighbouring markers
  // are inherited independently whatever distance the map gives.
  auto child = [&](const Genome& fa, const Genome& mo) {
    Genome g(total);
    for (std::size_t m = 0; m < total; ++m) {
      g[m] = {pick(2) ? fa[m].first : fa[m].second, pick(2) ? mo[m].first : mo[m].second};
    }
    return g;
  };
  // Applied only as a genotype is written, so children inherit from undamaged parents and twins
  // can differ in the file. With rates 0.05, 0.02, 0.02, u = 0.06 is half-missing, 0.08 out of
  // range and 0.5 unchanged.
  auto damage = [&](Genome g, std::size_t m) {
    const double u = uniform();
    const int n = static_cast<int>(freqs[m].size());
    if (u < d.missing) return std::pair<int, int>{0, 0};
    if (u < d.missing + d.halfMissing) return pick(2) ? std::pair<int, int>{0, g[m].second} : std::pair<int, int>{g[m].first, 0};
    if (u < d.missing + d.halfMissing + d.outOfRange) {
      const int bad[] = {n + 1, n + 7, -1, -5, INT_MAX, INT_MIN};
      return std::pair<int, int>{bad[pick(6)], g[m].second};
    }
    return g[m];
  };
  std::ostringstream gen;
  gen << d.families << " 0\n";
  for (int f = 0; f < d.families; ++f) {
    std::vector<std::pair<std::string, Genome>> people;
    Genome fa = founder(), mo = founder(), other = founder();
    people.push_back({"1 0 0 1", fa});
    people.push_back({"2 0 0 2", mo});
    const int kids = 1 + pick(4);
    for (int k = 0; k < kids; ++k) people.push_back({std::to_string(3 + k) + " 1 2 1", child(fa, mo)});
    people.push_back({"20 0 0 2", other});
    people.push_back({"21 1 20 1", child(fa, other)});
    // Index 2 is the first child: the parents take 0 and 1, and there is at least one child.
    if (pick(2)) people.push_back({"22 1 2 1", people[2].second});  // a twin
    if (pick(3) == 0) people.push_back({"30 0 0 1", Genome(total, {0, 0})});  // untyped
    gen << 100 + f << " " << people.size() << "\n";
    for (auto& [head, g] : people) {
      gen << head;
      for (std::size_t m = 0; m < total; ++m) {
        // The untyped person bypasses damage(), which could otherwise put an out-of-range allele
        // into an all-missing row.
        auto [a, b] = head.rfind("30 ", 0) == 0 ? std::pair<int, int>{0, 0} : damage(g, m);
        gen << "  " << a << " " << b;
      }
      gen << "\n";
    }
  }
  return {map.str(), gen.str()};
}

// The allele counts include 14 and 15, and 254 and 255, the neighbours between which GenotypeCodes
// expects the code width to change.
const DataSpec kSets[] = {
    {"snps", {40, 25, 1, 30}, {2}, 4, 0.05, 0.01, 0.0, 2.0, 11},
    {"microsatellites", {15, 1, 12}, {3, 6, 10, 11, 12, 14, 15, 20}, 3, 0.05, 0.02, 0.02, 8.0, 12},
    {"wide_and_floor", {14, 14}, {2, 254, 255, 300}, 2, 0.1, 0.05, 0.05, 0.0, 13},
    {"unlinked", {12, 1, 1, 13}, {2, 4}, 3, 0.0, 0.0, 0.03, 100000.0, 14},
};

class EngineMatchesReference : public ::testing::TestWithParam<DataSpec> {};

TEST_P(EngineMatchesReference, SameBytesForEveryModeRateAndThreadCount) {
  const DataSpec& d = GetParam();
  const DataFiles files = generate(d);
  const std::string dir = makeTempDir(d.name);
  writeFile(dir + "/pedtally.map", files.map);
  writeFile(dir + "/pedtally.gen", files.gen);
  for (const char* mode : {"0", "1"}) {
    for (const char* err : {"0", "0.01", "0.5"}) {
      RunResult ref = runProgram(kVariants, dir, {"reference", err, mode});
      ASSERT_EQ(ref.status, 0) << ref.output;
      // Read before the engine runs, because they write their CSV to the same path.
      const std::string refCsv = readFile(dir + "/pedtally_out.csv");
      // Keeps two nearly empty files from passing as a match.
      ASSERT_GT(refCsv.size(), 200u);
      for (const char* threads : {"1", "2", "7"}) {
        RunResult eng = runProgram(kVariants, dir, {"engine", threads, err, mode});
        const std::string label = std::string(d.name) + " err " + err + " mode " + mode +
                                  " threads " + threads;
        EXPECT_EQ(eng.status, 0) << label;
        EXPECT_EQ(eng.output, ref.output) << label;
        // Compared as a bool so that a mismatch prints the label and not two whole files.
        EXPECT_TRUE(readFile(dir + "/pedtally_out.csv") == refCsv) << label;
      }
    }
  }
  removeTree(dir);
}

INSTANTIATE_TEST_SUITE_P(Generated, EngineMatchesReference, ::testing::ValuesIn(kSets),
                         [](const auto& tpi) { return std::string(tpi.param.name); });

// The kernel's tallies and log-ratios equal those of calcIBS and calcLLR on
// the FamilyData to the last bit, for every pair of every data set: a
// stronger check than the printed rows, which round to two decimals.
TEST_P(EngineMatchesReference, KernelIsBitForBitTheReference) {
  const DataSpec& d = GetParam();
  const DataFiles files = generate(d);
  const std::string dir = makeTempDir(d.name);
  writeFile(dir + "/pedtally.map", files.map);
  writeFile(dir + "/pedtally.gen", files.gen);
  pedtally::MarkerMap map;
  pedtally::FamilyData fam;
  pedtally::GenotypeStore store;
  // Whatever the loaders print is captured and dropped.
  testing::internal::CaptureStdout();
  pedtally::loadParam((dir + "/pedtally.map").c_str(), map);
  pedtally::loadGenotypes((dir + "/pedtally.gen").c_str(), map, fam);
  pedtally::loadCompactGenotypes((dir + "/pedtally.gen").c_str(), map, store);
  testing::internal::GetCapturedStdout();
  // Everything is in memory by now, so a failed assertion below leaves no directory behind.
  removeTree(dir);

  std::vector<std::pair<int, int>> who;  // (family, individual) of each store index
  // Relies on the store numbering people in file order: if family 0 has five members, store index
  // 5 is family 1, individual 0.
  for (int f = 0; f < fam.nFamilies; ++f) {
    for (int i = 0; i < fam.nInd[f]; ++i) who.push_back({f, i});
  }
  for (double err : {0.0, 0.02, 1.0}) {
    pedtally::MarkerTables tables;
    tables.build(map, store, err);
    for (std::size_t x = 0; x < who.size(); ++x) {
      for (std::size_t y = x + 1; y < who.size(); ++y) {
        const auto [f, i] = who[x];
        const auto [g, k] = who[y];
        int n_typed;
        pedtally::IbsCounts ibs;
        pedtally::LlrVector llr;
        pedtally::calcIBS(map.nChrom, map.nMarkers, n_typed, ibs, fam.allele1[f][i],
                          fam.allele2[f][i], fam.allele1[g][k], fam.allele2[g][k]);
        pedtally::calcLLR(map.nChrom, map.nMarkers, map.recFrac, map.alleleFreq,
                          fam.allele1[f][i], fam.allele2[f][i], fam.allele1[g][k],
                          fam.allele2[g][k], llr, err);
        pedtally::PairTally t;
        pedtally::evaluatePairExact(store, tables, static_cast<int>(x), static_cast<int>(y), t);
        ASSERT_EQ(t.n_typed, n_typed);
        ASSERT_EQ(t.ibs, ibs);
        for (int c = 0; c < 4; ++c) {
          // Compares bit patterns, so 0.0 and -0.0 differ while identical NaNs agree, unlike with
          // ==.
          ASSERT_EQ(std::memcmp(&t.llr[c], &llr[c], sizeof(double)), 0)
              << d.name << " err " << err << " pair " << x << "," << y << " ratio " << c << ": "
              << t.llr[c] << " vs " << llr[c];
        }
      }
    }
  }
}

// Every allele pair a file can hold comes back from its code unchanged.
TEST(GenotypeCodes, RoundTripEveryAllelePair) {
  pedtally::MarkerMap map;
  const std::vector<int> counts = {0, 1, 2, 13, 14, 15, 254, 255, 70000};
  map.nChrom = 1;
  map.nMarkers = {static_cast<int>(counts.size())};
  map.recFrac = {std::vector<double>(counts.size() - 1, 0.1)};
  map.nAlleles = {counts};
  map.alleleFreq.assign(1, {});
  for (int n : counts) map.alleleFreq[0].push_back(std::vector<double>(static_cast<std::size_t>(n), 0.5));

  pedtally::GenotypeStore store;
  store.layout(map);
  // The index is a position in counts: 3 and 4 are the markers with 13 and 14 alleles, 5 and 6
  // those with 15 and 254, and 7 the one with 255.
  EXPECT_EQ(store.coding(3).width, 1);
  EXPECT_EQ(store.coding(4).width, 1);
  EXPECT_EQ(store.coding(5).width, 2);
  EXPECT_EQ(store.coding(6).width, 2);
  EXPECT_EQ(store.coding(7).width, 8);

  std::vector<std::pair<int, int>> pairs;
  for (std::size_t m = 0; m < counts.size(); ++m) {
    const int n = counts[m];
    std::vector<int> values = {INT_MIN, -7, -1, 0, 1, n - 1, n, n + 1, n + 2, INT_MAX};
    // The cap of 20 bounds the pairs: 70000 alleles give 31 values and 961 pairs, not billions.
    for (int a = 0; a <= std::min(n, 20); ++a) values.push_back(a);
    for (int a : values) {
      for (int b : values) pairs.push_back({a, b});
    }
  }
  // One individual per pair, each pair at every marker.
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    // setGenotype takes no person and fills the one added last, so this call must come first.
    store.addIndividual(0, static_cast<int>(p), 0, 0);
    for (std::size_t m = 0; m < counts.size(); ++m) {
      // Pairs built for one marker go to the others too, so a marker of 2 alleles must also keep
      // allele 255.
      store.setGenotype(static_cast<int>(m), pairs[p].first, pairs[p].second);
    }
  }
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    for (std::size_t m = 0; m < counts.size(); ++m) {
      int a, b;
      store.decode(static_cast<int>(p), static_cast<int>(m), a, b);
      // Order counts as well: 1 2 must not come back as 2 1.
      ASSERT_EQ(a, pairs[p].first) << "marker " << m << " pair " << p;
      ASSERT_EQ(b, pairs[p].second) << "marker " << m << " pair " << p;
    }
  }
}

}  // namespace
