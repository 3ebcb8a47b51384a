// Allele frequencies: counted from the genotypes, or read from a PLINK .frq
// or MERLIN .freq file, and kept off zero by a floor.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "prep/dataset.h"

namespace pedtally::prep {

// Per marker name, (allele label, frequency) in the order of the file.
using FrequencyTable = std::map<std::string, std::vector<std::pair<std::string, double>>>;

// A PLINK .frq file (header "CHR SNP A1 A2 MAF NCHROBS") or a MERLIN .freq
// file ("M name" then "F f1 f2 ..." for alleles 1, 2, ... or "A label f"
// lines), told apart by the first line.
FrequencyTable readFrequencyFile(const std::string& path);

// Allele frequencies among the individuals marked in `use`; false when none
// of them has an allele at the marker.
bool countFrequencies(const Marker& marker, const IndividualSet& use, std::vector<double>& freq);

// The frequencies of the table for the marker's labels (0 for a label the
// table does not give), rescaled to sum to 1.
std::vector<double> tableFrequencies(const Marker& marker,
                                     const std::vector<std::pair<std::string, double>>& entry);

// Raises every frequency to at least `floor`, then rescales to sum to 1.
void applyFloor(std::vector<double>& freq, double floor);

}  // namespace pedtally::prep
