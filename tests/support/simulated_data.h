// Small generated data sets for the tests that compare evaluation paths:
// random maps and pedigrees with relatives drawn from their parents, and
// missing, half-missing and out-of-range alleles at given rates.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace pedtally_test {

// A generated data set: chromosome sizes and allele counts, then random
// genotypes with the given rates of missing, half-missing and out-of-range
// alleles. Genotypes of relatives are drawn from their parents, so that
// every relationship occurs.
struct DataSpec {
  const char* name;
  std::vector<int> markersPerChromosome;
  std::vector<int> alleleChoices;  // drawn per marker
  int families;
  double missing, halfMissing, outOfRange;
  double distanceCm;  // mean; 0 gives the floor of the fraction
  unsigned seed;
  bool smallerAlleleFirst = false;  // typed genotypes written as "1 2", never "2 1"
  // Relatives across families: in each group of three families the fathers
  // of the second and the third are children of the first family's parents
  // (recorded as founders), so that across families there are full sibs,
  // parent/offspring, avuncular and grandparent pairs and first cousins.
  bool linkedFamilies = false;
};

inline void PrintTo(const DataSpec& d, std::ostream* os) { *os << d.name; }

// The generated sets on which the faster paths are held against the exact
// one (the engine's whole runs, the fast kernel pair by pair).
extern const std::vector<DataSpec> kGeneratedSets;

// The set of that name in kGeneratedSets.
const DataSpec& generatedSet(const std::string& name);

struct DataFiles {
  std::string map, gen;
};

DataFiles generate(const DataSpec& d);

// Writes the data set's pedtally.map and pedtally.gen into a new scratch
// directory and returns its path (removeTree it when done).
std::string writeDataSet(const DataSpec& d);

}  // namespace pedtally_test
