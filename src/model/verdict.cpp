#include "model/verdict.h"

#include <algorithm>
#include <cmath>

namespace pedtally {

namespace {

// Each scored relationship's LOD, the baseline's 0 included.
void lodsOf(const LlrVector& llr, double lod[kScoredRelationships]) {
  for (int c = 0; c < kScoredRelationships; ++c) {
    lod[c] = hasRatio(c) ? llr[kRelationships[c].ratio] / kLodDivisor : 0;
  }
}

// Distance from v to the nearest value where "%.2lf" changes its text: the
// midpoints between hundredths, and 0 (where "-0.00" turns into "0.00").
double roundingDistance(double v) {
  const double scaled = v * 100.0;
  const double frac = scaled - std::floor(scaled);  // in [0, 1)
  const double toMid = std::fabs(frac - 0.5) / 100.0;
  return std::min(toMid, std::fabs(v));
}

}  // namespace

int putativeRelationship(int famId1, int indId1, int fatherId1, int motherId1, int famId2,
                         int indId2, int fatherId2, int motherId2) {
  if (famId1 != famId2) return kUnrelated;
  const bool sameFather = fatherId1 == fatherId2 && fatherId1 != 0;
  const bool sameMother = motherId1 == motherId2 && motherId1 != 0;
  if (sameFather && sameMother) return kFullSibs;
  if (sameFather || sameMother) return kHalfSibs;
  if (fatherId1 == indId2 || motherId1 == indId2 || fatherId2 == indId1 || motherId2 == indId1) {
    return kParentOffspring;
  }
  if (fatherId1 != 0 || motherId1 != 0 || fatherId2 != 0 || motherId2 != 0) return kOther;
  return kUnrelated;
}

PairVerdict judgePair(const LlrVector& llr, int putative) {
  double lod[kScoredRelationships];
  lodsOf(llr, lod);

  PairVerdict v;
  v.inferred = 0;
  double best = lod[0];
  for (int c = 1; c < kRatios; ++c) {
    if (lod[c] > best) {
      best = lod[c];
      v.inferred = c;
    }
  }
  // The baseline wins only over a best below its 0.
  if (0 > best) {
    best = 0;
    v.inferred = kBaseline;
  }
  for (int c = 0; c < kScoredRelationships; ++c) v.lodDiff[c] = lod[c] - best;
  v.flagged = putative != kOther && best - lod[putative] > 2;
  return v;
}

bool needsExactPath(const LlrVector& llr, int putative, double margin) {
  for (int c = 0; c < kRatios; ++c) {
    if (fastApproximates(c) && !std::isfinite(llr[kRelationships[c].ratio])) return true;
  }
  double lod[kScoredRelationships];
  lodsOf(llr, lod);
  // The choice of the best: no two values, one of them approximate, close.
  for (int a = 0; a < kScoredRelationships; ++a) {
    for (int b = a + 1; b < kScoredRelationships; ++b) {
      if (!fastApproximates(a) && !fastApproximates(b)) continue;
      if (std::isfinite(lod[a]) && std::isfinite(lod[b]) && std::fabs(lod[a] - lod[b]) <= 2 * margin) {
        return true;
      }
    }
  }
  const PairVerdict v = judgePair(llr, putative);
  // The printed differences: none close to where its text changes.
  for (int c = 0; c < kScoredRelationships; ++c) {
    if (c == v.inferred) continue;
    if (!fastApproximates(c) && !fastApproximates(v.inferred)) continue;
    const double d = v.lodDiff[c];
    if (std::isfinite(d) && roundingDistance(d) <= 2 * margin) return true;
  }
  // The flag: the putative relationship's shortfall not close to 2.
  if (putative != kOther && (fastApproximates(putative) || fastApproximates(v.inferred))) {
    const double best = lod[v.inferred];
    const double shortfall = best - lod[putative];
    if (std::isfinite(shortfall) && std::fabs(shortfall - 2) <= 2 * margin) return true;
  }
  return false;
}

}  // namespace pedtally
