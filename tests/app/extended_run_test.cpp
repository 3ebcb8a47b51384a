// --relationships extended as whole runs: every row holds, field for field,
// what the model gives the pair (calcIBS, calcLLR, calcExtendedLLR, the
// putative class from the family's pedigree and the verdict over the
// eleven), on one and on three threads; errors whose only wrong pairs are
// second-degree ones are flagged with the extended relationships and not
// without; --relationships five is the default table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files/input_files.h"
#include "files/result_rows.h"
#include "files/result_table.h"
#include "model/extended_chains.h"
#include "model/likelihood.h"
#include "model/pedigree_relations.h"
#include "model/scored_relationships.h"
#include "model/verdict.h"
#include "support/cluster_file.h"
#include "support/run_harness.h"

using namespace pedtally_test;

namespace {

const std::string kProgram = PEDTALLY_BIN;
const std::string kPedsim = PEDSIM_BIN;

using Row = std::vector<std::string>;

constexpr int kCheckedFields = 11 + pedtally::kMaxScored;  // identifiers to the last LOD

// The table's rows by their four identifier fields, the header checked.
std::map<std::string, Row> rowsByPair(const std::string& table) {
  std::vector<Row> rows = tsvRecords(table);
  EXPECT_FALSE(rows.empty());
  if (rows.empty()) return {};
  EXPECT_EQ(table.substr(0, table.find('\n') + 1), pedtally::tableHeader('\t', pedtally::kMaxScored));
  std::map<std::string, Row> byPair;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const Row& row = rows[r];
    byPair[row[0] + " " + row[1] + " " + row[2] + " " + row[3]] = row;
  }
  return byPair;
}

std::string lodText(double v) {
  char text[400];
  return std::string(text, static_cast<std::size_t>(pedtally::formatLodValue(text, sizeof text, v)));
}

// The rows the model gives every pair of a run directory with more than 10
// markers typed in both, as the first kCheckedFields fields of a tsv row;
// with `skewedClusters`, the pairs of two members of the second cluster of
// clusterFile(dir, true) scored with its frequencies.
std::map<std::string, Row> modelRows(const std::string& dir, bool allPairs, double doubledErrorRate,
                                     bool skewedClusters) {
  using namespace pedtally;
  MarkerMap map;
  FamilyData data;
  loadParam((dir + "/pedtally.map").c_str(), map);
  loadGenotypes((dir + "/pedtally.gen").c_str(), map, data);
  const ExtendedTransitions transitions(map.recFrac);
  std::vector<Pedigree> pedigrees;
  for (int f = 0; f < data.nFamilies; ++f) pedigrees.emplace_back(familyMembers(data, f));
  FrequencyTable reversed = map.alleleFreq;
  for (auto& chromosome : reversed) {
    for (auto& freq : chromosome) std::reverse(freq.begin(), freq.end());
  }

  std::map<std::string, Row> rows;
  const auto addPair = [&](int f1, int i1, int f2, int i2) {
    const auto &a1 = data.allele1[f1][i1], &b1 = data.allele2[f1][i1];
    const auto &a2 = data.allele1[f2][i2], &b2 = data.allele2[f2][i2];
    int nTyped;
    IbsCounts ibs;
    calcIBS(map.nChrom, map.nMarkers, nTyped, ibs, a1, b1, a2, b2);
    if (!qualifiesForRow(nTyped)) return;
    const FrequencyTable& freq = skewedClusters && f1 % 2 == 1 && f2 % 2 == 1 ? reversed : map.alleleFreq;
    LlrVector llr;
    ExtendedLlr extended;
    calcLLR(map.nChrom, map.nMarkers, map.recFrac, freq, a1, b1, a2, b2, llr, doubledErrorRate);
    calcExtendedLLR(map.nChrom, map.nMarkers, transitions, freq, a1, b1, a2, b2, extended,
                    doubledErrorRate);
    int putative = putativeRelationship(data.famId[f1], data.indId[f1][i1], data.fatherId[f1][i1],
                                        data.motherId[f1][i1], data.famId[f2], data.indId[f2][i2],
                                        data.fatherId[f2][i2], data.motherId[f2][i2]);
    if (putative == kOther) {
      const int r = relatePair(pedigrees[f1], i1, i2).relationship;
      putative = isExtended(r) ? r : kOther;
    }
    const PairVerdict v = judgePair(scoredLods(llr, extended), putative);
    Row row = {std::to_string(data.famId[f1]), std::to_string(data.indId[f1][i1]),
               std::to_string(data.famId[f2]), std::to_string(data.indId[f2][i2]),
               relationshipName(putative), relationshipName(v.inferred), v.flagged ? "1" : "0",
               std::to_string(ibs[0]), std::to_string(ibs[1]), std::to_string(ibs[2]),
               std::to_string(nTyped)};
    for (int k = 0; k < kMaxScored; ++k) row.push_back(lodText(v.lodDiff[k]));
    rows[row[0] + " " + row[1] + " " + row[2] + " " + row[3]] = row;
  };
  for (int f1 = 0; f1 < data.nFamilies; ++f1) {
    for (int i1 = 0; i1 < data.nInd[f1]; ++i1) {
      if (data.typed[f1][i1] != 1) continue;
      for (int f2 = f1; f2 < (allPairs ? data.nFamilies : f1 + 1); ++f2) {
        for (int i2 = f2 == f1 ? i1 + 1 : 0; i2 < data.nInd[f2]; ++i2) {
          if (data.typed[f2][i2] == 1) addPair(f1, i1, f2, i2);
        }
      }
    }
  }
  return rows;
}

TEST(ExtendedRun, RowsAreTheModelsOnAnyNumberOfThreads) {
  struct Case {
    const char* name;
    std::vector<std::string> simulation;
    bool allPairs;
    bool clusters = false;  // frequencies per cluster (clusterFile, skewed)
  };
  const Case cases[] = {
      // Three-generation families with untyped members and planted errors.
      {"snps",
       {"--seed", "7", "--families", "14", "--chromosomes", "4", "--markers", "150", "--spacing-cm",
        "1", "--missing", "0.02", "--geno-error", "0.005", "--untyped", "0.15", "--errors"},
       false},
      // Several alleles, half-missing and out-of-range alleles, all pairs.
      {"microsatellites",
       {"--seed", "8", "--families", "6", "--chromosomes", "3", "--markers", "40", "--alleles",
        "3-9", "--half-missing", "0.02", "--out-of-range", "0.005", "--unrelated", "2"},
       true},
      // Pairs of one cluster scored with its frequencies, the others pooled.
      {"clusters",
       {"--seed", "9", "--families", "8", "--chromosomes", "3", "--markers", "100", "--spacing-cm",
        "2", "--frequency-mode", "skewed", "--missing", "0.02"},
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s(std::string("extended_") + c.name);
    std::vector<std::string> simulation = c.simulation;
    simulation.push_back(".");
    const RunResult sim = runProgram(kPedsim, s.dir(), simulation);
    ASSERT_EQ(sim.status, 0) << sim.errors;
    if (c.clusters) writeFile(s.path("pedtally_clusters.txt"), clusterFile(s.dir(), true));
    const std::map<std::string, Row> expected = modelRows(s.dir(), c.allPairs, 0.02, c.clusters);
    ASSERT_GT(expected.size(), 100u);
    for (const char* threads : {"1", "3"}) {
      SCOPED_TRACE(threads);
      std::vector<std::string> args = {"--format", "tsv", "--relationships", "extended", "-t", threads,
                                       "-o", "out.tsv"};
      if (c.allPairs) args.push_back("--all-pairs");
      const RunResult r = runProgram(kProgram, s.dir(), args);
      ASSERT_EQ(r.status, 0) << r.output << r.errors;
      const std::map<std::string, Row> rows = rowsByPair(readFile(s.path("out.tsv")));
      ASSERT_EQ(rows.size(), expected.size());
      for (const auto& [pair, want] : expected) {
        const auto got = rows.find(pair);
        ASSERT_NE(got, rows.end()) << pair;
        ASSERT_GE(got->second.size(), static_cast<std::size_t>(kCheckedFields));
        EXPECT_EQ(Row(got->second.begin(), got->second.begin() + kCheckedFields), want) << pair;
      }
    }
    // Five is the default, byte for byte.
    const RunResult five = runProgram(kProgram, s.dir(), {"--format", "tsv", "--relationships", "five",
                                                           "-o", "five.tsv"});
    const RunResult plain = runProgram(kProgram, s.dir(), {"--format", "tsv", "-o", "plain.tsv"});
    ASSERT_EQ(five.status, 0);
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(readFile(s.path("five.tsv")), readFile(s.path("plain.tsv")));
  }
}

// A simulated family as the genotype file has it: each member's line split
// into its four pedigree fields and the genotypes after them.
struct Member {
  int id, father, mother, sex;
  std::string genotypes;
};
using Family = std::vector<Member>;

std::vector<Family> readFamilies(const std::string& gen) {
  std::istringstream in(gen);
  std::string line;
  std::getline(in, line);  // the counts
  std::vector<Family> families;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<int> head;
    for (int v; head.size() < 4 && fields >> v;) head.push_back(v);
    if (head.size() == 2 && fields.eof()) families.emplace_back();
    if (head.size() < 4) continue;
    std::string rest;
    std::getline(fields, rest);
    families.back().push_back({head[0], head[1], head[2], head[3], rest});
  }
  return families;
}

std::string untypedGenotypes(const std::string& genotypes) {
  std::string out = genotypes;
  for (char& ch : out) {
    if (ch != ' ' && ch != '\t') ch = '0';
  }
  return out;
}

std::string genotypeFile(const std::vector<std::pair<int, Family>>& families) {
  std::ostringstream text;
  text << families.size() << " 0\n";
  for (const auto& [id, members] : families) {
    text << "\n" << id << " " << members.size() << "\n";
    for (const Member& m : members) {
      text << m.id << " " << m.father << " " << m.mother << " " << m.sex << m.genotypes << "\n";
    }
  }
  return text.str();
}

// A grandchild swapped with an unrelated participant, its parents untyped;
// and a grandchild whose recorded father, untyped, is not its father: every
// wrong pair is grandparent or avuncular, which the five relationships call
// "other". Built from gene-dropped families: a three-generation one, a
// nuclear one and an unrelated participant.
TEST(ExtendedRun, SecondDegreeErrorsAreFlaggedOnlyWhenScored) {
  Scratch s("extended_planted");
  const RunResult sim = runProgram(kPedsim, s.dir(),
                                   {"--seed", "11", "--families", "10", "--chromosomes", "10",
                                    "--markers", "300", "--spacing-cm", "0.5", "--missing", "0.01",
                                    "--geno-error", "0.005", "--unrelated", "2", "."});
  ASSERT_EQ(sim.status, 0) << sim.errors;
  const std::vector<Family> families = readFamilies(readFile(s.path("pedtally.gen")));
  // The three-generation family: founders with at least two children, one
  // of whom has a child with a founder.
  const Family* three = nullptr;
  const Member* sib = nullptr;  // of the parent of the grandchildren
  for (const Family& f : families) {
    for (const Member& p : f) {
      if (p.father == 0 || p.father > 2 || p.mother == 0 || p.mother > 2) continue;
      const bool hasChild = std::any_of(f.begin(), f.end(), [&](const Member& c) {
        return c.father == p.id || c.mother == p.id;
      });
      const auto other = std::find_if(f.begin(), f.end(), [&](const Member& o) {
        return o.id != p.id && o.father == p.father && o.mother == p.mother;
      });
      if (hasChild && other != f.end()) {
        three = &f;
        sib = &*other;
        break;
      }
    }
    if (three) break;
  }
  ASSERT_TRUE(three) << "no three-generation family in the simulation";
  const Family* nuclear = nullptr;
  const Family* unrelated = nullptr;
  for (const Family& f : families) {
    if (&f != three && !nuclear && f.size() > 2 && f[2].mother == 2) nuclear = &f;
    if (f.size() <= 2 && f[0].father == 0) unrelated = &f;
  }
  ASSERT_TRUE(nuclear && unrelated);
  const Member& g1 = (*three)[0];
  const Member& g2 = (*three)[1];
  const std::string none = untypedGenotypes(g1.genotypes);
  const Family swapped = {{1, 0, 0, 1, g1.genotypes},
                          {2, 0, 0, 2, g2.genotypes},
                          {3, 1, 2, 1, none},
                          {4, 0, 0, 2, none},
                          {5, 3, 4, 1, (*unrelated)[0].genotypes}};
  const Family nonPaternity = {{1, 0, 0, 1, g1.genotypes},
                               {2, 0, 0, 2, g2.genotypes},
                               {3, 1, 2, sib->sex, sib->genotypes},
                               {4, 1, 2, 1, none},  // the recorded father
                               {5, 0, 0, 2, (*nuclear)[1].genotypes},
                               {6, 4, 5, (*nuclear)[2].sex, (*nuclear)[2].genotypes}};
  writeFile(s.path("pedtally.gen"), genotypeFile({{201, swapped}, {202, nonPaternity}, {203, *three}}));

  std::map<std::string, std::set<std::string>> flagged;  // by --relationships
  for (const char* set : {"five", "extended"}) {
    const RunResult r = runProgram(kProgram, s.dir(), {"--format", "tsv", "--relationships", set,
                                                        "-o", std::string(set) + ".tsv"});
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    for (const Row& row : tsvRecords(readFile(s.path(std::string(set) + ".tsv")))) {
      if (row.size() > 6 && row[6] == "1") {
        flagged[set].insert(row[0] + " " + row[1] + "-" + row[3] + " " + row[4]);
      }
    }
  }
  EXPECT_EQ(flagged["five"], std::set<std::string>{});
  const std::set<std::string> wrong = {
      "201 1-5 grandparent/grandchild", "201 2-5 grandparent/grandchild",
      "202 1-6 grandparent/grandchild", "202 2-6 grandparent/grandchild",
      "202 3-6 avuncular"};
  EXPECT_EQ(flagged["extended"], wrong);
}

}  // namespace

namespace {

// The screen keeps the pairs the five relationships could flag; an extended
// run walks every pair unless --screen is given (its summary says which).
TEST(ExtendedRun, WalksEveryPairUnlessTheScreenIsAsked) {
  Scratch s("extended_screen");
  const RunResult sim = runProgram(kPedsim, s.dir(), {"--seed", "5", "--families", "4", "--chromosomes", "2",
                                                      "--markers", "60", "--unrelated", "2", "."});
  ASSERT_EQ(sim.status, 0) << sim.errors;
  const struct {
    std::vector<std::string> args;
    bool screened;
  } cases[] = {
      {{"--relationships", "extended"}, false},
      {{"--relationships", "extended", "--screen", "on"}, true},
      {{"--relationships", "extended", "--screen", "0.05"}, true},
      {{"--relationships", "five"}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--all-pairs", "--keep", "flagged", "--format", "tsv", "-o", "x.tsv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.back());
    const RunResult r = runProgram(kProgram, s.dir(), args);
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    const std::string summary = readFile(s.path("x.tsv.summary.json"));
    EXPECT_EQ(summary.find("\"screen\": null") == std::string::npos, c.screened) << summary;
  }
}

}  // namespace
