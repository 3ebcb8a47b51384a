// The default marker selection for the linked model: applied to two-allele
// markers more than a quarter of whose neighbours are closer than 0.1 cM,
// said at the top of the report and on standard error, each step replaced
// by the user's own, off with --markers all; microsatellites and sparse
// markers as they were.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "prep_harness.h"

namespace {

using pedtally_test::readFile;
using pedtally_test::writeFile;
using prep_test::Outcome;
using prep_test::ScratchDir;

// One chromosome of markers whose gaps (cM, written in the cM column)
// repeat `gaps`, typed in 40 unrelated individuals drawn independently at
// each marker from `alleles` alleles.
void writeMarkers(const ScratchDir& scratch, int markers, const std::vector<double>& gaps, int alleles) {
  std::mt19937 rng(5);
  std::string map;
  double cm = 0;
  for (int k = 0; k < markers; ++k) {
    std::ostringstream line;
    line.precision(10);
    line << "1 m" << k << " " << cm << " " << 1000 + 100 * k << "\n";
    map += line.str();
    cm += gaps[static_cast<std::size_t>(k) % gaps.size()];
  }
  std::ostringstream ped;
  for (int i = 0; i < 40; ++i) {
    ped << "F" << i << " i 0 0 1 1";
    for (int k = 0; k < markers; ++k) {
      for (int a = 0; a < 2; ++a) ped << " " << 1 + rng() % static_cast<unsigned>(alleles);
    }
    ped << "\n";
  }
  writeFile(scratch / "p.map", map);
  writeFile(scratch / "p.ped", ped.str());
}

// pedtally.map of one chromosome: its marker count and distances.
struct WrittenMap {
  int markers = 0;
  std::vector<double> distances;
};
WrittenMap readMap(const std::string& path) {
  std::istringstream in(readFile(path));
  WrittenMap m;
  int chromosomes = 0;
  in >> chromosomes >> m.markers;
  EXPECT_EQ(chromosomes, 1);
  for (int k = 1; k < m.markers; ++k) {
    double d;
    in >> d;
    m.distances.push_back(d);
  }
  return m;
}

TEST(DefaultSelection, OnlyDenseTwoAlleleMarkersAndOnlyTheStepsNotGiven) {
  struct Case {
    const char* what;
    std::vector<double> gaps;
    int alleles;
    std::vector<std::string> args;
    const char* steps;  // the notice's steps, or null when nothing is selected by default
    double spacing;     // the smallest distance written
  };
  const Case cases[] = {
      {"dense SNPs", {0.02}, 2, {}, "--ld-prune 0.1 (window 50, step 5) then --thin-cm 0.1,", 0.1},
      {"half the gaps close", {0.05, 0.05, 0.3, 0.3}, 2, {}, "then --thin-cm 0.1,", 0.1},
      // 30 of 120 intervals: not more than a quarter.
      {"a quarter close", {0.05, 0.3, 0.3, 0.3}, 2, {}, nullptr, 0.05},
      {"--markers all", {0.02}, 2, {"--markers", "all"}, nullptr, 0.02},
      {"thinning given", {0.02}, 2, {"--thin-cm", "0.5"},
       "--ld-prune 0.1 (window 50, step 5) then --thin-cm 0.5 (as given),", 0.5},
      {"no thinning given", {0.02}, 2, {"--thin-cm", "0"}, "then --thin-cm 0 (as given),", 0.02},
      {"pruning given", {0.02}, 2, {"--ld-prune", "0.9", "--ld-window", "10"},
       "--ld-prune 0.9 (window 10, step 5, as given) then --thin-cm 0.1,", 0.1},
      {"both given", {0.02}, 2, {"--ld-prune", "0.9", "--thin-cm", "0.05"}, nullptr, 0.06},
      {"explicit with --markers all", {0.02}, 2, {"--markers", "all", "--thin-cm", "0.2"}, nullptr, 0.2},
      {"dense microsatellites", {0.02}, 6, {}, nullptr, 0.02},
      {"sparse SNPs", {0.5}, 2, {}, nullptr, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch("selection");
    writeMarkers(scratch, 121, c.gaps, c.alleles);
    std::vector<std::string> args{"--file", "p", "--out", "run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = prep_test::prep(scratch.path, args);
    ASSERT_EQ(o.status, 0) << o.err;
    const WrittenMap written = readMap(scratch / "run/pedtally.map");
    double smallest = 1e9;
    for (double d : written.distances) smallest = std::min(smallest, d);
    EXPECT_NEAR(smallest, c.spacing, 1e-9);
    const std::string report = readFile(scratch / "run/prep_report.txt");
    if (!c.steps) {
      EXPECT_EQ(o.err, "");
      EXPECT_EQ(report.find("Markers selected"), std::string::npos) << report;
      EXPECT_EQ(report.find("default selection"), std::string::npos) << report;
      if (c.args.empty()) {
        EXPECT_EQ(written.markers, 121);
      }
      continue;
    }
    // Third, right under the input, in the report and on the terminal, and
    // on standard error: how many markers are left, by what, why, and how
    // to keep them all.
    const std::string notice = "Markers selected for the linked model: " + std::to_string(written.markers) +
                               " of 121 kept by ";
    std::vector<std::string> lines;
    std::istringstream in(report);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_GT(lines.size(), 2u);
    ASSERT_EQ(lines[1].rfind("Input: ", 0), 0u) << report;
    const std::string& line = lines[2];
    EXPECT_EQ(line.rfind(notice, 0), 0u) << report;
    EXPECT_NE(line.find(c.steps), std::string::npos) << line;
    EXPECT_NE(line.find("closer than 0.1 cM"), std::string::npos) << line;
    EXPECT_NE(line.find("--markers all keeps every marker"), std::string::npos) << line;
    EXPECT_NE(o.out.find(line + "\n"), std::string::npos);
    EXPECT_EQ(o.err, "pedtally-prep: " + line + "\n");
    EXPECT_LT(written.markers, 121);
  }
}

}  // namespace
