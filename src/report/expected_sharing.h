// Where each relationship is expected to fall in the plot of allele
// sharing, from the allele frequencies of the markers.
//
// Per marker, with allele frequencies p: two alleles identical by descent
// make IBS 2; one makes IBS 2 when the other two alleles, drawn
// independently, are alike (sum p^2), and never IBS 0; none leaves four
// independent alleles, IBS 0 with sum_i p_i^2 (1 - p_i)^2 + sum_{i<j}
// 2 p_i p_j (1 - p_i - p_j)^2 and IBS 2 with sum_i p_i^4 + sum_{i<j}
// (2 p_i p_j)^2. A relationship's shares of IBD 0, 1 and 2 (kIbdShares)
// weigh these; the marker means are the expected shares of markers with
// IBS 0 and IBS 2. Genotyping error and missing genotypes are left out.
#pragma once

#include <array>
#include <vector>

#include "report/report_data.h"

namespace pedtally::report {

// `markers`: the allele frequencies of each marker (scaled to sum to 1;
// markers with no positive frequency are skipped).
// By position, for every relationship a file can score.
std::array<Sharing, kMaxLodColumns> expectedSharing(const std::vector<std::vector<double>>& markers);

}  // namespace pedtally::report
