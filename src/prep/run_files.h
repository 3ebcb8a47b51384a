// The contents of pedtally.map, pedtally.gen and pedtally_ids.csv.
#pragma once

#include <string>

#include "prep/dataset.h"
#include "prep/marker_selection.h"
#include "prep/pedigree.h"

namespace pedtally::prep {

std::string mapFile(const MarkerSelection& sel);
// A marker's line of frequencies, as pedtally.map writes it: the number of
// alleles, then each frequency.
void appendFrequencyLine(std::string& s, const std::vector<double>& freq);
std::string genotypeFile(const Dataset& data, const Pedigree& ped, const MarkerSelection& sel);
std::string identifierFile(const Dataset& data, const Pedigree& ped);

}  // namespace pedtally::prep
