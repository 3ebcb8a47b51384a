// Frequencies per cluster in the engine: every kernel and thread count
// gives the bytes of the exact kernel, and clusters that all hold the
// pooled frequencies give the bytes of a run without them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/cluster_file.h"
#include "support/run_harness.h"
#include "support/simulated_data.h"

using namespace pedtally_test;

namespace {

const std::string kVariants = PEDTALLY_VARIANTS_BIN;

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
