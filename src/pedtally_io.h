// The two input files and the data they load.
//
// loadParam reads the marker map ("pedtally.map") into a MarkerMap;
// loadGenotypes reads the pedigree and genotypes ("pedtally.gen") into a
// FamilyData, laid out after the MarkerMap. Both print their progress lines
// and messages to standard output as they read. A fatal problem prints its
// message and raises FatalError (console.h); a return means the data are
// complete. Nothing changes the data after loading.
#pragma once

#include <vector>

namespace pedtally {

// Indexed [chromosome][marker].
using MarkerTable = std::vector<std::vector<int>>;
// Indexed [chromosome][marker][allele - 1].
using FrequencyTable = std::vector<std::vector<std::vector<double>>>;

struct MarkerMap {
  int nChrom = 0;
  std::vector<int> nMarkers;                // per chromosome, at least 1
  std::vector<std::vector<double>> recFrac; // per chromosome, nMarkers - 1 fractions
  MarkerTable nAlleles;                     // per chromosome and marker
  FrequencyTable alleleFreq;                // per chromosome, marker and allele
};

struct FamilyData {
  int nFamilies = 0;
  std::vector<int> famId;                  // per family
  std::vector<int> nInd;                   // per family
  std::vector<std::vector<int>> indId;     // per family and individual
  std::vector<std::vector<int>> typed;     // 1 when any allele is non-zero
  std::vector<std::vector<MarkerTable>> allele1;  // [family][individual][chromosome][marker]
  std::vector<std::vector<MarkerTable>> allele2;
  std::vector<std::vector<int>> fatherId;  // 0 = not recorded
  std::vector<std::vector<int>> motherId;  // 0 = not recorded
};

// Recombination fraction of a distance in centiMorgans (Kosambi map
// function), raised to at least 0.001. Where exp(d / 25) overflows the
// fraction is its limit, 0.5.
double kosambiFraction(double d);

void loadParam(const char* path, int& nChrom, std::vector<int>& nMarkers,
               std::vector<std::vector<double>>& recFrac, MarkerTable& nAlleles,
               FrequencyTable& alleleFreq);

void loadGenotypes(const char* path, int nChrom, const std::vector<int>& nMarkers,
                   const MarkerTable& nAlleles, int& nFamilies, std::vector<int>& famId,
                   std::vector<int>& nInd, std::vector<std::vector<int>>& indId,
                   std::vector<std::vector<int>>& typed,
                   std::vector<std::vector<MarkerTable>>& allele1,
                   std::vector<std::vector<MarkerTable>>& allele2,
                   std::vector<std::vector<int>>& fatherId,
                   std::vector<std::vector<int>>& motherId);

// Convenience forms filling the whole structs.
void loadParam(const char* path, MarkerMap& map);
void loadGenotypes(const char* path, const MarkerMap& map, FamilyData& fam);

}  // namespace pedtally
