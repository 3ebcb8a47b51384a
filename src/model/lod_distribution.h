// What the model itself predicts for the LODs of a pair, given only the
// markers' allele frequencies and the map: the unlinked sums (MZ twins,
// parent/offspring) exactly, marker by marker, and the sib chains, whose
// markers are linked, by pairs drawn along the map and scored by calcLLR.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/likelihood.h"
#include "model/loaded_data.h"

namespace pedtally {

// Markers of more alleles than this are left out of the exact sums: the
// pairs of genotypes to sum over (about k^3 of them) cost more than a marker
// is worth in an account of the run.
inline constexpr std::size_t kMostAllelesSummed = 64;

// One marker's natural-log ratio against unrelated of each relationship
// (LlrVector's order), with genotypes in Hardy-Weinberg proportions drawn
// without error and scored with the error weight `doubledErrorRate`: its
// mean and mean square when the pair has the relationship and when it is
// unrelated.
struct MarkerLlrMoments {
  std::array<double, 4> meanRelated{}, squareRelated{}, meanUnrelated{}, squareUnrelated{};
};
MarkerLlrMoments markerLlrMoments(const std::vector<double>& freq, double doubledErrorRate);

// A LOD's mean and standard deviation.
struct LodSpread {
  double mean = 0, sd = 0;
};

// The sums of markerLlrMoments over markers, as LODs: each relationship's
// LOD against unrelated when the pair has it and when it is unrelated, with
// the markers taken as independent (exact for MZ twins and parent/offspring,
// whose ratios are sums over markers). Each marker counts with the chance
// `typedShare` that the pair is typed at it. An empty frequency list is
// passed over.
struct UnlinkedLods {
  std::array<LodSpread, 4> ifRelated, ifUnrelated;
  std::size_t markers = 0;  // the markers summed over
  std::size_t skipped = 0;  // markers of more than kMostAllelesSummed alleles
};
UnlinkedLods unlinkedLods(const std::vector<const std::vector<double>*>& frequencies,
                          double doubledErrorRate, double typedShare = 1);

// The pairs a simulation draws: unrelated, full sibs or half sibs, with
// their IBD states along each chromosome as the sib chains model them.
enum class DrawnPair { kUnrelated, kFullSibs, kHalfSibs };

// `pairs` pairs of the kind drawn from the map's frequencies (Hardy-Weinberg
// proportions, markers in linkage equilibrium, no errors) and scored by
// calcLLR with `doubledErrorRate`. Each marker of a pair is typed with the
// chance `typedShare`, else left missing. The same seed gives the same
// ratios everywhere, on any number of `threads`.
std::vector<LlrVector> drawPairs(const MarkerMap& map, DrawnPair kind, int pairs,
                                 double doubledErrorRate, std::uint64_t seed,
                                 double typedShare = 1, int threads = 1);

// The mean and standard deviation of each ratio of `llrs` as LODs (LlrVector's
// order); infinite ratios are left out.
std::array<LodSpread, 4> lodSpreads(const std::vector<LlrVector>& llrs);

}  // namespace pedtally
