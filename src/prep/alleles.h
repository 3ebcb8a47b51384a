// Allele numbering: the labels of a marker in a fixed order, numbered
// 1..k. Numeric ascending where every label is a number (microsatellite
// sizes, LINKAGE allele numbers), otherwise byte-wise by label.
#pragma once

#include <string>
#include <vector>

#include "prep/dataset.h"

namespace pedtally::prep {

bool numericLabels(const std::vector<std::string>& labels);

// Sorts the marker's labels into that order and recodes its genotypes,
// the smaller allele first (the order within a genotype means nothing, and
// a PLINK .bed does not keep it).
void numberAlleles(Marker& marker);

}  // namespace pedtally::prep
