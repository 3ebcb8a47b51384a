// The two input files and the data they load.
//
// loadParam reads the marker map ("pedtally.map") into a MarkerMap;
// loadGenotypes reads the pedigree and genotypes ("pedtally.gen") into a
// FamilyData, laid out after the MarkerMap. Both print their progress lines
// and messages to standard output as they read. A fatal problem prints its
// message and raises FatalError (files/console.h); a return means the data are
// complete. Nothing changes the data after loading. The data types are the
// model's (model/loaded_data.h).
#pragma once

#include <vector>

#include "model/loaded_data.h"

namespace pedtally {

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
