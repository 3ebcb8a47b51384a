// Frequencies per population: cohorts of two populations (Fst about 0.1)
// and an admixed group, made here, through pedtally-prep and pedtally with
// and without --within; and the warning for structure without it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "prep_harness.h"

namespace prep_test {
namespace {

using pedtally_test::readFile;
using pedtally_test::splitWords;
using pedtally_test::writeFile;

constexpr int kChromosomes = 4;
constexpr int kPerChromosome = 400;
constexpr double kSpacingCm = 0.25;

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : g_(seed) {}
  double uniform() { return static_cast<double>(g_() >> 11) * 0x1.0p-53; }
  double normal() {
    const double u = 1 - uniform(), v = uniform();
    return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * v);
  }
  bool coin(double p) { return uniform() < p; }

 private:
  std::mt19937_64 g_;
};

using Haplotype = std::vector<char>;  // 1 or 2 per marker
struct Person {
  std::string family, id, father = "0", mother = "0";
  std::string cluster;
  Haplotype h[2];
};

struct Cohort {
  std::vector<Person> people;
  std::string ped() const {
    std::string s;
    for (const Person& p : people) {
      s += p.family + " " + p.id + " " + p.father + " " + p.mother + " 0 -9";
      for (std::size_t m = 0; m < p.h[0].size(); ++m) {
        s += ' ';
        s += static_cast<char>('A' + 2 * (p.h[0][m] - 1));
        s += ' ';
        s += static_cast<char>('A' + 2 * (p.h[1][m] - 1));
      }
      s += '\n';
    }
    return s;
  }
  std::string clusters() const {
    std::string s;
    for (const Person& p : people) s += p.family + " " + p.id + " " + p.cluster + "\n";
    return s;
  }
};

std::string mapText() {
  std::string s;
  for (int c = 1; c <= kChromosomes; ++c) {
    for (int m = 0; m < kPerChromosome; ++m) {
      std::ostringstream line;
      line << c << " s" << c << "_" << m << " " << m * kSpacingCm << " " << (m + 1) * 1000 << "\n";
      s += line.str();
    }
  }
  return s;
}

// Populations drift from one ancestral frequency per marker by Fst: the
// deviation's variance is Fst p (1 - p), as in the Balding-Nichols model.
std::vector<std::vector<double>> populationFrequencies(Rng& rng, int populations, double fst) {
  const int markers = kChromosomes * kPerChromosome;
  std::vector<std::vector<double>> f(static_cast<std::size_t>(populations), std::vector<double>(markers));
  for (int m = 0; m < markers; ++m) {
    const double p = 0.15 + 0.7 * rng.uniform();
    for (auto& pop : f) {
      pop[static_cast<std::size_t>(m)] = std::clamp(p + rng.normal() * std::sqrt(fst * p * (1 - p)), 0.02, 0.98);
    }
  }
  return f;
}

// A founder's haplotype: each allele from population a with chance
// `shareA`, else from b (admixed when between 0 and 1).
Haplotype founderHaplotype(Rng& rng, const std::vector<double>& a, const std::vector<double>& b, double shareA) {
  Haplotype h(a.size());
  for (std::size_t m = 0; m < a.size(); ++m) h[m] = rng.coin(rng.coin(shareA) ? a[m] : b[m]) ? 1 : 2;
  return h;
}

// One gamete of a parent, with crossovers between neighbours at the
// interval's recombination fraction.
Haplotype gamete(Rng& rng, const Person& parent) {
  Haplotype g(parent.h[0].size());
  const double r = 0.5 * (1 - std::exp(-2 * kSpacingCm / 100));
  int from = 0;
  for (std::size_t m = 0; m < g.size(); ++m) {
    if (m % kPerChromosome == 0) {
      from = rng.coin(0.5);
    } else if (rng.coin(r)) {
      from = 1 - from;
    }
    g[m] = parent.h[from][m];
  }
  return g;
}

// Per population, `unrelated` founders and `families` nuclear families of
// two founders and two children; with `admixed`, a group of admixed
// founders and families whose father is of one population and mother of
// the other (the children and the admixed in a cluster of their own).
Cohort makeCohort(std::uint64_t seed, double fst, int unrelated, int families, bool admixed) {
  Rng rng(seed);
  const auto f = populationFrequencies(rng, 2, fst);
  Cohort c;
  const char* names[] = {"A", "B"};
  auto founder = [&](const std::string& fam, const std::string& id, double shareA, const std::string& cluster) {
    Person p;
    p.family = fam;
    p.id = id;
    p.cluster = cluster;
    for (Haplotype& h : p.h) h = founderHaplotype(rng, f[0], f[1], shareA);
    c.people.push_back(p);
    return c.people.size() - 1;
  };
  auto child = [&](const std::string& id, std::size_t father, std::size_t mother, const std::string& cluster) {
    Person p;
    p.family = c.people[father].family;
    p.id = id;
    p.father = c.people[father].id;
    p.mother = c.people[mother].id;
    p.cluster = cluster;
    p.h[0] = gamete(rng, c.people[father]);
    p.h[1] = gamete(rng, c.people[mother]);
    c.people.push_back(p);
  };
  for (int pop = 0; pop < 2; ++pop) {
    const double share = pop == 0 ? 1.0 : 0.0;
    const std::string n = names[pop];
    for (int i = 0; i < unrelated; ++i) founder(n + "u" + std::to_string(i), "1", share, n);
    for (int k = 0; k < families; ++k) {
      const std::string fam = n + "f" + std::to_string(k);
      const std::size_t fa = founder(fam, "1", share, n), mo = founder(fam, "2", share, n);
      child("3", fa, mo, n);
      child("4", fa, mo, n);
    }
  }
  if (admixed) {
    for (int i = 0; i < unrelated; ++i) founder("Xu" + std::to_string(i), "1", 0.5, "X");
    for (int k = 0; k < families; ++k) {
      const std::string fam = "Xf" + std::to_string(k);
      const std::size_t fa = founder(fam, "1", 1.0, "A"), mo = founder(fam, "2", 0.0, "B");
      child("3", fa, mo, "X");
      child("4", fa, mo, "X");
    }
  }
  return c;
}

struct Row {
  std::string famX, famY;
  std::string putative, inferred;
  bool flagged;
};

std::vector<Row> resultRows(const std::string& csv) {
  std::vector<Row> rows;
  std::istringstream in(csv);
  std::string line;
  for (int skip = 0; skip < 2 && std::getline(in, line); ++skip) {}
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ' ') continue;
    std::vector<std::string> cells;
    std::stringstream cellsIn(line);
    for (std::string cell; std::getline(cellsIn, cell, ',');) cells.push_back(cell);
    if (cells.size() < 15) continue;
    rows.push_back({cells[0], cells[2], cells[4], cells[5], line.find("<<<<") != std::string::npos});
  }
  return rows;
}

// The group of a family: A, B or X by its first letter, "u" or "f" next.
char groupOf(const std::string& fam) { return fam[0]; }

struct Tally {
  std::map<std::string, int> pairs, flagged;  // by "AA", "AB", ... of unrelated pairs
  int relatives = 0, relativesRight = 0;
};

Tally tally(const std::vector<Row>& rows) {
  Tally t;
  for (const Row& r : rows) {
    if (r.putative != "unrelated") {
      ++t.relatives;
      t.relativesRight += !r.flagged;
      continue;
    }
    std::string key{groupOf(r.famX), groupOf(r.famY)};
    if (key[0] > key[1]) std::swap(key[0], key[1]);
    ++t.pairs[key];
    t.flagged[key] += r.flagged;
  }
  return t;
}

struct Runs {
  ScratchDir scratch{"populations"};
  Outcome prepPooled, prepWithin;
  std::vector<Row> pooled, within;
};

// The cohort through pedtally-prep (pooled, and with --within) and an
// all-pairs pedtally on each.
void runBoth(const Cohort& cohort, Runs& r) {
  writeFile(r.scratch / "c.ped", cohort.ped());
  writeFile(r.scratch / "c.map", mapText());
  writeFile(r.scratch / "c.clusters", cohort.clusters());
  r.prepPooled = prep(r.scratch.path, {"--file", "c", "--out", "pooled"});
  r.prepWithin = prep(r.scratch.path, {"--file", "c", "--within", "c.clusters", "--out", "within"});
  ASSERT_EQ(r.prepPooled.status, 0) << r.prepPooled.err;
  ASSERT_EQ(r.prepWithin.status, 0) << r.prepWithin.err;
  for (const char* dir : {"pooled", "within"}) {
    const Outcome o = run(PEDTALLY_BIN, r.scratch.path,
                          {"-C", dir, "--all-pairs", "--ids", std::string(dir) + "/pedtally_ids.csv"});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    (std::string(dir) == "pooled" ? r.pooled : r.within) = resultRows(readFile(r.scratch / (std::string(dir) + "/pedtally_out.csv")));
  }
}

TEST(Populations, OwnFrequenciesClearTheFlagsThatPoolingMakes) {
  Runs r;
  runBoth(makeCohort(11, 0.1, 70, 8, false), r);
  const Tally pooled = tally(r.pooled), within = tally(r.within);
  // Pooled, pairs of one population share more than the frequencies say.
  EXPECT_GE(pooled.flagged.at("AA") + pooled.flagged.at("BB"), 20);
  EXPECT_EQ(pooled.flagged.at("AB"), 0);
  EXPECT_LE(within.flagged.at("AA") + within.flagged.at("BB"), 2);
  EXPECT_EQ(within.flagged.at("AB"), 0);
  EXPECT_EQ(within.relatives, 2 * 8 * 5);
  EXPECT_EQ(within.relativesRight, within.relatives);
  // The directory says which file holds the clusters' frequencies.
  EXPECT_NE(readFile(r.scratch / "within/pedtally_set.txt").find("clusters "), std::string::npos);
  EXPECT_NE(readFile(r.scratch / "within/prep_report.txt").find("Clusters (--within): 2"), std::string::npos);
}

TEST(Populations, AdmixedGroupAndCrossClusterParentsAreScoredRight) {
  Runs r;
  runBoth(makeCohort(12, 0.1, 50, 8, true), r);
  const Tally within = tally(r.within);
  for (const char* key : {"AA", "BB", "XX", "AX", "BX", "AB"}) {
    EXPECT_LE(within.flagged.at(key), 1) << key << " of " << within.pairs.at(key);
  }
  // The parents of the admixed families are of clusters A and B, their
  // children of X: their parent/offspring pairs are across clusters.
  EXPECT_EQ(within.relatives, 3 * 8 * 5);
  EXPECT_EQ(within.relativesRight, within.relatives);
}

TEST(Populations, StructureWarningFiresOnPooledPopulationsOnly) {
  struct Case {
    double fst;
    bool warns;
  };
  for (const Case& k : {Case{0.1, true}, Case{0.0, false}}) {
    Runs r;
    runBoth(makeCohort(13, k.fst, 40, 4, false), r);
    const bool warned = r.prepPooled.err.find("warning: the individuals are more homozygous") != std::string::npos;
    EXPECT_EQ(warned, k.warns) << "Fst " << k.fst << ": " << r.prepPooled.err;
    EXPECT_EQ(readFile(r.scratch / "pooled/prep_report.txt").find("Warning: the individuals") != std::string::npos,
              k.warns);
    // With --within there is nothing to warn of.
    EXPECT_EQ(r.prepWithin.err.find("warning"), std::string::npos) << r.prepWithin.err;
  }
}

// pedtally.map with the frequency rows of cluster `k` (from 0) of the
// cluster file in place of the pooled ones.
std::string mapOfCluster(const std::string& map, const std::string& clusters, int k) {
  auto linesOf = [](const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  const std::vector<std::string> mapLines = linesOf(map), clusterLines = linesOf(clusters);
  const std::size_t names = std::stoul(splitWords(clusterLines[1])[0]);
  const std::size_t markers = kChromosomes * kPerChromosome;
  std::size_t next = 2 + names + static_cast<std::size_t>(k) * markers;
  std::string out;
  // The frequency rows are the lines with two spaces after the count.
  for (const std::string& line : mapLines) out += (line.find("  ") != std::string::npos ? clusterLines[next++] : line) + "\n";
  return out;
}

TEST(Populations, APairOfOneClusterIsScoredAsItsClusterAloneAtAnyThreads) {
  Runs r;
  runBoth(makeCohort(14, 0.1, 30, 3, false), r);
  const std::string within = r.scratch / "within";
  std::filesystem::create_directory(r.scratch / "a");
  for (const char* name : {"pedtally.gen", "pedtally_ids.csv"}) {
    std::filesystem::copy_file(within + "/" + name, r.scratch / ("a/" + std::string(name)));
  }
  writeFile(r.scratch / "a/pedtally.map",
            mapOfCluster(readFile(within + "/pedtally.map"), readFile(within + "/pedtally_clusters.txt"), 0));
  const std::vector<std::string> ids{"--all-pairs", "--ids", "within/pedtally_ids.csv"};
  auto rowsOf = [&](const std::vector<std::string>& args, const std::string& out) {
    std::vector<std::string> all = args;
    all.insert(all.end(), ids.begin(), ids.end());
    all.insert(all.end(), {"-o", out});
    const Outcome o = run(PEDTALLY_BIN, r.scratch.path, all);
    EXPECT_EQ(o.status, 0) << o.out;
    return readFile(r.scratch / out);
  };
  const std::string one = rowsOf({"-C", "within", "-t", "1"}, "one.csv");
  EXPECT_EQ(rowsOf({"-C", "within", "-t", "3"}, "three.csv"), one);
  // Every row of two members of cluster A is the row of a run on A's
  // frequencies alone, byte for byte.
  std::istringstream withinRows(one), aloneRows(rowsOf({"-C", "a"}, "alone.csv"));
  int compared = 0;
  for (std::string w, a; std::getline(withinRows, w) && std::getline(aloneRows, a);) {
    if (w.rfind("A", 0) == 0 && w.find(",A") != std::string::npos && w.find(",B") == std::string::npos) {
      EXPECT_EQ(w, a);
      ++compared;
    }
  }
  EXPECT_EQ(compared, (30 + 3 * 4) * (30 + 3 * 4 - 1) / 2);
}

// pedtally --bfile --within writes the bytes of pedtally-prep --within
// followed by pedtally -C, on a .bed plink1.9 writes.
TEST(Populations, BfileWithinIsPrepWithinThenTheRun) {
  const std::string plinkBin = plink();
  if (plinkBin.empty()) GTEST_SKIP() << "plink1.9 is not installed";
  ScratchDir scratch("populations_bfile");
  const Cohort cohort = makeCohort(15, 0.1, 20, 3, true);
  writeFile(scratch / "c.ped", cohort.ped());
  writeFile(scratch / "c.map", mapText());
  writeFile(scratch / "c.clusters", cohort.clusters());
  ASSERT_EQ(run(plinkBin, scratch.path, {"--file", "c", "--make-bed", "--out", "c"}).status, 0);
  ASSERT_EQ(prep(scratch.path, {"--bfile", "c", "--within", "c.clusters", "--out", "d"}).status, 0);
  const Outcome viaDir = run(PEDTALLY_BIN, scratch.path, {"-C", "d", "--all-pairs"});
  ASSERT_EQ(viaDir.status, 0) << viaDir.out;
  std::filesystem::create_directory(scratch / "b");
  const Outcome direct =
      run(PEDTALLY_BIN, scratch.path, {"--bfile", "c", "--within", "c.clusters", "--all-pairs", "-o", "b/out.csv"});
  ASSERT_EQ(direct.status, 0) << direct.out;
  EXPECT_EQ(readFile(scratch / "b/out.csv"), readFile(scratch / "d/pedtally_out.csv"));
  EXPECT_NE(direct.out.find("---Frequencies per cluster: 3 clusters"), std::string::npos) << direct.out;
}

// What --within refuses, with one message and status 1; and what it lets
// through with a word in the report.
TEST(Populations, ClusterFileMistakes) {
  ScratchDir scratch("populations_errors");
  const Cohort cohort = makeCohort(16, 0.1, 3, 1, false);
  writeFile(scratch / "c.ped", cohort.ped());
  writeFile(scratch / "c.map", mapText());
  const std::string all = cohort.clusters();
  const std::string firstLine = all.substr(0, all.find('\n') + 1);
  struct Case {
    const char* what;
    std::string clusters;
    std::vector<std::string> extra;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {"an individual left out", all.substr(firstLine.size()), {}, "no cluster for 1 typed individuals: Au0:1"},
      {"two fields", "Au0 1\n" + all, {}, "expected 3 fields (family, individual, cluster)"},
      {"two clusters for one", all + "Au0 1 B\n", {}, "one cluster for Au0:1"},
      {"with frequencies from a file", all, {"--freq-from", "file", "--freq-file", "c.clusters"}, "cannot be given with --freq-from file"},
      {"a line for nobody", all + "Zz 9 A\n", {}, ""},
  };
  for (const Case& k : cases) {
    writeFile(scratch / "k.clusters", k.clusters);
    std::vector<std::string> args{"--file", "c", "--within", "k.clusters", "--out", "d", "--force"};
    args.insert(args.end(), k.extra.begin(), k.extra.end());
    const Outcome o = prep(scratch.path, args);
    if (*k.message) {
      EXPECT_EQ(o.status, 1) << k.what;
      EXPECT_NE(o.err.find(k.message), std::string::npos) << k.what << ": " << o.err;
    } else {
      EXPECT_EQ(o.status, 0) << k.what << ": " << o.err;
      EXPECT_NE(readFile(scratch / "d/prep_report.txt").find("1 lines of k.clusters name individuals that are not in the data"),
                std::string::npos) << k.what;
    }
  }
  // pedtally: --within belongs to the conversion; a cluster file that does
  // not fit the map is refused before the result is touched, and one the
  // set record does not name (of an earlier run) is passed over.
  const Outcome noBfile = run(PEDTALLY_BIN, scratch.path, {"-C", "d", "--within", "k.clusters"});
  EXPECT_EQ(noBfile.status, 1);
  EXPECT_NE(noBfile.out.find("--within is given to the conversion"), std::string::npos) << noBfile.out;
  writeFile(scratch / "d/pedtally_out.csv", "earlier\n");
  std::filesystem::remove(scratch / "d/pedtally_set.txt");
  const std::string good = readFile(scratch / "d/pedtally_clusters.txt");
  writeFile(scratch / "d/pedtally_clusters.txt", good.substr(0, good.size() / 2));
  const Outcome cut = run(PEDTALLY_BIN, scratch.path, {"-C", "d"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.out.find("Error in d/pedtally_clusters.txt: "), std::string::npos) << cut.out;
  EXPECT_EQ(readFile(scratch / "d/pedtally_out.csv"), "earlier\n");
  ASSERT_EQ(prep(scratch.path, {"--file", "c", "--out", "d", "--force"}).status, 0);
  writeFile(scratch / "d/pedtally_clusters.txt", good.substr(0, good.size() / 2));
  const Outcome stale = run(PEDTALLY_BIN, scratch.path, {"-C", "d"});
  EXPECT_EQ(stale.status, 0) << stale.out;
  EXPECT_EQ(stale.out.find("per cluster"), std::string::npos) << stale.out;
}

}  // namespace
}  // namespace prep_test
