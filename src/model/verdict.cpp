#include "model/verdict.h"

#include <algorithm>
#include <cmath>

namespace pedtally {

namespace {

// How far the ratio behind a position may lie from the exact one, in LOD:
// `margin` where the fast kernel approximates it, `extendedMargin` for the
// extended relationships, 0 for the exact ones.
struct Margins {
  double five, extended;
  double of(int position) const {
    if (position >= kScoredRelationships) return extended;
    return fastApproximates(position) ? five : 0;
  }
  // For a difference of two positions' values: twice the larger of theirs.
  double of(int a, int b) const { return 2 * std::max(of(a), of(b)); }
};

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
  return needsExactPath(lods, putative, margin, 0);
}

bool needsExactPath(const ScoredLods& lods, int putative, double margin, double extendedMargin) {
  const Margins m{margin, extendedMargin};
  const double* lod = lods.lod;
  for (int k = 0; k < lods.count; ++k) {
    if (m.of(k) > 0 && !std::isfinite(lod[k])) return true;
  }
  // The choice of the best: no two values, one of them approximate, close.
  for (int a = 0; a < lods.count; ++a) {
    for (int b = a + 1; b < lods.count; ++b) {
      const double near = m.of(a, b);
      if (near > 0 && std::isfinite(lod[a]) && std::isfinite(lod[b]) && std::fabs(lod[a] - lod[b]) <= near) {
        return true;
      }
    }
  }
  const PairVerdict v = judgePair(lods, putative);
  const int inferredAt = scoredPosition(v.inferred);
  // The printed differences: none close to where its text changes.
  for (int k = 0; k < lods.count; ++k) {
    if (k == inferredAt) continue;
    const double near = m.of(k, inferredAt);
    const double d = v.lodDiff[k];
    if (near > 0 && std::isfinite(d) && roundingDistance(d) <= near) return true;
  }
  // The flag: the putative relationship's shortfall not close to 2.
  const int at = putative == kOther ? lods.count : scoredPosition(putative);
  if (at < lods.count) {
    const double near = m.of(at, inferredAt);
    const double shortfall = lod[inferredAt] - lod[at];
    if (near > 0 && std::isfinite(shortfall) && std::fabs(shortfall - 2) <= near) return true;
  }
  return false;
}

}  // namespace pedtally
