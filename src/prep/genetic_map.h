// Genetic maps: cM positions at base-pair positions along each chromosome,
// from which every marker takes its cM by linear interpolation.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "prep/chromosomes.h"

namespace pedtally::prep {

class GeneticMap {
 public:
  // Each source is a PLINK-style map file (chromosome, name, cM, base pair
  // per line), or "CHR=FILE" for a file of one chromosome in the three
  // columns base pair, rate (cM/Mb), cM. A first line that is not numbers is
  // a header. `cmPerMb` is the rate beyond a chromosome of a single point.
  GeneticMap(const std::vector<std::string>& sources, double cmPerMb);

  bool covers(const Chromosome& chrom) const { return points_.count(chrom) > 0; }
  // The cM at `bp` on a covered chromosome: interpolated between the map
  // points around it, or beyond the ends at the rate of the nearest
  // interval, when `outside` is set.
  double at(const Chromosome& chrom, long long bp, bool& outside) const;

 private:
  void read(const std::string& source);

  double cmPerMb_;
  // Per chromosome, (bp, cM) in increasing order of both.
  std::map<Chromosome, std::vector<std::pair<long long, double>>> points_;
};

}  // namespace pedtally::prep
