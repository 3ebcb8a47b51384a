// Speed of the fast kernel alone, on one thread: the pairs of the all-pairs
// walk (in the engine's calls of up to FastKernel::kMaxPairs pairs) through
// the portable kernel and through the vector path, with and without tiles
// (batch by batch), timed in the same run (best of three each), with the
// exact pair-by-pair kernel as the baseline on a sample. Checks that both
// fast paths give the same IBS counts and exact sums, and sib ratios within
// the margin of each other, and that on two-allele markers alone the tiles
// give the bits of the batches taken one by one (on others the tiles take
// the vector path's chain steps where the batches take the portable ones).
//
//   kernel_bench pedtally.map pedtally.gen [err]
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "console.h"
#include "engine/fast_kernel.h"
#include "engine/genotype_store.h"
#include "engine/marker_tables.h"
#include "engine/exact_kernel.h"
#include "pedtally_io.h"
#include "best_seconds.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: kernel_bench MAP GEN [err]\n");
    return 2;
  }
  const double err = 2 * (argc == 4 ? std::atof(argv[3]) : 0.01);
  // The loaders' progress lines go to standard output; keep them out of the way.
  std::FILE* report = fdopen(dup(fileno(stdout)), "w");
  if (!std::freopen("/dev/null", "w", stdout)) return 2;

  pedtally::MarkerMap map;
  pedtally::GenotypeStore store;
  try {
    pedtally::loadParam(argv[1], map);
    pedtally::loadCompactGenotypes(argv[2], map, store);
  } catch (const pedtally::FatalError&) {
    return 1;
  }
  pedtally::MarkerTables tables;
  tables.build(map, store, err);
  pedtally::FastKernel portable, vector, single;
  portable.build(store, tables, 1, false);
  vector.build(store, tables, 1, true);
  single.build(store, tables, 1, true, false);

  std::vector<int> xs, ys;
  std::vector<int> typed;
  for (int x = 0; x < static_cast<int>(store.typed.size()); ++x) {
    if (store.typed[static_cast<std::size_t>(x)] == 1) typed.push_back(x);
  }
  for (std::size_t a = 0; a < typed.size(); ++a) {
    for (std::size_t b = a + 1; b < typed.size(); ++b) {
      xs.push_back(typed[a]);
      ys.push_back(typed[b]);
    }
  }
  const auto pairs = static_cast<long long>(xs.size());
  const double pairMarkers = static_cast<double>(pairs) * store.nMarkersTotal();
  auto scratch = std::make_unique<pedtally::FastKernel::Scratch>();
  std::vector<pedtally::PairTally> a(xs.size()), b(xs.size()), one(xs.size());
  auto runAll = [&](const pedtally::FastKernel& k, std::vector<pedtally::PairTally>& out) {
    for (long long p = 0; p < pairs; p += pedtally::FastKernel::kMaxPairs) {
      const int count =
          static_cast<int>(std::min<long long>(pedtally::FastKernel::kMaxPairs, pairs - p));
      k.evaluate(xs.data() + p, ys.data() + p, count, *scratch, out.data() + p);
    }
  };
  const double tPortable = bestSeconds([&] { runAll(portable, a); });
  const double tVector = bestSeconds([&] { runAll(vector, b); });
  const double tSingle = bestSeconds([&] { runAll(single, one); });
  // The exact kernel on a sample of pairs spread over the walk.
  const long long step = std::max(1LL, pairs / 2000);
  long long sampled = 0;
  const double tExact = bestSeconds([&] {
    sampled = 0;
    pedtally::PairTally t;
    for (long long p = 0; p < pairs; p += step, ++sampled) {
      pedtally::evaluatePairExact(store, tables, xs[static_cast<std::size_t>(p)],
                                  ys[static_cast<std::size_t>(p)], t);
    }
  });

  const bool twoAllele = vector.vectorMarkers() == static_cast<std::size_t>(store.nMarkersTotal());
  long long differing = 0;
  double worst = 0;
  for (std::size_t p = 0; p < xs.size(); ++p) {
    const pedtally::PairTally &u = a[p], &v = b[p];
    if (u.ibs != v.ibs || u.n_typed != v.n_typed || u.llr[0] != v.llr[0] || u.llr[1] != v.llr[1]) {
      ++differing;
    }
    // On two-allele markers alone the tiles give the bits of the batches
    // taken one by one.
    if (twoAllele && std::memcmp(&b[p], &one[p], sizeof b[p]) != 0) ++differing;
    for (int c = 2; c < 4; ++c) {
      if (std::isfinite(u.llr[c]) && std::isfinite(v.llr[c])) {
        worst = std::max(worst, std::fabs(u.llr[c] - v.llr[c]) / 2.30258509299);
      }
    }
  }
  const double exactRate = static_cast<double>(sampled) * store.nMarkersTotal() / tExact;
  std::fprintf(report, "%lld pairs x %d markers, one thread\n", pairs, store.nMarkersTotal());
  std::fprintf(report, "  exact kernel    %10.3g pair-markers/s (sample of %lld pairs)\n", exactRate,
               sampled);
  std::fprintf(report, "  portable fast   %10.3g pair-markers/s  %6.2fx exact\n",
               pairMarkers / tPortable, pairMarkers / tPortable / exactRate);
  std::fprintf(report, "  vector path, batch by batch %10.3g pair-markers/s  %6.2fx portable\n",
               pairMarkers / tSingle, tPortable / tSingle);
  std::fprintf(report, "  vector path     %10.3g pair-markers/s  %6.2fx exact  %6.2fx portable  %6.2fx batch by batch\n",
               pairMarkers / tVector, pairMarkers / tVector / exactRate, tPortable / tVector,
               tSingle / tVector);
  std::fprintf(report, "  exact parts differing: %lld; largest sib-ratio difference %.3g LOD (margin %.3g)\n",
               differing, worst, vector.margin());
  std::fclose(report);
  return differing == 0 && worst <= vector.margin() ? 0 : 1;
}
