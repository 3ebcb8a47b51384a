// What a pair's log-likelihood ratios say: each relationship's LOD against
// the best, the best one (the inferred relationship) and the flag.
#pragma once

#include "model/likelihood.h"
#include "model/relationships.h"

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

// What the pair evaluation makes of one qualifying pair's ratios.
struct PairVerdict {
  double lodDiff[kScoredRelationships];  // each relationship's LOD minus the best
  int inferred;
  bool flagged;  // the putative relationship more than 2 LOD below the best
};
PairVerdict judgePair(const LlrVector& llr, int putative);

// Whether the row printed from the fast kernel's ratios `llr` could differ
// from the row of the exact ratios, which lie within `margin` LOD of them in
// the entries the fast kernel approximates (the others are exact): the
// choice of the best, a printed difference near where its two-decimal text
// changes, or the shortfall of the putative relationship near the flag's 2.
bool needsExactPath(const LlrVector& llr, int putative, double margin);

}  // namespace pedtally
