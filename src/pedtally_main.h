// The run driver and the evaluation of one pair.
//
// runPedTally is the whole program: it reads the command line, loads the two
// input files, writes "pedtally_out.csv" and returns the exit status (0 after
// a complete run, 1 after a fatal message). comparePair judges one pair and
// writes its row, if it gets one, through writeResultRow.
#pragma once

#include <cstddef>
#include <cstdio>

#include "pedtally_io.h"
#include "pedtally_util.h"

namespace pedtally {

enum RelationshipCode {
  kMZTwins = 0,
  kParentOffspring = 1,
  kFullSibs = 2,
  kHalfSibs = 3,
  kUnrelated = 4,
  kOther = 5,
};

// Names of the relationships, indexed by RelationshipCode.
extern const char relationshipNames[6][40];

// Divides natural-log ratios into LOD scores.
constexpr double kLodDivisor = 2.30258509299;

// Thrown when the result file cannot be written.
struct WriteError {};

// Longest data row formatResultRow can produce, its newline included.
constexpr std::size_t kMaxRowLength = 2048;

// Formats one data row, newline included, into `row` (kMaxRowLength bytes)
// and returns its length. A LOD difference that is not finite is written
// "inf", "-inf" or "nan"; finite ones as "%.2lf".
std::size_t formatResultRow(char* row, int famId1, int indId1, int famId2, int indId2,
                            const char* putative, const char* inferred, const IbsCounts& ibs,
                            int n_typed, const double lodDiff[5], bool flagged);

// Writes a finite v into `out` exactly as "%.2lf" does (the decimal rounding
// of the binary value, ties to even, "-0.00" for negative values that round
// to zero) and returns the length; returns 0, writing nothing, when |v| is
// 1e15 or more, which is left to printf.
int formatFixed2(double v, char* out);

// Writes one data row to `out`. Throws WriteError when the stream refuses it.
void writeResultRow(std::FILE* out, int famId1, int indId1, int famId2, int indId2,
                    const char* putative, const char* inferred, const IbsCounts& ibs,
                    int n_typed, const double lodDiff[5], bool flagged);

// Writes `length` bytes of `text` to the result stream; throws WriteError
// when the stream refuses them.
void putResult(std::FILE* out, const char* text, std::size_t length);

// Putative relationship of two members from the pedigree records.
int putativeRelationship(int famId1, int indId1, int fatherId1, int motherId1, int famId2,
                         int indId2, int fatherId2, int motherId2);

// What the pair evaluation makes of one qualifying pair's four log-ratios.
struct PairVerdict {
  double lodDiff[5];  // each relationship's LOD minus the best
  int inferred;
  bool flagged;
};
PairVerdict judgePair(const LlrVector& llr, int putative);

// Evaluates the pair (f, i), (g, k) (zero-based family and individual
// indexes, the first earlier in file order) and writes its row when more
// than 10 markers are typed in both.
void comparePair(const MarkerMap& map, const FamilyData& fam, double err, std::FILE* out, int f,
                 int i, int g, int k);

// How a run loads its data and walks its pairs. The driver prints the banner,
// the loading lines and the settings, creates the result file with its
// header, calls walk, and closes the file; the evaluator does the rest.
class PairEvaluator {
 public:
  virtual ~PairEvaluator() = default;
  // Load the two files, printing their progress lines and messages.
  virtual void loadMap(const char* mapFile) = 0;
  virtual void loadGenotypeFile(const char* genFile) = 0;
  // Prints each family's progress line and writes its rows and closing
  // empty line, family by family.
  virtual void walk(double err, bool allPairs, std::FILE* out) = 0;
};

// The run driver over a given evaluator. argv as main receives it.
int runDriver(int argc, char** argv, PairEvaluator& evaluator);

// The straightforward evaluation, one pair at a time on the FamilyData: the
// reference that every faster path must match byte for byte.
int runPedTally(int argc, char** argv);

}  // namespace pedtally
