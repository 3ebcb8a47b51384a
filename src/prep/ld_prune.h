// Pruning by linkage disequilibrium estimated from the data, in the manner
// of PLINK's --indep-pairwise: a window of markers slides along each
// chromosome, and of every pair in it whose squared genotype correlation is
// above the threshold the marker with the smaller minor allele frequency goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "prep/dataset.h"

namespace pedtally::prep {

struct LdPruning {
  double r2 = -1;          // below 0: no pruning
  std::size_t window = 50;  // markers
  std::size_t step = 5;     // markers the window moves on by
};

// Whether a marker stays; when not, the marker kept (a place in the order)
// that it was in LD with.
struct LdVerdict {
  bool kept = true;
  std::size_t with = 0;
  double r2 = 0;
};

// `order` is one chromosome's markers (indices into `markers`) in map
// order, `freqs` their frequencies (indexed like `markers`), `use` the
// individuals the correlations are taken over. Returns a verdict per entry
// of `order`.
std::vector<LdVerdict> pruneByLd(const std::vector<Marker>& markers, const std::vector<std::size_t>& order,
                            const std::vector<std::vector<double>>& freqs, const IndividualSet& use,
                            const LdPruning& opt);

// A marker's allele counts (0, 1 or 2) over the individuals used, a bit an
// individual (laid out as CallColumn's codes): typed, a count of at least
// one, a count of two.
struct DosagePlanes {
  std::vector<std::uint64_t> typed, one, two;
};

// The squared correlation of two markers' counts over the individuals typed
// at both; 0 when either does not vary there.
double squaredCorrelation(const DosagePlanes& x, const DosagePlanes& y);

}  // namespace pedtally::prep
