// How far apart, in expectation, the LODs of pedtally put a pair of each
// relationship and an unrelated pair, given only the markers' allele
// frequencies and the map: known before any pair is run.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "model/loaded_data.h"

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
  int drawnPairs = 0;       // the pairs drawn per kind for the sibs
};

// The pairs drawn for each of the sib lines: enough for the mean to a tenth
// of its sd.
inline constexpr int kDrawnSibPairs = 100;

// With genotypes in Hardy-Weinberg proportions and markers in linkage
// equilibrium, drawn without error and scored with pedtally's error weight
// `err` (the doubled error rate): MZ twins and parent/offspring exactly, as
// sums over the markers of their ratios' means and variances; the full and
// half sibs, whose chains link the markers along the map, from
// `drawnPairs` pairs of each kind drawn along it and scored by the chains
// (a fixed seed, so the same map gives the same lines).
ExpectedLods expectedLods(const MarkerMap& map, double err, int drawnPairs = kDrawnSibPairs);

}  // namespace pedtally::prep
