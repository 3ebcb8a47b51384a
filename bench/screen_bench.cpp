// The all-pairs screen alone on one thread: the kinship counts of every pair
// of different families, in pair-markers (two-allele markers) a second,
// against the plain-popcount loop of the same counts in the same run (best
// of three each).
//   screen_bench MAP GEN
#include <cstdio>

#include "best_seconds.h"
#include "engine/genotype_store.h"
#include "engine/kinship_screen.h"
#include "engine/pair_plan.h"
#include "files/input_files.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: screen_bench MAP GEN\n");
    return 2;
  }
  pedtally::MarkerMap map;
  pedtally::GenotypeStore store;
  pedtally::loadParam(argv[1], map);
  pedtally::loadCompactGenotypes(argv[2], map, store);
  pedtally::ScreenStats stats;
  long long markers = 0;
  const double t = bestSeconds([&] {
    stats = {};
    const pedtally::PairPlan plan =
        pedtally::planScreenedPairs(store, pedtally::kDefaultScreenKinship, 1 << 20, 1, stats);
    markers = 0;
    for (int g = 0; g < store.nMarkersTotal(); ++g) markers += store.coding(g).nAlleles == 2;
  });
  const double work = static_cast<double>(stats.screened) * static_cast<double>(markers);
  std::fprintf(stderr, "screen: %lld pairs of different families x %lld two-allele markers in %.3f s on one thread: %.3g pair-markers/s (%lld passed)\n",
               stats.screened, markers, t, work / t, stats.passed);
  return 0;
}
