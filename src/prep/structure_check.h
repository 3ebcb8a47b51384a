// A warning for strong population structure, when no --within says which
// individual belongs to which population: pooled over populations, the
// frequencies make every individual look more homozygous than it is (the
// Wahlund effect), by about the populations' Fst, and pairs within one
// population look closer than they are (docs/populations.md).
#pragma once

#include <optional>
#include <string>

#include "prep/dataset.h"
#include "prep/marker_selection.h"
#include "prep/pedigree.h"

namespace pedtally::prep {

struct Homozygosity {
  double excess = 0;  // F = 1 - observed / expected heterozygous calls, summed over them
  double se = 0;      // its standard error from the spread between markers
  std::size_t individuals = 0;
};

// Over the typed founders (all typed individuals when fewer than 20 are),
// at the written markers, against the pooled frequencies.
Homozygosity founderHomozygosity(const Dataset& data, const Pedigree& ped, const MarkerSelection& sel);

// The warning to give, if any: an excess of at least kStructureExcess, four
// standard errors clear of 0, over at least 10 individuals (markers close
// together are not independent, so the error is on the small side; the
// excess's own floor keeps one population silent).
inline constexpr double kStructureExcess = 0.02;
std::optional<std::string> structureWarning(const Homozygosity& h);

}  // namespace pedtally::prep
