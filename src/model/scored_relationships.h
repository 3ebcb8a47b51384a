// The relationships a run scores, as one table over relationships.h and
// extended_relationships.h: the five, or the five and the six extended
// ones after them. A scored relationship's position is its LOD column's,
// so the five keep theirs in both sets (and their codes), and every code of
// either table has a name for the putative and inferred columns.
#pragma once

#include "model/extended_relationships.h"
#include "model/relationships.h"

namespace pedtally {

enum class RelationshipSet { kFive, kExtended };

// Every code of either table, and the most relationships a run scores.
inline constexpr int kAllRelationships = kRelationshipCount + kExtendedCount;
inline constexpr int kMaxScored = kScoredRelationships + kExtendedCount;

constexpr int scoredCount(RelationshipSet set) {
  return set == RelationshipSet::kFive ? kScoredRelationships : kMaxScored;
}
// The code of the relationship at a position, and back: the five, then
// (past "other", which is never scored) the extended ones in their order.
constexpr int scoredCode(int position) {
  return position < kScoredRelationships ? position : position + 1;
}
constexpr int scoredPosition(int code) { return code < kOther ? code : code - 1; }

constexpr const char* relationshipName(int code) {
  return isExtended(code) ? extendedRelationship(code).name : kRelationships[code].name;
}
constexpr const char* relationshipTableLabel(int code) {
  return isExtended(code) ? extendedRelationship(code).tableLabel : kRelationships[code].tableLabel;
}
constexpr const char* relationshipShortLabel(int code) {
  return isExtended(code) ? extendedRelationship(code).shortLabel : kRelationships[code].shortLabel;
}
// The probabilities of sharing 0, 1 and 2 alleles IBD.
constexpr const double (&relationshipIbd(int code))[3] {
  return isExtended(code) ? extendedRelationship(code).ibd : kRelationships[code].ibd;
}

}  // namespace pedtally
