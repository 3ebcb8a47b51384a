// What a pair's log-likelihood ratios say: each relationship's LOD against
// the best, the best one (the inferred relationship) and the flag.
#pragma once

#include "model/extended_chains.h"
#include "model/likelihood.h"
#include "model/relationships.h"
#include "model/scored_relationships.h"

namespace pedtally {

// Divides natural-log ratios into LOD scores.
constexpr double kLodDivisor = 2.30258509299;

// The relationship the pedigree records for two members (putative), from
// their family identifiers and parents: different families are unrelated,
// shared parents make sibs, a recorded parent parent/offspring, any other
// pair with a recorded parent "other", founders unrelated.
int putativeRelationship(int famId1, int indId1, int fatherId1, int motherId1, int famId2,
                         int indId2, int fatherId2, int motherId2);

// A pair qualifies for a row when more than this many markers are typed in
// both: fewer say too little about the relationship to be judged.
constexpr int kMaxTypedWithoutRow = 10;
inline bool qualifiesForRow(int nTyped) { return nTyped > kMaxTypedWithoutRow; }

// The LOD of every relationship a pair is scored for, by position
// (scored_relationships.h); the baseline's is 0.
struct ScoredLods {
  ScoredLods() = default;  // filled by scoredLods, never from a list of values
  int count;
  double lod[kMaxScored];
};
// Of the five, and of the five and the extended ones.
ScoredLods scoredLods(const LlrVector& llr);
ScoredLods scoredLods(const LlrVector& llr, const ExtendedLlr& extended);

// What the pair evaluation makes of one qualifying pair's LODs: the best of
// them is the inferred relationship (the first of equal ones, the baseline
// only over a best below its 0), and the pair is flagged when its putative
// relationship, where scored, is more than 2 LOD below the best.
struct PairVerdict {
  double lodDiff[kMaxScored];  // each relationship's LOD minus the best, by position
  int inferred;                // its code
  bool flagged;
};
PairVerdict judgePair(const ScoredLods& lods, int putative);
inline PairVerdict judgePair(const LlrVector& llr, int putative) {
  return judgePair(scoredLods(llr), putative);
}

// Whether the row printed from LODs with the fast kernel's ratios could
// differ from the row of the exact ratios, which lie within `margin` LOD of
// them in the entries the fast kernel approximates (the others, the extended
// ones among them, are exact): the choice of the best, a printed difference
// near where its two-decimal text changes, or the shortfall of the putative
// relationship near the flag's 2.
bool needsExactPath(const ScoredLods& lods, int putative, double margin);
// The same where the extended ones are approximate too, within
// `extendedMargin` LOD of the exact ones.
bool needsExactPath(const ScoredLods& lods, int putative, double margin, double extendedMargin);
inline bool needsExactPath(const LlrVector& llr, int putative, double margin) {
  return needsExactPath(scoredLods(llr), putative, margin);
}

}  // namespace pedtally
