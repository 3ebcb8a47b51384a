// How far apart, in expectation, the LODs of pedtally put a pair of each
// relationship and an unrelated pair, given only the markers' allele
// frequencies: known before any pair is run.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace pedtally::prep {

struct LodExpectation {
  double ifRelated = 0, sdIfRelated = 0;      // the LOD when the pair has the relationship
  double ifUnrelated = 0, sdIfUnrelated = 0;  // the same LOD when the pair is unrelated
};

struct ExpectedLods {
  // MZ twins, parent/offspring, full sibs, half sibs, as pedtally orders them.
  std::array<LodExpectation, 4> relationships;
  std::size_t markers = 0;  // the markers summed over
  std::size_t skipped = 0;  // markers with more alleles than is worth the time
};

// Sums over the markers of the expected log10 likelihood ratio against
// unrelated of each relationship, and its variance, with genotypes in
// Hardy-Weinberg proportions, markers independent (in linkage equilibrium
// and, for the sibs, unlinked), genotypes drawn without error and scored
// with pedtally's error weight `err` (the doubled error rate). Each entry
// of `frequencies` is one marker's; an empty one is passed over.
ExpectedLods expectedLods(const std::vector<const std::vector<double>*>& frequencies, double err);

}  // namespace pedtally::prep
