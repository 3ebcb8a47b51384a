// The loaded data: the marker map and the families with their genotypes, as
// the readers of files/ fill them and the model and the evaluators read them.
// Nothing changes them after loading.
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

}  // namespace pedtally
