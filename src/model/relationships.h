// The relationships a pair is scored for, in one table: their codes, the
// names written in the result file, the labels of their LOD columns (in the
// classic header and in the table formats' column names), where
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
  const char* tableLabel;   // the same in a table's column name, lod_<label>
  const char* shortLabel;   // for column heads and tooltips of the report
  int ratio;                // its index in the LlrVector; -1 for the baseline
  bool fastApproximates;    // the fast kernel's ratio is an approximation
  // Shares of the genome identical by descent in 0, 1 and 2 copies (k0, k1,
  // k2), where the relationship is scored: where it is expected to fall in
  // a plot of allele sharing.
  double ibd[3];
};

// Indexed by RelationshipCode. The first kScoredRelationships are scored (a
// LOD column each, in this order); the ones with a ratio come first, and
// unrelated, the baseline with LOD 0, closes them. "other" is only ever
// putative.
inline constexpr Relationship kRelationships[] = {
    {"MZ twins", "MZtwins", "mz_twins", "MZ", 0, false, {0, 0, 1}},
    {"parent/offspring", "par/off", "parent_offspring", "P/O", 1, false, {0, 1, 0}},
    {"full sibs", "fullsibs", "full_sibs", "FS", 2, true, {0.25, 0.5, 0.25}},
    {"half sibs", "halfsibs", "half_sibs", "HS", 3, true, {0.5, 0.5, 0}},
    {"unrelated", "unrelated", "unrelated", "U", -1, false, {1, 0, 0}},
    {"other", nullptr, nullptr, "other", -1, false, {0, 0, 0}},
};
inline constexpr int kRelationshipCount = static_cast<int>(std::size(kRelationships));
inline constexpr int kScoredRelationships = 5;
inline constexpr int kRatios = 4;  // the scored ones with a ratio: codes 0 to kRatios - 1
inline constexpr int kBaseline = kUnrelated;

constexpr bool hasRatio(int code) { return code < kRatios; }
constexpr bool fastApproximates(int code) { return kRelationships[code].fastApproximates; }

// The result file's header lines, 1 or 2, without their line end.
inline std::string resultHeaderLine(int which) {
  std::string line = which == 1 ? ",,,,putative,inferred,,IBS,,,"
                                : "fam1,ind1,fam2,ind2,relationship,relationship,0,1,2,n_typed,";
  for (int c = 0; c < kScoredRelationships; ++c) {
    line.append(c ? "," : "").append(which == 1 ? "LOD" : kRelationships[c].lodLabel);
  }
  return line;
}

// The two header lines and the empty line after them.
inline std::string resultHeader() {
  return resultHeaderLine(1) + "\n" + resultHeaderLine(2) + "\n\n";
}

}  // namespace pedtally
