// How closely the rows a run wrote passed the all-pairs screen: for a run
// directory and the result file of a run of it with --keep flagged or
// related (and --screen off), the kinship estimate of every row of two
// different families, the smallest of them, and the share of all pairs of
// different families that reach it. Prints
//   rows R, smallest kinship K (row ...), pairs at or above K: P of N,
//   rows below THRESHOLD: B
//   screen_margin DIR RESULT [THRESHOLD]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/genotype_store.h"
#include "engine/kinship_screen.h"
#include "files/input_files.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: screen_margin DIR RESULT [THRESHOLD]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const double threshold = argc > 3 ? std::atof(argv[3]) : pedtally::kDefaultScreenKinship;
  pedtally::MarkerMap map;
  pedtally::GenotypeStore store;
  // The loaders' progress goes to standard output, the figures to standard
  // error.
  pedtally::loadParam((dir + "/pedtally.map").c_str(), map);
  pedtally::loadCompactGenotypes((dir + "/pedtally.gen").c_str(), map, store);
  std::vector<int> people;
  std::map<std::pair<int, int>, int> index;
  for (std::size_t x = 0; x < store.indId.size(); ++x) {
    if (store.typed[x] != 1) continue;
    index[{store.famId[static_cast<std::size_t>(store.family[x])], store.indId[x]}] =
        static_cast<int>(people.size());
    people.push_back(static_cast<int>(x));
  }
  pedtally::KinshipScreen screen;
  screen.build(store, people, 1);
  std::ifstream in(argv[2]);
  std::string line, lowest;
  long long rows = 0, below = 0;
  double smallest = 1;
  while (std::getline(in, line)) {
    int f1, i1, f2, i2;
    if (std::sscanf(line.c_str(), "%d,%d,%d,%d,", &f1, &i1, &f2, &i2) != 4 || f1 == f2) continue;
    const pedtally::ScreenCounts c = screen.count(index.at({f1, i1}), index.at({f2, i2}));
    const double k = pedtally::KinshipScreen::kinship(c);
    ++rows;
    if (!pedtally::KinshipScreen::passes(c, threshold)) ++below;
    if (k < smallest) {
      smallest = k;
      lowest = line;
    }
  }
  long long reach = 0, all = 0;
  for (std::size_t a = 0; a < people.size(); ++a) {
    for (std::size_t b = a + 1; b < people.size(); ++b) {
      if (store.family[static_cast<std::size_t>(people[a])] == store.family[static_cast<std::size_t>(people[b])]) continue;
      ++all;
      if (pedtally::KinshipScreen::kinship(screen.count(static_cast<int>(a), static_cast<int>(b))) >= smallest) ++reach;
    }
  }
  std::fprintf(stderr, "rows %lld, smallest kinship %.4f (%s), pairs at or above it: %lld of %lld, rows below %.4f: %lld\n",
               rows, smallest, lowest.c_str(), reach, all, threshold, below);
  return 0;
}
