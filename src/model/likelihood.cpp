/*
 * Scores one pair of individuals from their genotypes, marker by marker. calcLLR walks each
 * chromosome in map order and has calcPrX turn a marker's four alleles into log probabilities,
 * whose differences D1 and D2 are the evidence for sharing one or two alleles by descent. Those
 * differences go straight into the first two ratios and also drive a SibChains, which moves
 * through stepSibChains and yields the other two ratios when closed. A chain must be started at a
 * chromosome's first marker, stepped once per later marker and closed once. calcIBS is a separate
 * tally that uses no frequencies.
 */
#include "model/likelihood.h"

#include <cmath>
#include <limits>

namespace pedtally {

void calcIBS(int nChrom, const std::vector<int>& nMarkers, int& n_typed, IbsCounts& ibs,
             const MarkerTable& a1, const MarkerTable& b1, const MarkerTable& a2,
             const MarkerTable& b2) {
  ibs = {0, 0, 0};
  n_typed = 0;
  for (int i = 0; i < nChrom; ++i) {
    for (int j = 0; j < nMarkers[i]; ++j) {
      const int x1 = a1[i][j], y1 = b1[i][j], x2 = a2[i][j], y2 = b2[i][j];
      if (x1 == 0 || y1 == 0 || x2 == 0 || y2 == 0) continue;
      ++n_typed;
      ++ibs[ibsClass(x1, y1, x2, y2)];
    }
  }
}

void calcPrX(int a1, int b1, int a2, int b2, std::span<const double> freq, double& lnP0,
             double& lnP1, double& lnP2, double doubledErrorRate) {
  const auto nAlleles = static_cast<long long>(freq.size());
  auto usable = [nAlleles](int a) { return a >= 1 && a <= nAlleles; };
  if (!usable(a1) || !usable(b1) || !usable(a2) || !usable(b2)) {
    // Only the equality of the three matters: D1 and D2 become 0, so the marker adds nothing to
    // any ratio.
    lnP0 = lnP1 = lnP2 = 1.0;
    return;
  }
  // A, B, C, D name the distinct alleles in the order they first appear in
  // a1, b1, a2, b2.
  const double pA = freq[a1 - 1];
  double P0, P1, P2;
  if (b1 == a1) {                       // first individual A/A
    if (a2 == a1 && b2 == a1) {         // A/A
      P0 = pA * pA * pA * pA;
      P1 = pA * pA * pA;
      P2 = pA * pA;
    } else if (a2 == a1 || b2 == a1) {  // A/B or B/A
      // Exactly one of a2 and b2 is A here, since the branch above took the case of both; the
      // other one is B.
      const double pB = freq[(a2 == a1 ? b2 : a2) - 1];
      P0 = 2 * pA * pA * pA * pB;
      P1 = pA * pA * pB;
      P2 = 0;
    } else if (a2 == b2) {              // B/B
      const double pB = freq[a2 - 1];
      P0 = pA * pA * pB * pB;
      P1 = 0;
      P2 = 0;
    } else {                            // B/C
      const double pB = freq[a2 - 1], pC = freq[b2 - 1];
      P0 = 2 * pA * pA * pB * pC;
      P1 = 0;
      P2 = 0;
    }
  } else {                              // first individual A/B
    const double pB = freq[b1 - 1];
    if (a2 == a1 && b2 == a1) {         // A/A
      P0 = 2 * pA * pA * pA * pB;
      P1 = pA * pA * pB;
      P2 = 0;
    } else if ((a2 == a1 && b2 == b1) || (a2 == b1 && b2 == a1)) {  // A/B or B/A
      // Each heterozygote can arise in two orders, hence 2 * 2. With pA = 0.2 and pB = 0.3, P0 =
      // 0.0144, P1 = 0.03 and P2 = 0.12.
      P0 = 4 * pA * pA * pB * pB;
      P1 = pA * pB * (pA + pB);
      P2 = 2 * pA * pB;
    } else if (a2 == b1 && b2 == b1) {  // B/B
      P0 = 2 * pA * pB * pB * pB;
      P1 = pA * pB * pB;
      P2 = 0;
    } else if (a2 == a1 || b2 == a1) {  // A/C or C/A
      const double pC = freq[(a2 == a1 ? b2 : a2) - 1];
      P0 = 4 * pA * pA * pB * pC;
      P1 = pA * pB * pC;
      P2 = 0;
    } else if (a2 == b1 || b2 == b1) {  // B/C or C/B
      const double pC = freq[(a2 == b1 ? b2 : a2) - 1];
      P0 = 4 * pA * pB * pB * pC;
      P1 = pA * pB * pC;
      P2 = 0;
    } else if (a2 == b2) {              // C/C
      const double pC = freq[a2 - 1];
      P0 = 2 * pA * pB * pC * pC;
      P1 = 0;
      P2 = 0;
    } else {                            // C/D
      const double pC = freq[a2 - 1], pD = freq[b2 - 1];
      P0 = 4 * pA * pB * pC * pD;
      P1 = 0;
      P2 = 0;
    }
  }
  // The mixture keeps a pair that is impossible under IBD 1 or 2 from ruling the relationship out
  // when the rate is above 0. With rate 0.01 and P1 = 0, M1 is 0.01 * P0, so D1 is ln 0.01, about
  // -4.6.
  const double M1 = doubledErrorRate * P0 + (1 - doubledErrorRate) * P1;
  const double M2 = doubledErrorRate * P0 + (1 - doubledErrorRate) * P2;
  lnP0 = std::log(P0);
  lnP1 = std::log(M1);
  lnP2 = std::log(M2);
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// The log of a state's forward value when its own value is minus infinity:
// the incoming terms w·exp(value) of the other states, summed relative to the
// largest of them (m + ln(0.0 + w_x·exp(x − m) + w_y·exp(y − m))).
double fromOthers(double x, double wx, double y, double wy) {
  // Tested first because comparisons with NaN are false: a NaN x beside a y of minus infinity
  // would otherwise come out as minus infinity.
  if (std::isnan(x) || std::isnan(y)) return kNaN;
  const double m = x > y ? x : y;
  // Subtracting minus infinity from itself below would give NaN.
  if (m == kMinusInf) return kMinusInf;
  return m + std::log(0.0 + wx * std::exp(x - m) + wy * std::exp(y - m));
}

double fromOther(double x, double wx) {
  if (std::isnan(x)) return kNaN;
  if (x == kMinusInf) return kMinusInf;
  return x + std::log(0.0 + wx * std::exp(x - x));
}

}  // namespace

void stepSibChains(double stay, double flip, double D1, double D2, double& F0, double& F1,
                   double& F2, double& H0, double& H1) {
  // Every new value reads the old ones, so none may be overwritten before all five are computed.
  double nF0, nF1, nF2, nH0, nH1;
  if (F0 != kMinusInf) {
    // F1 stands for one of the two equally likely ways to share a single allele, hence the factor
    // 2 on its inflow here and in SibChains::close. Factoring out F0 needs it finite, which the
    // branch ensures.
    nF0 = F0 + std::log(stay * stay + 2 * stay * flip * std::exp(F1 - F0) +
                        flip * flip * std::exp(F2 - F0));
  } else {
    nF0 = fromOthers(F1, 2 * stay * flip, F2, flip * flip);
  }
  if (F1 != kMinusInf) {
    // stay * stay keeps the same single-sharing arrangement, flip * flip swaps to the other one.
    // The grouping fixes the rounding, so keep D1 inside the parentheses.
    nF1 = F1 + (std::log(stay * stay + flip * flip +
                         stay * flip * (std::exp(F0 - F1) + std::exp(F2 - F1))) +
                D1);
  } else {
    nF1 = fromOthers(F0, stay * flip, F2, stay * flip) + D1;
  }
  if (F2 != kMinusInf) {
    nF2 = F2 + (std::log(stay * stay + flip * flip * std::exp(F0 - F2) +
                         2 * stay * flip * std::exp(F1 - F2)) +
                D2);
  } else {
    nF2 = fromOthers(F0, flip * flip, F1, 2 * stay * flip) + D2;
  }
  if (H0 != kMinusInf) {
    // Half sibs have one indicator, so a single stay or flip replaces the products.
    nH0 = H0 + std::log(stay + flip * std::exp(H1 - H0));
  } else {
    nH0 = fromOther(H1, flip);
  }
  if (H1 != kMinusInf) {
    nH1 = H1 + (std::log(stay + flip * std::exp(H0 - H1)) + D1);
  } else {
    nH1 = fromOther(H0, flip) + D1;
  }
  F0 = nF0;
  F1 = nF1;
  F2 = nF2;
  H0 = nH0;
  H1 = nH1;
}

void calcLLR(int nChrom, const std::vector<int>& nMarkers,
             const std::vector<std::vector<double>>& recFrac, const FrequencyTable& alleleFreq,
             const MarkerTable& a1, const MarkerTable& b1, const MarkerTable& a2,
             const MarkerTable& b2, LlrVector& llr, double doubledErrorRate) {
  llr = {0, 0, 0, 0};
  for (int i = 0; i < nChrom; ++i) {
    // Without a first marker, start is not called and close would read unset values.
    if (nMarkers[i] == 0) continue;  // never so in a loaded map
    SibChains chains;
    for (int j = 0; j < nMarkers[i]; ++j) {
      double lnP0, lnP1, lnP2;
      calcPrX(a1[i][j], b1[i][j], a2[i][j], b2[i][j], alleleFreq[i][j], lnP0, lnP1, lnP2,
              doubledErrorRate);
      const double D1 = lnP1 - lnP0;
      const double D2 = lnP2 - lnP0;
      llr[0] += D2;
      llr[1] += D1;
      if (j == 0) {
        chains.start(D1, D2);
      } else {
        double stay, flip;
        // Entry j - 1 is the interval between markers j - 1 and j. A fraction of 0.1 gives stay
        // 0.82 and flip 0.18.
        intervalWeights(recFrac[i][j - 1], stay, flip);
        chains.step(stay, flip, D1, D2);
      }
    }
    chains.close(llr);
  }
}

}  // namespace pedtally
