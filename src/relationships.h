// The relationships a pair is scored for, in one table: their codes, the
// names written in the result file, the labels of their LOD columns, where
// each finds its log-likelihood ratio, and which ones the fast kernel only
// approximates. The core, the fast kernel and the report all read it, so a
// new relationship is a row here plus its model.
#pragma once

#include <iterator>
#include <string>

namespace pedtally {

enum RelationshipCode {
  kMZTwins = 0,
  kParentOffspring = 1,
  kFullSibs = 2,
  kHalfSibs = 3,
  kUnrelated = 4,
  kOther = 5,
};

struct Relationship {
  const char* name;         // as written in the putative and inferred columns
  const char* lodLabel;     // its LOD column's label; null where it has none
  int ratio;                // its index in the LlrVector; -1 for the baseline
  bool fastApproximates;    // the fast kernel's ratio is an approximation
};

// Indexed by RelationshipCode. The first kScoredRelationships are scored (a
// LOD column each, in this order); the ones with a ratio come first, and
// unrelated, the baseline with LOD 0, closes them. "other" is only ever
// putative.
inline constexpr Relationship kRelationships[] = {
    {"MZ twins", "MZtwins", 0, false},
    {"parent/offspring", "par/off", 1, false},
    {"full sibs", "fullsibs", 2, true},
    {"half sibs", "halfsibs", 3, true},
    {"unrelated", "unrelated", -1, false},
    {"other", nullptr, -1, false},
};
inline constexpr int kRelationshipCount = static_cast<int>(std::size(kRelationships));
inline constexpr int kScoredRelationships = 5;
inline constexpr int kRatios = 4;  // the scored ones with a ratio: codes 0 to kRatios - 1
inline constexpr int kBaseline = kUnrelated;

constexpr bool hasRatio(int code) { return code < kRatios; }
constexpr bool fastApproximates(int code) { return kRelationships[code].fastApproximates; }

// The result file's two header lines and the empty line after them.
inline std::string resultHeader() {
  std::string first = ",,,,putative,inferred,,IBS,,,";
  std::string second = "fam1,ind1,fam2,ind2,relationship,relationship,0,1,2,n_typed,";
  for (int c = 0; c < kScoredRelationships; ++c) {
    const char* sep = c + 1 < kScoredRelationships ? "," : "\n";
    first.append("LOD").append(sep);
    second.append(kRelationships[c].lodLabel).append(sep);
  }
  return first + second + "\n";
}

}  // namespace pedtally
