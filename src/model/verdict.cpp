#include "model/verdict.h"

#include <algorithm>
#include <cmath>

namespace pedtally {

namespace {

// Whether the fast kernel approximates the ratio behind a position.
bool approximated(int position) {
  return position < kScoredRelationships && fastApproximates(position);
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

ScoredLods scoredLods(const LlrVector& llr) {
  ScoredLods s;
  s.count = kScoredRelationships;
  for (int c = 0; c < kScoredRelationships; ++c) {
    s.lod[c] = hasRatio(c) ? llr[kRelationships[c].ratio] / kLodDivisor : 0;
  }
  return s;
}

ScoredLods scoredLods(const LlrVector& llr, const ExtendedLlr& extended) {
  ScoredLods s = scoredLods(llr);
  for (int e = 0; e < kExtendedCount; ++e) {
    s.lod[scoredPosition(kFirstExtended + e)] = extended[e] / kLodDivisor;
  }
  s.count = kMaxScored;
  return s;
}

PairVerdict judgePair(const ScoredLods& lods, int putative) {
  const double* lod = lods.lod;
  const int baseline = scoredPosition(kBaseline);
  int bestAt = baseline == 0 ? 1 : 0;
  double best = lod[bestAt];
  for (int k = bestAt + 1; k < lods.count; ++k) {
    if (k != baseline && lod[k] > best) {
      best = lod[k];
      bestAt = k;
    }
  }
  // The baseline wins only over a best below its 0.
  if (lod[baseline] > best) {
    best = lod[baseline];
    bestAt = baseline;
  }
  PairVerdict v;
  v.inferred = scoredCode(bestAt);
  for (int k = 0; k < lods.count; ++k) v.lodDiff[k] = lod[k] - best;
  const int at = putative == kOther ? lods.count : scoredPosition(putative);
  v.flagged = at < lods.count && best - lod[at] > 2;
  return v;
}

bool needsExactPath(const ScoredLods& lods, int putative, double margin) {
  const double* lod = lods.lod;
  for (int k = 0; k < lods.count; ++k) {
    if (approximated(k) && !std::isfinite(lod[k])) return true;
  }
  // The choice of the best: no two values, one of them approximate, close.
  for (int a = 0; a < lods.count; ++a) {
    for (int b = a + 1; b < lods.count; ++b) {
      if (!approximated(a) && !approximated(b)) continue;
      if (std::isfinite(lod[a]) && std::isfinite(lod[b]) && std::fabs(lod[a] - lod[b]) <= 2 * margin) {
        return true;
      }
    }
  }
  const PairVerdict v = judgePair(lods, putative);
  const int inferredAt = scoredPosition(v.inferred);
  // The printed differences: none close to where its text changes.
  for (int k = 0; k < lods.count; ++k) {
    if (k == inferredAt) continue;
    if (!approximated(k) && !approximated(inferredAt)) continue;
    const double d = v.lodDiff[k];
    if (std::isfinite(d) && roundingDistance(d) <= 2 * margin) return true;
  }
  // The flag: the putative relationship's shortfall not close to 2.
  const int at = putative == kOther ? lods.count : scoredPosition(putative);
  if (at < lods.count && (approximated(at) || approximated(inferredAt))) {
    const double shortfall = lod[inferredAt] - lod[at];
    if (std::isfinite(shortfall) && std::fabs(shortfall - 2) <= 2 * margin) return true;
  }
  return false;
}

}  // namespace pedtally
