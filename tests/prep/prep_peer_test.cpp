// pedtally on a run directory made by pedtally-prep against plink1.9
// --genome on the same PLINK files: for every pair of individuals the
// numbers of markers sharing 0, 1 and 2 alleles identical by state must be
// the same (both count only markers typed in both). And the markers that
// --ld-prune drops against those that plink1.9 --indep-pairwise drops with
// the same window, step and threshold.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <random>
#include <sstream>

#include "prep_harness.h"

namespace prep_test {
namespace {

using pedtally_test::readFile;
using pedtally_test::splitWords;
using pedtally_test::writeFile;

// Families of two founders and their children, one with a third generation
// through a founder spouse; SNPs on two chromosomes with Mendelian
// inheritance and a few missing genotypes. Deterministic.
void simulateFamilies(const std::string& prefix) {
  std::mt19937 rng(20240611);
  auto uniform = [&] { return static_cast<double>(rng()) / 4294967296.0; };
  const int nSnps = 200;
  std::ostringstream map;
  std::vector<double> p(nSnps);
  std::vector<std::array<char, 2>> labels(nSnps);
  const char bases[] = "ACGT";
  for (int s = 0; s < nSnps; ++s) {
    map << (s < nSnps / 2 ? 1 : 2) << " snp" << s << " 0 " << (s % (nSnps / 2) + 1) * 500000 << "\n";
    p[s] = 0.1 + 0.8 * uniform();
    const int a = static_cast<int>(rng() % 4);
    labels[s] = {bases[a], bases[(a + 1 + rng() % 3) % 4]};
  }
  writeFile(prefix + ".map", map.str());

  using Haplotypes = std::vector<std::array<int, 2>>;
  auto founder = [&] {
    Haplotypes h(nSnps);
    for (int s = 0; s < nSnps; ++s) h[s] = {uniform() < p[s], uniform() < p[s]};
    return h;
  };
  auto child = [&](const Haplotypes& f, const Haplotypes& m) {
    Haplotypes h(nSnps);
    for (int s = 0; s < nSnps; ++s) h[s] = {f[s][rng() % 2], m[s][rng() % 2]};
    return h;
  };
  std::ostringstream ped;
  auto write = [&](const std::string& fam, const std::string& id, const std::string& father,
                   const std::string& mother, int sex, const Haplotypes& h) {
    ped << fam << " " << id << " " << father << " " << mother << " " << sex << " -9";
    for (int s = 0; s < nSnps; ++s) {
      if (uniform() < 0.03) {
        ped << "  0 0";
      } else {
        ped << "  " << labels[s][h[s][0]] << " " << labels[s][h[s][1]];
      }
    }
    ped << "\n";
  };
  for (int f = 0; f < 5; ++f) {
    const std::string fam = "fam_" + std::string(1, static_cast<char>('A' + f));
    const Haplotypes dad = founder(), mum = founder();
    write(fam, "dad", "0", "0", 1, dad);
    write(fam, "mum", "0", "0", 2, mum);
    const int kids = 2 + f % 3;
    Haplotypes first;
    for (int k = 0; k < kids; ++k) {
      const Haplotypes kid = child(dad, mum);
      if (k == 0) first = kid;
      write(fam, "kid" + std::to_string(k + 1), "dad", "mum", 1 + k % 2, kid);
    }
    if (f == 4) {
      const Haplotypes spouse = founder();
      write(fam, "spouse", "0", "0", 2, spouse);
      write(fam, "grandkid", "kid1", "spouse", 2, child(first, spouse));
    }
  }
  writeFile(prefix + ".ped", ped.str());
}

using PairKey = std::pair<std::pair<std::string, std::string>, std::pair<std::string, std::string>>;
using Counts = std::array<int, 4>;  // IBS0, IBS1, IBS2, markers typed in both

PairKey key(std::pair<std::string, std::string> a, std::pair<std::string, std::string> b) {
  if (b < a) std::swap(a, b);
  return {a, b};
}

std::vector<std::string> splitCommas(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string f;
  while (std::getline(in, f, ',')) fields.push_back(f);
  return fields;
}

TEST(AgainstPlink, IbsCountsOfEveryPairMatchGenome) {
  const std::string plinkBin = plink();
  if (plinkBin.empty()) GTEST_SKIP() << "plink1.9 is not installed";
  ScratchDir scratch("peer");
  simulateFamilies(scratch / "sim");

  const Outcome prepared = prep(scratch.path, {"--file", "sim", "--out", "run"});
  ASSERT_EQ(prepared.status, 0) << prepared.err;
  EXPECT_NE(prepared.out.find("Mendelian errors (markers where a genotype cannot come from the typed"
                              " parents): none"),
            std::string::npos)
      << prepared.out;
  const Outcome tallied = run(PEDTALLY_BIN, scratch / "run", {"0.01", "1"});
  ASSERT_EQ(tallied.status, 0) << tallied.out;
  const Outcome genome = run(plinkBin, scratch.path,
                             {"--file", "sim", "--genome", "full", "--allow-no-sex", "--out", "g"});
  ASSERT_EQ(genome.status, 0) << genome.out;

  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> source;
  std::istringstream ids(readFile(scratch / "run/pedtally_ids.csv"));
  std::string line;
  std::getline(ids, line);
  while (std::getline(ids, line)) {
    const std::vector<std::string> f = splitCommas(line);
    ASSERT_EQ(f.size(), 4u) << line;
    source[{f[0], f[1]}] = {f[2], f[3]};
  }
  ASSERT_EQ(source.size(), 26u);  // 10 founders, 14 children, a spouse and a grandchild

  std::map<PairKey, Counts> ours, theirs;
  std::istringstream out(readFile(scratch / "run/pedtally_out.csv"));
  for (int header = 0; header < 3; ++header) std::getline(out, line);
  while (std::getline(out, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> f = splitCommas(line);
    ASSERT_GE(f.size(), 10u) << line;
    ASSERT_TRUE(source.count({f[0], f[1]}) && source.count({f[2], f[3]})) << line;
    ours[key(source[{f[0], f[1]}], source[{f[2], f[3]}])] =
        {std::stoi(f[6]), std::stoi(f[7]), std::stoi(f[8]), std::stoi(f[9])};
  }

  std::istringstream table(readFile(scratch / "g.genome"));
  std::getline(table, line);
  const std::vector<std::string> head = splitWords(line);
  auto column = [&](const char* name) {
    return static_cast<std::size_t>(std::find(head.begin(), head.end(), name) - head.begin());
  };
  const std::size_t fid1 = column("FID1"), iid1 = column("IID1"), fid2 = column("FID2"),
                    iid2 = column("IID2"), ibs0 = column("IBS0"), ibs1 = column("IBS1"),
                    ibs2 = column("IBS2");
  ASSERT_LT(ibs2, head.size()) << line;
  while (std::getline(table, line)) {
    const std::vector<std::string> f = splitWords(line);
    const int i0 = std::stoi(f[ibs0]), i1 = std::stoi(f[ibs1]), i2 = std::stoi(f[ibs2]);
    theirs[key({f[fid1], f[iid1]}, {f[fid2], f[iid2]})] = {i0, i1, i2, i0 + i1 + i2};
  }

  EXPECT_EQ(theirs.size(), 26u * 25u / 2u);
  EXPECT_EQ(ours.size(), theirs.size());
  for (const auto& [pair, counts] : theirs) {
    auto it = ours.find(pair);
    ASSERT_NE(it, ours.end()) << pair.first.first << ":" << pair.first.second << " - "
                              << pair.second.first << ":" << pair.second.second;
    EXPECT_EQ(it->second, counts) << pair.first.first << ":" << pair.first.second << " - "
                                  << pair.second.first << ":" << pair.second.second;
  }
}

// Unrelated individuals (all founders, as plink counts LD among founders
// only) on two chromosomes whose SNPs copy the allele of the SNP before on
// each haplotype with a chance of their own, so that neighbours run from
// independent to nearly identical; a few genotypes missing. Deterministic.
void simulateLd(const std::string& prefix) {
  std::mt19937 rng(20251224);
  auto uniform = [&] { return static_cast<double>(rng()) / 4294967296.0; };
  const int nSnps = 400, nPeople = 300;
  std::vector<double> p(nSnps), copy(nSnps);
  std::ostringstream map;
  for (int s = 0; s < nSnps; ++s) {
    map << (s < nSnps / 2 ? 1 : 2) << " snp" << s << " 0 " << (s % (nSnps / 2) + 1) * 1000 << "\n";
    p[s] = 0.1 + 0.8 * uniform();
    copy[s] = s % (nSnps / 2) == 0 ? 0 : uniform();
  }
  writeFile(prefix + ".map", map.str());
  std::ostringstream ped;
  for (int i = 0; i < nPeople; ++i) {
    ped << "F" << i << " I" << i << " 0 0 " << 1 + i % 2 << " -9";
    std::array<int, 2> last{};
    for (int s = 0; s < nSnps; ++s) {
      std::array<int, 2> h{};
      for (int k = 0; k < 2; ++k) h[k] = uniform() < copy[s] ? last[k] : uniform() < p[s];
      last = h;
      if (uniform() < 0.01) {
        ped << "  0 0";
      } else {
        ped << "  " << "AC"[h[0]] << " " << "AC"[h[1]];
      }
    }
    ped << "\n";
  }
  writeFile(prefix + ".ped", ped.str());
}

// The same window, step and threshold. Ours takes r2 over the individuals
// typed at both markers and settles a window pair by pair in map order; plink
// makes its own choices there, so the sets may differ at the margins (when
// this was written: 111, 204 and 239 dropped by both of 113, 204 and 242
// dropped by either).
TEST(AgainstPlink, LdPruningKeepsAComparableSet) {
  const std::string plinkBin = plink();
  if (plinkBin.empty()) GTEST_SKIP() << "plink1.9 is not installed";
  ScratchDir scratch("peer_ld");
  simulateLd(scratch / "ld");
  struct Setting {
    const char *window, *step, *r2;
  };
  for (const Setting c : {Setting{"50", "5", "0.5"}, Setting{"20", "2", "0.2"}, Setting{"100", "10", "0.1"}}) {
    SCOPED_TRACE(std::string(c.window) + " " + c.step + " " + c.r2);
    const Outcome pruned = run(plinkBin, scratch.path,
                               {"--file", "ld", "--indep-pairwise", c.window, c.step, c.r2, "--allow-no-sex",
                                "--out", "ld"});
    ASSERT_EQ(pruned.status, 0) << pruned.out;
    std::set<std::string> theirs;
    std::istringstream out(readFile(scratch / "ld.prune.out"));
    for (std::string name; out >> name;) theirs.insert(name);

    const Outcome prepared = prep(scratch.path, {"--file", "ld", "--ld-prune", c.r2, "--ld-window", c.window,
                                                 "--ld-step", c.step, "--out", "run", "--force"});
    ASSERT_EQ(prepared.status, 0) << prepared.err;
    const std::string report = readFile(scratch / "run/prep_report.txt");
    const std::size_t list = report.find("Dropped by --ld-prune");
    ASSERT_NE(list, std::string::npos) << report;
    std::set<std::string> ours;
    std::istringstream lines(report.substr(list));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && line.compare(0, 4, "  - ") == 0) {
      ours.insert(line.substr(4, line.find(' ', 4) - 4));
    }
    std::size_t both = 0;
    for (const std::string& name : ours) both += theirs.count(name);
    const double jaccard = static_cast<double>(both) / static_cast<double>(ours.size() + theirs.size() - both);
    EXPECT_GT(theirs.size(), 100u);  // the data have LD to prune
    EXPECT_GE(jaccard, 0.95) << ours.size() << " dropped here, " << theirs.size() << " by plink, " << both
                             << " by both";
  }
}

}  // namespace
}  // namespace prep_test
