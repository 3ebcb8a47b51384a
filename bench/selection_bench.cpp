// The cost of the default marker selection: selectMarkers on a PLINK
// binary fileset with the default selection (--markers auto) and without it
// (--markers all), taking turns, and the conversion as pedtally --bfile
// runs it, likewise.
//
//   selection_bench PREFIX
#include <cstdio>
#include <string>

#include "best_seconds.h"
#include "prep/pedigree.h"
#include "prep/prep.h"
#include "prep/readers.h"
#include "prep/run_report.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: selection_bench PREFIX\n");
    return 2;
  }
  using namespace pedtally::prep;
  const Dataset data = readPlinkBinary(argv[1]);
  Pedigree ped = assignIdentifiers(data.people);
  linkParents(data.people, ped);
  std::size_t kept[2] = {0, 0};
  auto select = [&](bool byDefault) {
    return [&, byDefault] {
      Dataset copy = data;
      MarkerOptions opt;
      opt.selectByDefault = byDefault;
      Report report;
      kept[byDefault] = selectMarkers(copy, ped, opt, report).kept().size();
    };
  };
  auto convert = [&](bool byDefault) {
    return [&, byDefault] {
      Options opt;
      opt.runFilesInMemory = true;
      opt.out.assign(1, '.');  // the report names it; nothing is written
      opt.markers.selectByDefault = byDefault;
      convertDataset(data, opt);
    };
  };
  const std::vector<double> t = bestSecondsTakingTurns({select(true), select(false), convert(true), convert(false)}, 5);
  std::printf("markers: %zu read, %zu kept by the default selection\n", data.markers.size(), kept[1]);
  std::printf("selectMarkers: %.3f s with the default selection, %.3f s with --markers all: the selection %.3f s\n",
              t[0], t[1], t[0] - t[1]);
  std::printf("conversion: %.3f s with the default selection, %.3f s with --markers all (ratio %.3f)\n", t[2],
              t[3], t[2] / t[3]);
  return 0;
}
