// The second- and third-degree relationships a pair can be scored for beside
// the five of relationships.h: their codes, names, labels and shares of the
// genome identical by descent. Each has a linked chain of its own
// (extended_chains.h), in the order of this table.
//
// The codes follow those of relationships.h (kOther is its last), so that a
// code says which table a relationship is in and the five keep theirs.
#pragma once

#include <iterator>

#include "model/relationships.h"

namespace pedtally {

enum ExtendedRelationshipCode {
  kGrandparent = kRelationshipCount,  // grandparent and grandchild
  kGreatGrandparent,                  // great-grandparent and great-grandchild
  kAvuncular,                         // uncle or aunt and nephew or niece
  kHalfAvuncular,                     // a half sib of one's parent
  kFirstCousins,
  kHalfFirstCousins,
};
inline constexpr int kFirstExtended = kGrandparent;

struct ExtendedRelationship {
  const char* name;        // as written in the putative and inferred columns
  const char* tableLabel;  // for the column names of the table formats
  const char* shortLabel;  // for column heads and tooltips of the report
  // Shares of the genome identical by descent in 0, 1 and 2 copies (k0, k1,
  // k2); none of these pairs can share two.
  double ibd[3];
};

// Indexed by code - kFirstExtended, which is also the index of the
// relationship's chain and of its ratio in an ExtendedLlr.
inline constexpr ExtendedRelationship kExtendedRelationships[] = {
    {"grandparent/grandchild", "grandparent", "GP", {0.5, 0.5, 0}},
    {"great-grandparent", "great_grandparent", "GGP", {0.75, 0.25, 0}},
    {"avuncular", "avuncular", "AV", {0.5, 0.5, 0}},
    {"half-avuncular", "half_avuncular", "HAV", {0.75, 0.25, 0}},
    {"first cousins", "first_cousins", "FC", {0.75, 0.25, 0}},
    {"half first cousins", "half_first_cousins", "HFC", {0.875, 0.125, 0}},
};
inline constexpr int kExtendedCount = static_cast<int>(std::size(kExtendedRelationships));

constexpr bool isExtended(int code) {
  return code >= kFirstExtended && code < kFirstExtended + kExtendedCount;
}
constexpr const ExtendedRelationship& extendedRelationship(int code) {
  return kExtendedRelationships[code - kFirstExtended];
}

}  // namespace pedtally
