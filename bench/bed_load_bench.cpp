// The stages of pedtally --bfile up to the walk, on one thread, each the
// best of three: reading the .bed, .bim and .fam into the converter (its
// two-bit codes), the conversion's rules (placeholders, identifiers, allele
// numbering, frequencies, marker selection, Mendelian count, report), and
// filling the compact store from the codes (also on THREADS threads when
// given); in GB of .bed a second.
//
//   bed_load_bench PREFIX [THREADS]
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "best_seconds.h"
#include "engine/genotype_store.h"
#include "files/input_files.h"
#include "app/plink_binary_run.h"
#include "prep/prep.h"
#include "prep/readers.h"
#include "run/run_options.h"

namespace {

double secondsOf(const std::function<void()>& run) {
  const auto t0 = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: bed_load_bench PREFIX [THREADS]\n");
    return 2;
  }
  const std::string prefix = argv[1];
  struct stat st;
  if (stat((prefix + ".bed").c_str(), &st) != 0) return 2;
  const double gb = static_cast<double>(st.st_size) / 1e9;

  // The loaders' progress lines go to standard output; keep them out of the way.
  std::FILE* report = fdopen(dup(fileno(stdout)), "w");
  if (!std::freopen("/dev/null", "w", stdout)) return 2;

  std::size_t people = 0, markers = 0;
  const double tRead = bestSeconds([&] {
    const pedtally::prep::Dataset data = pedtally::prep::readPlinkBinary(prefix);
    people = data.people.size();
    markers = data.markers.size();
  });
  pedtally::prep::Options opt;
  opt.out = ".";
  opt.runFilesInMemory = true;
  double tRules = 1e300;
  for (int k = 0; k < 3; ++k) {
    pedtally::prep::Dataset data = pedtally::prep::readPlinkBinary(prefix);
    const double t = secondsOf([&] { pedtally::prep::convertDataset(std::move(data), opt); });
    if (t < tRules) tRules = t;
  }
  auto fillSeconds = [&](int threads) {
    pedtally::RunOptions options;
    options.bfile = prefix;
    options.threads = threads;
    double best = 1e300;
    for (int k = 0; k < 3; ++k) {
      pedtally::PlinkBinaryRun run(options);
      pedtally::MarkerMap map;
      pedtally::loadParam(run.mapSource().c_str(), map);
      pedtally::GenotypeStore store;
      const double t = secondsOf([&] { pedtally::loadCompactGenotypes(run, map, store); });
      if (t < best) best = t;
    }
    return best;
  };
  const double tFill = fillSeconds(1);
  const int threads = argc == 3 ? std::atoi(argv[2]) : 0;
  const double tFillThreads = threads > 1 ? fillSeconds(threads) : 0;

  std::fprintf(report, ".bed: %.3f GB, %zu individuals x %zu markers\n", gb, people, markers);
  std::fprintf(report, "read into codes:     %7.3f s  %7.2f GB/s\n", tRead, gb / tRead);
  std::fprintf(report, "conversion's rules:  %7.3f s  %7.2f GB/s\n", tRules, gb / tRules);
  std::fprintf(report, "store filled:        %7.3f s  %7.2f GB/s\n", tFill, gb / tFill);
  std::fprintf(report, "read + fill:         %7.3f s  %7.2f GB/s\n", tRead + tFill, gb / (tRead + tFill));
  if (threads > 1) {
    std::fprintf(report, "store filled on %d threads: %7.3f s  %7.2f GB/s\n", threads, tFillThreads, gb / tFillThreads);
  }
  return 0;
}
