// A cluster file (pedtally_clusters.txt) for a run directory, for the tests
// of frequencies per cluster.
#pragma once

#include <string>

namespace pedtally_test {

// Cluster 1 with the pooled frequencies of DIR/pedtally.map, cluster 2 with
// the pooled ones or, with `skewed`, the frequencies of each marker's
// alleles in reverse order; the families of DIR/pedtally.gen in the two
// clusters in turn (the first family in cluster 1).
std::string clusterFile(const std::string& dir, bool skewed);

}  // namespace pedtally_test
