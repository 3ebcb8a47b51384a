// Frequencies per cluster (--within FILE): a PLINK cluster file (family,
// individual, cluster, white-space separated) puts each individual in a
// population, and each population gets allele frequencies of its own,
// counted as the pooled ones are, written to pedtally_clusters.txt beside
// pedtally.map (docs/populations.md).
#pragma once

#include <string>
#include <vector>

#include "prep/dataset.h"
#include "prep/marker_selection.h"
#include "prep/pedigree.h"
#include "prep/run_report.h"

namespace pedtally::prep {

inline constexpr const char* kClustersFileName = "pedtally_clusters.txt";

struct Clusters {
  std::vector<std::string> names;  // in order of first appearance in the file
  std::vector<int> of;             // per individual of the dataset: index into names, -1 none
  // Per cluster, per dataset marker (empty where the marker is not written).
  std::vector<std::vector<std::vector<double>>> frequencies;
  std::string unmatched;  // for the report: the lines naming nobody of the data
};

// Reads the cluster file for the individuals of `data`. A typed individual
// (an allele at a written marker) missing from the file, a line of other
// than three fields, or one individual given two clusters, is an
// InputError; lines naming nobody of the data are counted in the report.
Clusters readClusters(const std::string& path, const Dataset& data, const MarkerSelection& sel);

// Each cluster's frequencies at the written markers: counted among the
// cluster's typed founders when it has at least 20 of them (the pooled
// frequencies' rule) and
// the options count from founders, else among all its typed members; the
// pooled frequencies where the cluster has no allele at the marker; then
// the floor. Says in the report what was done.
void countClusterFrequencies(Clusters& clusters, const Dataset& data, const Pedigree& ped,
                             const MarkerSelection& sel, const MarkerOptions& opt, Report& report);

// The contents of pedtally_clusters.txt.
std::string clustersFile(const Clusters& clusters, const Pedigree& ped, const MarkerSelection& sel);

}  // namespace pedtally::prep
