// When and how markers are selected for the linked model by default.
//
// The sib chains take markers as independent given the IBD state. On SNPs
// this dense, runs of markers in linkage disequilibrium look like shared
// segments and unrelated pairs come out as sibs; a map denser than the
// recombination fractions' floor also stretches the chains. A calibration
// on simulated pedigrees with array-like LD (seven and 22 chromosomes)
// found that pruning at r2 0.1 in windows of 50 markers, then keeping
// markers at least 0.1 cM apart, gave no false flag among unrelated pairs
// and every relative called as on the same pedigree without LD; pruning
// alone left enough LD to flag some per cent of the pairs.
#pragma once

#include <cstddef>

namespace pedtally::prep::selection {

// Dense: more than kManyClose of the neighbouring intervals shorter than
// kCloseCm (the same test as the report's warning on what is written).
constexpr double kCloseCm = 0.1;
constexpr double kManyClose = 0.25;

// The default selection, each step left out where the user gave its own.
constexpr double kLdR2 = 0.1;
constexpr std::size_t kLdWindow = 50;
constexpr std::size_t kLdStep = 5;
constexpr double kThinCm = 0.1;

}  // namespace pedtally::prep::selection
