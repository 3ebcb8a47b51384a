// Pruning by linkage disequilibrium estimated from the data, in the manner
// of PLINK's --indep-pairwise: a window of markers slides along each
// chromosome, and of every pair in it whose squared genotype correlation is
// above the threshold the marker with the smaller minor allele frequency goes.
#pragma once

#include <cstddef>
#include <vector>

#include "dataset.h"

namespace prep {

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

// The squared correlation of two dosage vectors (-1 missing) over the
// entries typed in both; 0 when either does not vary there.
double squaredCorrelation(const std::vector<signed char>& x, const std::vector<signed char>& y);

}  // namespace prep
