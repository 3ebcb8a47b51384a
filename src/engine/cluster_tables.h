// Frequencies per cluster: the run directory's pedtally_clusters.txt (as
// pedtally-prep --within writes it) gives each cluster a frequency row per
// marker of the map and each individual its cluster. A pair of one cluster
// is scored with marker tables (and a fast kernel) built from its
// cluster's frequencies; any other pair with the pooled tables of
// pedtally.map (docs/populations.md says why).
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

#include "engine/fast_kernel.h"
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
  // assign, then one set of tables per cluster (laid out as `pooledTables`,
  // the run's tables on the pooled frequencies), and where the run has a
  // fast kernel (`pooled`, on the pooled tables) a fast kernel on each,
  // built as it was (vector: as FastKernel::build takes it). The runner
  // hands each cluster's kernel the pooled kernel's scratch, so a cluster
  // whose kernel would lay its scratch out otherwise takes the exact one.
  void build(const ClusterFile& file, const MarkerMap& map, const GenotypeStore& store,
             double doubledErrorRate, int threads, const MarkerTables& pooledTables,
             const FastKernel* pooled, bool vector);

  int clusters() const { return static_cast<int>(sets_.size()); }
  // The cluster whose tables score the pair: both members' when they are
  // of one, else -1 (the pooled tables).
  int clusterOf(int x, int y) const {
    const int c = cluster_[static_cast<std::size_t>(x)];
    return c >= 0 && c == cluster_[static_cast<std::size_t>(y)] ? c : -1;
  }
  const MarkerTables& tables(int c) const { return sets_[static_cast<std::size_t>(c)]->tables; }
  // Null when built without `fast`.
  const FastKernel* fast(int c) const {
    const Set& s = *sets_[static_cast<std::size_t>(c)];
    return s.hasFast ? &s.fast : nullptr;
  }

 private:
  struct Set {
    MarkerTables tables;
    FastKernel fast;
    bool hasFast = false;
  };
  std::vector<int> cluster_;     // per individual of the store
  std::vector<MarkerMap> maps_;  // the map with each cluster's frequencies
  std::vector<std::unique_ptr<Set>> sets_;
};

}  // namespace pedtally
