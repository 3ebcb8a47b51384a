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

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/genotype_store.h"
#include "engine/engine.h"
#include "engine/thread_scheduler.h"
#include "engine/marker_tables.h"
#include "engine/exact_kernel.h"
#include "files/input_files.h"
#include "model/likelihood.h"
#include "support/run_harness.h"
#include "support/simulated_data.h"

using namespace pedtally_test;

namespace {

const std::string kVariants = PEDTALLY_VARIANTS_BIN;


class EngineMatchesReference : public ::testing::TestWithParam<DataSpec> {};

TEST_P(EngineMatchesReference, SameBytesForEveryModeRateAndThreadCount) {
  const DataSpec& d = GetParam();
  const std::string dir = writeDataSet(d);
  for (const char* mode : {"0", "1"}) {
    for (const char* err : {"0", "0.01", "0.5"}) {
      RunResult ref = runProgram(kVariants, dir, {"reference", err, mode});
      ASSERT_EQ(ref.status, 0) << ref.output;
      const std::string refCsv = readFile(dir + "/pedtally_out.csv");
      ASSERT_GT(refCsv.size(), 200u);
      for (const char* kernel : {"engine", "portable-engine", "exact-engine"}) {
      for (const char* threads : {"1", "2", "7"}) {
        RunResult eng = runProgram(kVariants, dir, {kernel, threads, err, mode});
        const std::string label = std::string(d.name) + " " + kernel + " err " + err + " mode " +
                                  mode + " threads " + threads;
        EXPECT_EQ(eng.status, 0) << label;
        EXPECT_EQ(eng.output, ref.output) << label;
        EXPECT_TRUE(readFile(dir + "/pedtally_out.csv") == refCsv) << label;
      }
      }
    }
  }
  removeTree(dir);
}

INSTANTIATE_TEST_SUITE_P(Generated, EngineMatchesReference, ::testing::ValuesIn(kGeneratedSets),
                         [](const auto& tpi) { return std::string(tpi.param.name); });

// Two-allele and 10-allele markers mixed, with missing genotypes: a lone
// worker takes the whole walk as one call and the kernel as one pass, several
// workers take smaller claims; the same bytes either way.
TEST(EngineWholeCalls, MixedMarkersMatchTheReference) {
  const DataSpec d{"engine_mixed", {64, 1, 33, 130}, {2, 2, 10, 5}, 5, 0.05, 0.02, 0.0, 3.0, 19};
  const std::string dir = writeDataSet(d);
  for (const char* mode : {"0", "1"}) {
    RunResult ref = runProgram(kVariants, dir, {"reference", "0.01", mode});
    ASSERT_EQ(ref.status, 0) << ref.output;
    const std::string refCsv = readFile(dir + "/pedtally_out.csv");
    for (const char* threads : {"1", "3"}) {
      RunResult eng = runProgram(kVariants, dir, {"engine", threads, "0.01", mode});
      EXPECT_EQ(eng.status, 0) << "mode " << mode << " threads " << threads;
      EXPECT_EQ(eng.output, ref.output) << "mode " << mode << " threads " << threads;
      EXPECT_TRUE(readFile(dir + "/pedtally_out.csv") == refCsv)
          << "mode " << mode << " threads " << threads;
    }
  }
  removeTree(dir);
}

// 10-allele markers seen in most of their hundred ordered genotypes, so that
// the batches outside the tiles gather each block in many parts (their
// tables fill the budget of a part within a few markers): the same bytes as
// the reference in both modes.
TEST(EngineWholeCalls, TenAlleleBlocksInPartsMatchTheReference) {
  const DataSpec d{"engine_parts", {140, 3}, {10}, 40, 0.02, 0.01, 0.0, 2.0, 29};
  const std::string dir = writeDataSet(d);
  for (const char* mode : {"0", "1"}) {
    RunResult ref = runProgram(kVariants, dir, {"reference", "0.01", mode});
    ASSERT_EQ(ref.status, 0) << ref.output;
    const std::string refCsv = readFile(dir + "/pedtally_out.csv");
    RunResult eng = runProgram(kVariants, dir, {"engine", "1", "0.01", mode});
    EXPECT_EQ(eng.status, 0) << "mode " << mode;
    EXPECT_EQ(eng.output, ref.output) << "mode " << mode;
    EXPECT_TRUE(readFile(dir + "/pedtally_out.csv") == refCsv) << "mode " << mode;
  }
  removeTree(dir);
}

// The kernel's tallies and log-ratios equal those of calcIBS and calcLLR on
// the FamilyData to the last bit, for every pair of every data set: a
// stronger check than the printed rows, which round to two decimals.
TEST_P(EngineMatchesReference, KernelIsBitForBitTheReference) {
  const DataSpec& d = GetParam();
  const std::string dir = writeDataSet(d);
  pedtally::MarkerMap map;
  pedtally::FamilyData fam;
  pedtally::GenotypeStore store;
  testing::internal::CaptureStdout();
  pedtally::loadParam((dir + "/pedtally.map").c_str(), map);
  pedtally::loadGenotypes((dir + "/pedtally.gen").c_str(), map, fam);
  pedtally::loadCompactGenotypes((dir + "/pedtally.gen").c_str(), map, store);
  testing::internal::GetCapturedStdout();
  removeTree(dir);

  std::vector<std::pair<int, int>> who;  // (family, individual) of each store index
  for (int f = 0; f < fam.nFamilies; ++f) {
    for (int i = 0; i < fam.nInd[f]; ++i) who.push_back({f, i});
  }
  for (double err : {0.0, 0.02, 1.0}) {
    pedtally::MarkerTables tables;
    tables.build(map, store, err, 3);
    if (std::string(d.name) == "many_genotypes") {
      int untabled = 0;
      for (int g = 0; g < store.nMarkersTotal(); ++g) untabled += !tables.hasTable(g);
      EXPECT_GT(untabled, 0) << "the data set should pass the table's limit somewhere";
    }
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
          ASSERT_EQ(std::memcmp(&t.llr[c], &llr[c], sizeof(double)), 0)
              << d.name << " err " << err << " pair " << x << "," << y << " ratio " << c << ": "
              << t.llr[c] << " vs " << llr[c];
        }
      }
    }
  }
}

// The thread count follows the CPUs the process may run on, as taskset and
// batch schedulers set them.
TEST(Threads, FollowTheAffinityMask) {
  EXPECT_GE(pedtally::availableCpus(), 1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(100);
    _exit(pedtally::availableCpus());
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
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
  EXPECT_EQ(store.coding(3).width, 1);
  EXPECT_EQ(store.coding(4).width, 1);
  EXPECT_EQ(store.coding(5).width, 2);
  EXPECT_EQ(store.coding(6).width, 2);
  EXPECT_EQ(store.coding(7).width, 8);

  std::vector<std::pair<int, int>> pairs;
  for (std::size_t m = 0; m < counts.size(); ++m) {
    const int n = counts[m];
    std::vector<int> values = {INT_MIN, -7, -1, 0, 1, n - 1, n, n + 1, n + 2, INT_MAX};
    for (int a = 0; a <= std::min(n, 20); ++a) values.push_back(a);
    for (int a : values) {
      for (int b : values) pairs.push_back({a, b});
    }
  }
  // One individual per pair, each pair at every marker.
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    store.addIndividual(0, static_cast<int>(p), 0, 0);
    for (std::size_t m = 0; m < counts.size(); ++m) {
      store.setGenotype(static_cast<int>(m), pairs[p].first, pairs[p].second);
    }
  }
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    for (std::size_t m = 0; m < counts.size(); ++m) {
      int a, b;
      store.decode(static_cast<int>(p), static_cast<int>(m), a, b);
      ASSERT_EQ(a, pairs[p].first) << "marker " << m << " pair " << p;
      ASSERT_EQ(b, pairs[p].second) << "marker " << m << " pair " << p;
    }
  }
}

}  // namespace
