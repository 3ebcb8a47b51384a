/*
 * Builds a cluster file's text from a run directory's map and genotypes: a header, one line per
 * marker for each cluster, then the people with their clusters.
 */
#include "support/cluster_file.h"

#include <cstdio>

#include "files/input_files.h"
#include "model/loaded_data.h"

namespace pedtally_test {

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
          // 17 significant digits bring a double back exactly. Skewed, 0.7 0.3 becomes 0.3 0.7 in
          // cluster 2.
          std::snprintf(number, sizeof number, " %.17g",
                        cluster == 1 && skewed ? freq[freq.size() - 1 - a] : freq[a]);
          s += number;
        }
        s += "\n";
      }
    }
  }
  std::size_t people = 0;
  // Held back because the number of people must come before them.
  std::string lines;
  for (int f = 0; f < fam.nFamilies; ++f) {
    for (int i = 0; i < fam.nInd[f]; ++i, ++people) {
      // The cluster alternates by family: f of 0, 1, 2 gives clusters 1, 2, 1.
      lines += std::to_string(fam.famId[f]) + " " + std::to_string(fam.indId[f][i]) + " " +
               std::to_string(1 + f % 2) + "\n";
    }
  }
  return s + std::to_string(people) + " individuals\n" + lines;
}

}  // namespace pedtally_test
