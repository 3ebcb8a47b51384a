// Load throughput: the genotype reader into compact codes (serial, and on
// one and on all threads where the file has the common layout), the classic
// reader into nested tables, and a plain fscanf token loop over the same
// file, timed in the same run (best of three each).
//
//   load_bench pedtally.map pedtally.gen
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <unistd.h>

#include "files/console.h"
#include "engine/genotype_store.h"
#include "engine/parallel_genotype_load.h"
#include "engine/thread_scheduler.h"
#include "files/input_files.h"
#include "best_seconds.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: load_bench MAP GEN\n");
    return 2;
  }
  struct stat st;
  if (stat(argv[2], &st) != 0) return 2;
  const double mb = static_cast<double>(st.st_size) / 1e6;

  // The loaders' progress lines go to standard output; keep them out of the way.
  std::FILE* report = fdopen(dup(fileno(stdout)), "w");
  if (!std::freopen("/dev/null", "w", stdout)) return 2;

  pedtally::MarkerMap map;
  try {
    pedtally::loadParam(argv[1], map);
  } catch (const pedtally::FatalError&) {
    return 1;
  }

  long long tokens = 0;
  const double tScanf = bestSeconds([&] {
    std::FILE* f = std::fopen(argv[2], "r");
    long v;
    tokens = 0;
    while (std::fscanf(f, "%ld", &v) == 1) ++tokens;
    std::fclose(f);
  });
  const double tCompact = bestSeconds([&] {
    pedtally::GenotypeStore store;
    pedtally::loadCompactGenotypes(argv[2], map, store);
  });
  const int cpus = pedtally::availableCpus();
  bool parallel = true;
  auto inParallel = [&](int threads) {
    return bestSeconds([&] {
      pedtally::GenotypeStore store;
      parallel = parallel && pedtally::loadGenotypesInParallel(argv[2], map, store, threads);
    });
  };
  const double tParallel1 = inParallel(1);
  const double tParallelAll = inParallel(cpus);
  const double tClassic = bestSeconds([&] {
    pedtally::FamilyData fam;
    pedtally::loadGenotypes(argv[2], map, fam);
  });

  std::fprintf(report, "genotype file: %.1f MB, %lld tokens\n", mb, tokens);
  std::fprintf(report, "fscanf token loop:        %7.3f s  %8.1f MB/s\n", tScanf, mb / tScanf);
  std::fprintf(report, "classic reader (tables):  %7.3f s  %8.1f MB/s  %5.2fx fscanf\n", tClassic,
               mb / tClassic, tScanf / tClassic);
  std::fprintf(report, "compact reader (codes):   %7.3f s  %8.1f MB/s  %5.2fx fscanf\n", tCompact,
               mb / tCompact, tScanf / tCompact);
  if (!parallel) {
    std::fprintf(report, "parallel reader: the file is not in its layout\n");
    return 0;
  }
  std::fprintf(report, "parallel reader, 1 thread: %6.3f s  %8.1f MB/s  %5.2fx the compact reader\n",
               tParallel1, mb / tParallel1, tCompact / tParallel1);
  std::fprintf(report, "parallel reader, %2d threads:%6.3f s  %8.1f MB/s  %5.2fx the compact reader\n", cpus,
               tParallelAll, mb / tParallelAll, tCompact / tParallelAll);
  return 0;
}
