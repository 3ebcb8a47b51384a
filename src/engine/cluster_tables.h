// Frequencies per cluster: the run directory's pedtally_clusters.txt (as
// pedtally-prep --within writes it) gives each cluster a frequency row per
// marker of the map and each individual its cluster. A pair of one cluster
// is scored with marker tables built from its cluster's frequencies, on
// the exact kernel; any other pair with the pooled tables of pedtally.map
// (docs/populations.md says why).
//
// The file, one item a line: "pedtally clusters 1"; "K clusters"; the K
// names; for each cluster in turn, a line per marker in map order as
// pedtally.map writes its frequencies ("n  f1 ... fn"); "N individuals";
// then N lines "FAMILY INDIVIDUAL CLUSTER", the integers of pedtally.gen
// and the cluster numbered from 1 (0: none).
#pragma once

#include <istream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/genotype_store.h"
#include "engine/marker_tables.h"
#include "model/loaded_data.h"

namespace pedtally {

class ClusterFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ClusterFile {
  std::vector<std::string> names;
  std::vector<FrequencyTable> frequencies;           // per cluster, as MarkerMap::alleleFreq
  std::map<std::pair<int, int>, int> clusterOf;      // (family, individual) to index, -1 none
};

// Reads the file against the run's map; throws ClusterFileError with the
// reason (the caller names the file).
ClusterFile readClusterFile(std::istream& in, const MarkerMap& map);

class ClusterTables {
 public:
  // Each individual of the store its cluster; a typed one the file does
  // not name is a ClusterFileError.
  void assign(const ClusterFile& file, const GenotypeStore& store);
  // assign, then one set of tables per cluster.
  void build(const ClusterFile& file, const MarkerMap& map, const GenotypeStore& store,
             double doubledErrorRate, int threads);

  std::size_t clusters() const { return tables_.size(); }
  // The tables of the pair's cluster when both members are of one, else
  // null (the pooled tables).
  const MarkerTables* tablesFor(int x, int y) const {
    const int c = cluster_[static_cast<std::size_t>(x)];
    return c >= 0 && c == cluster_[static_cast<std::size_t>(y)] ? tables_[static_cast<std::size_t>(c)].get()
                                                                : nullptr;
  }

 private:
  std::vector<int> cluster_;                       // per individual of the store
  std::vector<MarkerMap> maps_;                    // the map with each cluster's frequencies
  std::vector<std::unique_ptr<MarkerTables>> tables_;
};

}  // namespace pedtally
