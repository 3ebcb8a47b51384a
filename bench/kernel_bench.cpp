// Speed of the fast kernel alone, on one thread: the pairs of the all-pairs
// walk (in calls of up to FastKernel::kMaxPairs pairs, or --call) through
// the portable kernel, the AVX2 path batch by batch, and with tiles every
// vector path this processor runs (AVX2, AVX-512), taking turns in rounds
// (best of three each), with the exact pair-by-pair kernel as the baseline
// on a sample. Checks that every path gives the portable kernel's IBS counts
// and exact sums and sib ratios within the margin of them, and that on
// two-allele markers alone the AVX2 tiles give the bits of the batches taken
// one by one (on others the tiles take the vector steps where the batches
// take the portable ones); the AVX-512 tiles step the chains their own way.
// The largest sib-ratio difference printed is against the first kernel timed
// (the portable one, or with --no-portable the AVX2 batches).
//
//   kernel_bench pedtally.map pedtally.gen [err] [--no-portable] [--call N]
//                [--pass PAIRS,WINDOW] [--firsts N] [--widest] [--families]
//                [--parts BYTES]
//
// --call: calls of N pairs (default FastKernel::kMaxPairs); --pass: the
// kernels' passes and windows (FastKernel::setPasses; default: the
// kernel's choice); --firsts: only the
// pairs of the walk's first N first members (a sample of a large cohort
// that keeps its long runs); --widest: the tiles of the widest path alone;
// --families: the pairs within families (the program's default walk)
// instead of all pairs; --parts: the parts of a block that batches outside
// the tiles gather (FastKernel::setGatherParts).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/console.h"
#include "engine/fast_kernel.h"
#include "engine/genotype_store.h"
#include "engine/marker_tables.h"
#include "engine/pair_plan.h"
#include "engine/exact_kernel.h"
#include "files/input_files.h"
#include "best_seconds.h"

namespace {

using pedtally::FastKernel;
using pedtally::PairTally;
using pedtally::VectorPath;

bool sameBits(const PairTally& a, const PairTally& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameExactParts(const PairTally& u, const PairTally& v) {
  return u.ibs == v.ibs && u.n_typed == v.n_typed &&
         std::memcmp(&u.llr[0], &v.llr[0], 2 * sizeof(double)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> args;
  bool portable = true, widestOnly = false, families = false;
  long long callPairs = FastKernel::kMaxPairs;
  int passPairs = 0, windowPairs = 0;
  std::size_t firsts = SIZE_MAX, partBytes = 0;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--no-portable") == 0) {
      portable = false;
    } else if (std::strcmp(argv[k], "--parts") == 0 && k + 1 < argc) {
      partBytes = static_cast<std::size_t>(std::max(1LL, std::atoll(argv[++k])));
    } else if (std::strcmp(argv[k], "--families") == 0) {
      families = true;
    } else if (std::strcmp(argv[k], "--widest") == 0) {
      widestOnly = true;
      portable = false;
    } else if (std::strcmp(argv[k], "--call") == 0 && k + 1 < argc) {
      callPairs = std::clamp<long long>(std::atoll(argv[++k]), 1, FastKernel::kMaxPairs);
    } else if (std::strcmp(argv[k], "--firsts") == 0 && k + 1 < argc) {
      firsts = static_cast<std::size_t>(std::max(1LL, std::atoll(argv[++k])));
    } else if (std::strcmp(argv[k], "--pass") == 0 && k + 1 < argc &&
               std::sscanf(argv[k + 1], "%d,%d", &passPairs, &windowPairs) == 2) {
      ++k;
    } else {
      args.push_back(argv[k]);
    }
  }
  if (args.size() != 2 && args.size() != 3) {
    std::fprintf(stderr,
                 "usage: kernel_bench MAP GEN [err] [--no-portable] [--call N] "
                 "[--pass PAIRS,WINDOW] [--firsts N] [--widest] [--families] [--parts BYTES]\n");
    return 2;
  }
  const double err = 2 * (args.size() == 3 ? std::atof(args[2]) : 0.01);
  // The loaders' progress lines go to standard output; keep them out of the way.
  std::FILE* report = fdopen(dup(fileno(stdout)), "w");
  if (!std::freopen("/dev/null", "w", stdout)) return 2;

  pedtally::MarkerMap map;
  pedtally::GenotypeStore store;
  try {
    pedtally::loadParam(args[0], map);
    pedtally::loadCompactGenotypes(args[1], map, store);
  } catch (const pedtally::FatalError&) {
    return 1;
  }
  pedtally::MarkerTables tables;
  tables.build(map, store, err);

  // The kernels to time: names, and how each is built.
  struct Variant {
    std::string name;
    bool vector, tiles;
    VectorPath widest;
  };
  std::vector<Variant> variants;
  if (portable) variants.push_back({"portable fast", false, false, VectorPath::kPortable});
  const VectorPath widest = pedtally::widestVectorPath();
  if (widest >= VectorPath::kAvx2) {
    variants.push_back({"avx2, batch by batch", true, false, VectorPath::kAvx2});
    variants.push_back({"avx2, tiles", true, true, VectorPath::kAvx2});
  }
  if (widest >= VectorPath::kAvx512) variants.push_back({"avx512, tiles", true, true, VectorPath::kAvx512});
  if (widestOnly) variants.erase(variants.begin(), variants.end() - 1);
  std::vector<FastKernel> kernels(variants.size());
  for (std::size_t v = 0; v < variants.size(); ++v) {
    kernels[v].build(store, tables, 1, variants[v].vector, variants[v].tiles, variants[v].widest);
    if (passPairs > 0) kernels[v].setPasses(passPairs, windowPairs);
    if (partBytes > 0) kernels[v].setGatherParts(partBytes);
  }

  std::vector<int> xs, ys;
  std::vector<int> typed;
  for (int x = 0; x < static_cast<int>(store.typed.size()); ++x) {
    if (store.typed[static_cast<std::size_t>(x)] == 1) typed.push_back(x);
  }
  if (families) {
    const pedtally::PairPlan plan = pedtally::planPairs(store, false, FastKernel::kMaxPairs);
    xs.resize(static_cast<std::size_t>(plan.pairs()));
    ys.resize(xs.size());
    plan.pairsOf(0, plan.jobs.size(), xs.data(), ys.data());
  } else {
    for (std::size_t a = 0; a < std::min(firsts, typed.size()); ++a) {
      for (std::size_t b = a + 1; b < typed.size(); ++b) {
        xs.push_back(typed[a]);
        ys.push_back(typed[b]);
      }
    }
  }
  const auto pairs = static_cast<long long>(xs.size());
  const double pairMarkers = static_cast<double>(pairs) * store.nMarkersTotal();
  std::unique_ptr<FastKernel::Scratch> scratch(new FastKernel::Scratch);  // touched only as used
  std::vector<std::vector<PairTally>> out(variants.size(), std::vector<PairTally>(xs.size()));
  std::vector<std::function<void()>> runs;
  for (std::size_t v = 0; v < variants.size(); ++v) {
    runs.push_back([&, v] {
      for (long long p = 0; p < pairs; p += callPairs) {
        const int count = static_cast<int>(std::min<long long>(callPairs, pairs - p));
        kernels[v].evaluate(xs.data() + p, ys.data() + p, count, *scratch, out[v].data() + p);
      }
    });
  }
  const std::vector<double> seconds = bestSecondsTakingTurns(runs);
  // The exact kernel on a sample of pairs spread over the walk.
  const long long step = std::max(1LL, pairs / 2000);
  long long sampled = 0;
  const double tExact = bestSeconds([&] {
    sampled = 0;
    PairTally t;
    for (long long p = 0; p < pairs; p += step, ++sampled) {
      pedtally::evaluatePairExact(store, tables, xs[static_cast<std::size_t>(p)],
                                  ys[static_cast<std::size_t>(p)], t);
    }
  });

  // The first kernel is the one the others are checked against.
  const std::size_t base = 0;
  std::size_t avx2Batches = variants.size();
  for (std::size_t v = 0; v < variants.size(); ++v) {
    if (variants[v].name == "avx2, batch by batch") avx2Batches = v;
  }
  const bool twoAllele =
      kernels.back().vectorMarkers() == static_cast<std::size_t>(store.nMarkersTotal());
  long long differing = 0;
  double worst = 0;
  for (std::size_t p = 0; p < xs.size(); ++p) {
    for (std::size_t v = 0; v < variants.size(); ++v) {
      const PairTally &u = out[base][p], &w = out[v][p];
      if (!sameExactParts(u, w)) ++differing;
      if (twoAllele && variants[v].widest == VectorPath::kAvx2 && variants[v].tiles &&
          avx2Batches < variants.size() && !sameBits(w, out[avx2Batches][p])) {
        ++differing;
      }
      for (int c = 2; c < 4; ++c) {
        if (std::isfinite(u.llr[c]) && std::isfinite(w.llr[c])) {
          worst = std::max(worst, std::fabs(u.llr[c] - w.llr[c]) / 2.30258509299);
        }
      }
    }
  }
  const double exactRate = static_cast<double>(sampled) * store.nMarkersTotal() / tExact;
  std::fprintf(report, "%lld pairs x %d markers, one thread (widest path: %s)\n", pairs,
               store.nMarkersTotal(), pedtally::vectorPathName(widest));
  std::fprintf(report, "  %-22s %10.3g pair-markers/s (sample of %lld pairs)\n", "exact kernel",
               exactRate, sampled);
  for (std::size_t v = 0; v < variants.size(); ++v) {
    std::fprintf(report, "  %-22s %10.3g pair-markers/s  %7.2fx exact  %6.2fx %s\n",
                 variants[v].name.c_str(), pairMarkers / seconds[v],
                 pairMarkers / seconds[v] / exactRate, seconds[base] / seconds[v],
                 variants[base].name.c_str());
  }
  std::fprintf(report, "  parts differing: %lld; largest sib-ratio difference %.3g LOD (margin %.3g)\n",
               differing, worst, kernels.back().margin());
  std::fclose(report);
  return differing == 0 && worst <= kernels.back().margin() ? 0 : 1;
}
