// The relationship likelihoods of one pair: the IBS tally, the probabilities
// of a pair's genotypes at one marker given 0, 1 or 2 alleles identical by
// descent, and the log-likelihood ratios of four relationships against
// unrelated.
//
// All routines are pure: they read the loaded data, keep no state, allocate
// nothing, print nothing, and return their results through out-parameters.
// Every formula is evaluated exactly as written, left to right, in double
// precision; the printed results depend on the last bits.
//
// The program's long-standing routine names (loadParam, loadGenotypes,
// calcIBS, calcPrX, calcLLR, comparePair, writeResultRow) and their
// out-parameter forms are kept on purpose: they are the names the program's
// users and its maintainers know the computation by, and the faster paths
// are checked against them.
#pragma once

#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "model/loaded_data.h"

namespace pedtally {

// Markers with IBS 0, 1 and 2, in this order.
using IbsCounts = std::array<int, 3>;
// Natural-log likelihood ratios against unrelated of MZ twins,
// parent/offspring, full sibs and half sibs, in this order.
using LlrVector = std::array<double, 4>;

// Counts the markers at which all four alleles are non-zero (n_typed) and
// sorts them by the alleles shared identical by state. Alleles are compared
// as numbers only.
void calcIBS(int nChrom, const std::vector<int>& nMarkers, int& n_typed, IbsCounts& ibs,
             const MarkerTable& a1, const MarkerTable& b1, const MarkerTable& a2,
             const MarkerTable& b2);

// IBS class (0, 1 or 2) of two typed genotypes.
inline int ibsClass(int a1, int b1, int a2, int b2) {
  if ((a1 == a2 && b1 == b2) || (a1 == b2 && b1 == a2)) return 2;
  if (a1 == a2 || a1 == b2 || b1 == a2 || b1 == b2) return 1;
  return 0;
}

// ln of the probability of the genotypes a1/b1 and a2/b2 given IBD 0, and of
// the error-mixed probabilities given IBD 1 and 2, with doubledErrorRate
// (twice the genotyping error rate, as the run holds it) the weight of IBD 0
// in the mixture. When any allele is 0, or outside 1..freq.size(), all three
// results are 1.0 and no frequency is read.
void calcPrX(int a1, int b1, int a2, int b2, std::span<const double> freq, double& lnP0,
             double& lnP1, double& lnP2, double doubledErrorRate);

// The four log-likelihood ratios of a pair (first individual a1/b1, second
// a2/b2), with markers independent for MZ twins and parent/offspring and
// linked along each chromosome through hidden Markov chains of the IBD
// state for full and half sibs.
void calcLLR(int nChrom, const std::vector<int>& nMarkers,
             const std::vector<std::vector<double>>& recFrac, const FrequencyTable& alleleFreq,
             const MarkerTable& a1, const MarkerTable& b1, const MarkerTable& a2,
             const MarkerTable& b2, LlrVector& llr, double doubledErrorRate);

// stay and flip of an interval with recombination fraction r: the chance that
// an IBD indicator keeps or changes its value across it.
inline void intervalWeights(double r, double& stay, double& flip) {
  stay = r * r + (1 - r) * (1 - r);
  flip = 1 - stay;
}

// One step of the sib chains across an interval with the given stay and
// flip weights, then the emissions D1 and D2 of the marker behind it. The
// full-sib state is {F0, F1, F2}, the half-sib state {H0, H1}.
void stepSibChains(double stay, double flip, double D1, double D2, double& F0, double& F1,
                   double& F2, double& H0, double& H1);

// The full-sib and half-sib chains along one chromosome, in log space. Every
// path that computes the ratios goes through these, so that they agree to the
// last bit.
struct SibChains {
  double F0, F1, F2, H0, H1;

  // At the chromosome's first marker: the uniform prior and its emissions.
  void start(double D1, double D2) {
    F0 = std::log(0.25);
    F1 = std::log(0.25) + D1;
    F2 = std::log(0.25) + D2;
    H0 = std::log(0.5);
    H1 = std::log(0.5) + D1;
  }
  void step(double stay, double flip, double D1, double D2) {
    stepSibChains(stay, flip, D1, D2, F0, F1, F2, H0, H1);
  }
  // After the chromosome's last marker: adds its log-ratios to llr[2], llr[3].
  void close(LlrVector& llr) const {
    llr[2] += F0 + std::log(std::exp(F2 - F0) + 2 * std::exp(F1 - F0) + 1);
    llr[3] += H0 + std::log(std::exp(H1 - H0) + 1);
  }
};

}  // namespace pedtally
