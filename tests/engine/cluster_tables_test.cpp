// Frequencies per cluster in the engine: every kernel and thread count
// gives the bytes of the exact kernel, and clusters that all hold the
// pooled frequencies give the bytes of a run without them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files/input_files.h"
#include "model/loaded_data.h"
#include "support/run_harness.h"
#include "support/simulated_data.h"

using namespace pedtally_test;

namespace {

const std::string kVariants = PEDTALLY_VARIANTS_BIN;

// A cluster file for the run directory `dir`: cluster 1 with the pooled
// frequencies, cluster 2 with the pooled ones or, with `skewed`, the
// frequencies of each marker's alleles in reverse order; families in the
// two clusters in turn.
std::string clusterFile(const std::string& dir, bool skewed) {
  pedtally::MarkerMap map;
  pedtally::FamilyData fam;
  pedtally::loadParam((dir + "/pedtally.map").c_str(), map);
  pedtally::loadGenotypes((dir + "/pedtally.gen").c_str(), map, fam);
  std::string s = "pedtally clusters 1\n2 clusters\npooled\nother\n";
  for (int cluster = 0; cluster < 2; ++cluster) {
    for (const auto& chromosome : map.alleleFreq) {
      for (const auto& freq : chromosome) {
        s += std::to_string(freq.size()) + " ";
        for (std::size_t a = 0; a < freq.size(); ++a) {
          char number[32];
          std::snprintf(number, sizeof number, " %.17g",
                        cluster == 1 && skewed ? freq[freq.size() - 1 - a] : freq[a]);
          s += number;
        }
        s += "\n";
      }
    }
  }
  std::size_t people = 0;
  std::string lines;
  for (int f = 0; f < fam.nFamilies; ++f) {
    for (int i = 0; i < fam.nInd[f]; ++i, ++people) {
      lines += std::to_string(fam.famId[f]) + " " + std::to_string(fam.indId[f][i]) + " " +
               std::to_string(1 + f % 2) + "\n";
    }
  }
  return s + std::to_string(people) + " individuals\n" + lines;
}

TEST(ClusterTables, EveryKernelAndThreadCountGivesTheExactBytes) {
  const DataSpec d{"clusters_mixed", {64, 1, 33, 130}, {2, 2, 10, 5}, 6, 0.05, 0.0, 0.0, 3.0, 23};
  const std::string dir = writeDataSet(d);
  for (const char* mode : {"0", "1"}) {
    auto run = [&](const std::string& kernel, const char* threads) {
      const std::vector<std::string> args{kernel, threads, "-C", dir, "0.01", mode};
      const RunResult r = runProgram(kVariants, dir, args);
      EXPECT_EQ(r.status, 0) << r.output;
      return r.output + readFile(dir + "/pedtally_out.csv");
    };
    std::remove((dir + "/pedtally_clusters.txt").c_str());
    std::string pooled = run("exact-engine", "1");
    writeFile(dir + "/pedtally_clusters.txt", clusterFile(dir, false));
    std::string same = run("engine", "3");
    const std::string note = " ---Frequencies per cluster: 2 clusters\n";
    ASSERT_NE(same.find(note), std::string::npos) << mode;
    EXPECT_EQ(same.erase(same.find(note), note.size()), pooled) << mode;

    writeFile(dir + "/pedtally_clusters.txt", clusterFile(dir, true));
    const std::string exact = run("exact-engine", "1");
    EXPECT_NE(exact, pooled) << mode;
    for (const char* kernel : {"engine", "portable-engine", "exact-engine"}) {
      for (const char* threads : {"1", "2", "7"}) {
        EXPECT_EQ(run(kernel, threads), exact) << mode << " " << kernel << " threads " << threads;
      }
    }
  }
  removeTree(dir);
}

}  // namespace
