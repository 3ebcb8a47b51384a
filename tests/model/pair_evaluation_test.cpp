// The evaluation of one pair: LOD scores, inferred and putative
// relationship, the flag, and the result row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "files/result_rows.h"
#include "model/relationships.h"
#include "model/verdict.h"
#include "reference/reference_evaluator.h"

namespace pedtally {
namespace {

// Infinity and NaN go into the ratios by hand, because best-picking, flagging and printing each
// have a rule for them that finite rows would not reach.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDivisor = 2.30258509299;

// The tests below compare doubles with EXPECT_EQ, so both sides must divide by the same bits. A
// divisor with more digits of ln 10 would shift last places and move the rows built to sit exactly
// on 2.
static_assert(kLodDivisor == kDivisor, "the LOD divisor is the eleven-decimal constant");

// Everything written to a temporary stream, read back.
class Capture {
 public:
  Capture() : f_(std::tmpfile()) {}
  ~Capture() {
    if (f_) std::fclose(f_);
  }
  // The stream has one owner: a copy would close the same FILE a second time in its destructor.
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::FILE* file() const { return f_; }
  // The writer leaves the position at the end of its output, so the stream is flushed and rewound
  // before reading. Rewinding on entry also lets text() be called again with the same result.
  std::string text() const {
    std::fflush(f_);
    std::rewind(f_);
    std::string s;
    // c is an int so that EOF stays distinct from a byte of value 255.
    for (int c; (c = std::fgetc(f_)) != EOF;) s.push_back(static_cast<char>(c));
    return s;
  }

 private:
  std::FILE* f_;
};

// ---------------------------------------------------------------------------
// judgePair

// Natural-log ratio of a LOD; exact for LODs that are powers of two.
double llrOf(double lod) { return lod * kDivisor; }

struct VerdictCase {
  const char* name;
  // Natural-log ratios against unrelated. Unrelated has no entry of its own, as its ratio is 0 by
  // definition.
  LlrVector llr;
  int putative;
  int inferred;
  bool flagged;
};

// The rows pin three rules. The best starts at the first entry and only a strictly larger one
// replaces it, so ties go to the lower code and a NaN in front stays. A best below 0 gives way to
// unrelated. The flag needs the best LOD to exceed the putative one by strictly more than 2, and
// kOther is never flagged. In "clearly below the best", 12.5 and 4.0 are LODs of about 5.43 and
// 1.74; the gap of 3.69 flags the pair.
const VerdictCase kVerdictCases[] = {
    {"best exactly 2 above unrelated", {llrOf(2), -1, -3, 0.5}, kUnrelated, kMZTwins, false},
    {"best just above 2 over unrelated", {std::nextafter(llrOf(2), kInf), -1, -3, 0.5},
     kUnrelated, kMZTwins, true},
    {"best exactly 2 above full sibs", {-10, llrOf(4), llrOf(2), 0}, kFullSibs,
     kParentOffspring, false},
    {"best just above 2 over full sibs", {-10, std::nextafter(llrOf(4), kInf), llrOf(2), 0},
     kFullSibs, kParentOffspring, true},
    {"clearly below the best", {-3, 4.0, 12.5, 9.1}, kParentOffspring, kFullSibs, true},
    {"putative is the best", {-3, 4.0, 12.5, 9.1}, kFullSibs, kFullSibs, false},
    {"tie goes to the lower code", {1, 7.25, 7.25, 2}, kFullSibs, kParentOffspring, false},
    {"tie of all four", {3, 3, 3, 3}, kHalfSibs, kMZTwins, false},
    {"all negative: unrelated", {-1, -2, -30, -0.5}, kMZTwins, kUnrelated, false},
    {"all negative, unrelated putative", {-40, -20, -8, -5}, kUnrelated, kUnrelated, false},
    {"largest exactly 0 wins over unrelated", {-1, -2, 0, -3}, kUnrelated, kFullSibs, false},
    {"negative zero is not below 0", {-1, -0.0, -2, -3}, kUnrelated, kParentOffspring, false},
    {"MZ NaN stays the best", {kNaN, 5, 30, 1}, kFullSibs, kMZTwins, false},
    {"MZ NaN, unrelated putative", {kNaN, 5, 30, 1}, kUnrelated, kMZTwins, false},
    {"NaN elsewhere never replaces", {1, kNaN, 6, 2}, kParentOffspring, kFullSibs, false},
    {"minus infinity is never the best", {-kInf, 3, 1, 0.5}, kMZTwins, kParentOffspring, true},
    {"minus infinity everywhere", {-kInf, -kInf, -kInf, -kInf}, kUnrelated, kUnrelated, false},
    {"minus infinity everywhere, sibs putative", {-kInf, -kInf, -kInf, -kInf}, kHalfSibs,
     kUnrelated, true},
    {"other is never flagged", {-kInf, -100, 100, -kInf}, kOther, kFullSibs, false},
};

TEST(JudgePair, PicksBestAndFlags) {
  for (const auto& c : kVerdictCases) {
    const PairVerdict v = judgePair(c.llr, c.putative);
    EXPECT_EQ(v.inferred, c.inferred) << c.name;
    EXPECT_EQ(v.flagged, c.flagged) << c.name;

    // The expected columns are rebuilt by dividing each ratio first and subtracting afterwards.
    // Subtracting before dividing could round differently and break the exact comparison. The
    // fifth entry is unrelated's LOD of 0.
    const double lod[5] = {c.llr[0] / kDivisor, c.llr[1] / kDivisor, c.llr[2] / kDivisor,
                           c.llr[3] / kDivisor, 0.0};
    // Indexed by the expected relationship, not by v.inferred, so a wrong pick also shows up in
    // the differences.
    const double best = lod[c.inferred];
    for (int k = 0; k < 5; ++k) {
      const double want = lod[k] - best;
      // NaN equals nothing, itself included, so these columns need their own check. Infinite
      // differences compare equal and go through the other branch.
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(v.lodDiff[k])) << c.name << " column " << k;
      } else {
        EXPECT_EQ(v.lodDiff[k], want) << c.name << " column " << k;
      }
    }
  }
}

// Guards the table above: if rounding pushed an "exactly 2" row off 2.0, the strict limit would no
// longer be tested there.
TEST(JudgePair, BoundaryRowsAreBuiltAsIntended) {
  // The "exactly 2" rows must really differ by 2.0, the others by more.
  EXPECT_EQ(llrOf(2) / kDivisor, 2.0);
  EXPECT_EQ(llrOf(4) / kDivisor - llrOf(2) / kDivisor, 2.0);
  // One step up must survive the division. Near 4.6 doubles are about 8.9e-16 apart, which becomes
  // 3.9e-16 after dividing; that is more than half the spacing just above 2, so the quotient
  // rounds up and not back to 2.0.
  EXPECT_GT(std::nextafter(llrOf(2), kInf) / kDivisor, 2.0);
  EXPECT_GT(std::nextafter(llrOf(4), kInf) / kDivisor - llrOf(2) / kDivisor, 2.0);
}

TEST(JudgePair, InferredTiedAndNonFiniteColumns) {
  // The inferred column is exactly 0, ties both 0; NaN spreads to all.
  const PairVerdict tie = judgePair({1, 7.25, 7.25, 2}, kOther);
  EXPECT_EQ(tie.lodDiff[1], 0.0);
  EXPECT_EQ(tie.lodDiff[2], 0.0);
  const PairVerdict neg = judgePair({-1, -2, -30, -0.5}, kOther);
  EXPECT_EQ(neg.lodDiff[kUnrelated], 0.0);
  // Unrelated is best with a LOD of 0, so the other columns are simply their own negative LODs.
  for (int k = 0; k < 4; ++k) EXPECT_LT(neg.lodDiff[k], 0.0);
  const PairVerdict nan = judgePair({kNaN, 5, 30, 1}, kFullSibs);
  // The best itself is NaN here, and subtracting it makes every column NaN, even that of the
  // inferred relationship.
  for (int k = 0; k < kScoredRelationships; ++k) EXPECT_TRUE(std::isnan(nan.lodDiff[k]));
  const PairVerdict inf = judgePair({-kInf, 3, 1, 0.5}, kMZTwins);
  // The best is finite, so only the column with the infinite ratio becomes infinite.
  EXPECT_EQ(inf.lodDiff[kMZTwins], -kInf);
}

// ---------------------------------------------------------------------------
// putativeRelationship

struct Member {
  int famId, indId, fatherId, motherId;
};
struct PedigreeCase {
  const char* name;
  Member first, second;
  int want;
};

// Together the rows fix the order of the rules: different famId, shared recorded parents, one
// being the other's parent, both founders, and then other. A parent field of 0 is never a shared
// parent, yet an indId of 0 does match it in the parent rule. In "sibling rule before parent
// rule", 9 is the father of 5, but both have mother 2, so they are half sibs.
const PedigreeCase kPedigreeCases[] = {
    {"both parents shared", {1, 3, 1, 2}, {1, 4, 1, 2}, kFullSibs},
    {"father shared, no mothers", {1, 3, 1, 0}, {1, 4, 1, 0}, kHalfSibs},
    {"father shared, mothers differ", {1, 3, 1, 2}, {1, 4, 1, 5}, kHalfSibs},
    {"mother shared only", {1, 3, 6, 2}, {1, 4, 0, 2}, kHalfSibs},
    {"both founders", {1, 3, 0, 0}, {1, 4, 0, 0}, kUnrelated},
    {"first's father is second", {1, 3, 1, 2}, {1, 1, 0, 0}, kParentOffspring},
    {"first's mother is second", {1, 3, 1, 2}, {1, 2, 0, 0}, kParentOffspring},
    {"second's father is first", {1, 1, 0, 0}, {1, 3, 1, 2}, kParentOffspring},
    {"second's mother is first", {1, 2, 8, 9}, {1, 3, 1, 2}, kParentOffspring},
    {"indId 0 meets a parent field 0", {1, 0, 0, 0}, {1, 4, 0, 0}, kParentOffspring},
    {"indId 0 with recorded parents", {1, 0, 1, 2}, {1, 4, 0, 5}, kParentOffspring},
    {"sibling rule before parent rule", {1, 5, 9, 2}, {1, 9, 0, 2}, kHalfSibs},
    {"full sibs before parent rule", {1, 5, 9, 2}, {1, 9, 9, 2}, kFullSibs},
    {"child and unrelated founder", {1, 3, 1, 2}, {1, 7, 0, 0}, kOther},
    {"one parent recorded, other founder", {1, 3, 0, 2}, {1, 7, 0, 0}, kOther},
    {"cousins", {1, 3, 1, 2}, {1, 4, 5, 6}, kOther},
    {"different families, parent id matches", {1, 3, 4, 0}, {2, 4, 0, 0}, kUnrelated},
    {"different families, same parents", {1, 3, 1, 2}, {2, 4, 1, 2}, kUnrelated},
    {"different family records, same famId", {7, 3, 1, 2}, {7, 4, 1, 2}, kFullSibs},
};

TEST(PutativeRelationship, FirstRuleThatHoldsDecides) {
  for (const auto& c : kPedigreeCases) {
    // The answer must not depend on which member comes first, so each row is also run the other
    // way round.
    for (bool swapped : {false, true}) {
      const Member& x = swapped ? c.second : c.first;
      const Member& y = swapped ? c.first : c.second;
      EXPECT_EQ(putativeRelationship(x.famId, x.indId, x.fatherId, x.motherId, y.famId, y.indId,
                                     y.fatherId, y.motherId),
                c.want)
          << c.name << (swapped ? " (swapped)" : "");
    }
  }
}

// ---------------------------------------------------------------------------
// writeResultRow

std::string row(const double lod[5], bool flagged, const char* putative = "parent/offspring",
                const char* inferred = "full sibs") {
  Capture out;
  writeResultRow(out.file(), 12, 5, 12, 9, putative, inferred, IbsCounts{2, 20, 18}, 40, lod,
                 flagged);
  return out.text();
}

TEST(WriteResultRow, ExactBytes) {
  const double finite[5] = {-9.87, -3.1, 0.0, -1.25, -6.02};
  EXPECT_EQ(row(finite, false),
            "12,5,12,9,parent/offspring,full sibs,2,20,18,40,-9.87,-3.10,0.00,-1.25,-6.02,\n");
  // The row ends in a comma either way; a flag only adds its mark after it.
  EXPECT_EQ(row(finite, true),
            "12,5,12,9,parent/offspring,full sibs,2,20,18,40,-9.87,-3.10,0.00,-1.25,-6.02,"
            "<<<<\n");

  // Values that round to zero keep their sign: -0.001 prints as -0.00 but 1e-300 as 0.00.
  const double small[5] = {-0.0, -0.001, -0.004999, 1e-300, -12345.678};
  EXPECT_EQ(row(small, false, "MZ twins", "unrelated"),
            "12,5,12,9,MZ twins,unrelated,2,20,18,40,-0.00,-0.00,-0.00,0.00,-12345.68,\n");

  // Some C libraries print a NaN with its sign bit set as "-nan"; the row must read "nan" for both
  // signs.
  const double negNaN = std::copysign(kNaN, -1.0);
  ASSERT_TRUE(std::signbit(negNaN));
  const double nonFinite[5] = {kInf, -kInf, kNaN, negNaN, 0.0};
  EXPECT_EQ(row(nonFinite, true, "half sibs", "MZ twins"),
            "12,5,12,9,half sibs,MZ twins,2,20,18,40,inf,-inf,nan,nan,0.00,<<<<\n");
}

TEST(WriteResultRow, NegativeIdentifiers) {
  Capture out;
  const double lod[5] = {0, 0, 0, 0, 0};
  // The smallest int is written as a difference because 2147483648 does not fit an int before the
  // minus is applied.
  writeResultRow(out.file(), -3, 0, 2147483647, -2147483647 - 1, "other", "MZ twins",
                 IbsCounts{0, 0, 11}, 11, lod, false);
  EXPECT_EQ(out.text(),
            "-3,0,2147483647,-2147483648,other,MZ twins,0,0,11,11,0.00,0.00,0.00,0.00,0.00,\n");
}

// ---------------------------------------------------------------------------
// comparePair

// One family (famId 7) of two members, 1 and 2, both children of 8 and 9,
// on one chromosome of 14 markers; the pair is typed in both at `typed` of
// them (identical heterozygotes), the rest missing in one member.
struct Fixture {
  MarkerMap map;
  FamilyData fam;

  // Requires 0 <= typed <= 14, the number of markers.
  explicit Fixture(int typed) {
    const int n = 14;
    map.nChrom = 1;
    map.nMarkers = {n};
    // One recombination fraction for each interval between neighbours, hence one fewer than the
    // markers.
    map.recFrac = {std::vector<double>(n - 1, 0.05)};
    map.nAlleles = {std::vector<int>(n, 2)};
    map.alleleFreq = {std::vector<std::vector<double>>(n, {0.5, 0.5})};
    fam.nFamilies = 1;
    fam.famId = {7};
    fam.nInd = {2};
    fam.indId = {{1, 2}};
    fam.typed = {{1, 1}};
    fam.fatherId = {{8, 8}};
    fam.motherId = {{9, 9}};
    MarkerTable first{std::vector<int>(n, 1)}, second{std::vector<int>(n, 1)};
    // Only the second member's first allele is set to 0; its other allele stays 2, and the marker
    // still counts as missing. With typed 11, markers 11 to 13 drop out.
    for (int m = typed; m < n; ++m) second[0][m] = 0;
    fam.allele1 = {{first, second}};
    fam.allele2 = {{MarkerTable{std::vector<int>(n, 2)}, MarkerTable{std::vector<int>(n, 2)}}};
  }
};

TEST(ComparePair, RowOnlyWithMoreThanTenMarkersTypedInBoth) {
  // 10 and 11 stand on either side of the limit; 0 and 14 are the extremes.
  for (int typed : {0, 10, 11, 14}) {
    Fixture fx(typed);
    Capture out;
    comparePair(fx.map, fx.fam, 0.02, out.file(), 0, 0, 0, 1);
    const std::string text = out.text();
    if (typed <= 10) {
      EXPECT_EQ(text, "") << typed;
      continue;
    }
    // Identical heterozygotes everywhere: MZ twins is best, full sibs
    // (about 1.2 LOD below with 11 markers) is not flagged.
    const std::string counts = ",0,0," + std::to_string(typed) + "," + std::to_string(typed) + ",";
    // rfind with position 0 can match only at the start, so this tests a prefix. The closing
    // "0.00," is the MZ twins column, zero because it is the inferred one.
    EXPECT_EQ(text.rfind("7,1,7,2,full sibs,MZ twins" + counts + "0.00,", 0), 0u) << text;
    // The first newline is also the last character, so exactly one row was written.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    EXPECT_EQ(text.find('<'), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace pedtally
