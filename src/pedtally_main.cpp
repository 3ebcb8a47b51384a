/*
 * Drives a whole run around a PairEvaluator: runDriver reads the arguments, has the evaluator load
 * the map and then the genotypes, writes the header, lets it walk the pairs, and commits the file
 * only when the walk is complete. The reference evaluator here compares one pair after another on
 * the calling thread. The pedigree relationship, the verdict and the row format are functions of
 * their own, which the parallel engine calls too, so that both write the same bytes. Failures
 * travel as exceptions to runDriver, which turns them into a message and an exit status.
 */
#include "pedtally_main.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>

#include "atomic_output.h"
#include "console.h"

namespace pedtally {

// Indexed by the relationship codes. The first five stand in the order of the LOD columns in
// kHeader and of judgePair's lod array; "other" can only be putative, never inferred.
const char relationshipNames[6][40] = {
    "MZ twins", "parent/offspring", "full sibs", "half sibs", "unrelated", "other",
};

namespace {

const char kHeader[] =
    ",,,,putative,inferred,,IBS,,,LOD,LOD,LOD,LOD,LOD\n"
    "fam1,ind1,fam2,ind2,relationship,relationship,0,1,2,"
    "n_typed,MZtwins,par/off,fullsibs,halfsibs,unrelated\n"
    "\n";

// One LOD difference followed by its comma.
int formatLod(char* at, std::size_t room, double v) {
  // Spelled out because printf may show a NaN with a sign, as "-nan". An infinite LOD can give
  // one: judgePair subtracts the best from itself.
  if (std::isnan(v)) return std::snprintf(at, room, "nan,");
  if (std::isinf(v)) return std::snprintf(at, room, v > 0 ? "inf," : "-inf,");
  // The comma overwrites the terminating NUL and a new one follows, so this path needs two bytes
  // beyond the digits at most: 19 characters, the comma and the NUL.
  const int n = formatFixed2(v, at);
  if (n > 0) {
    at[n] = ',';
    at[n + 1] = '\0';
    return n + 1;
  }
  return std::snprintf(at, room, "%.2lf,", v);
}

void put(std::FILE* out, const char* text) { putResult(out, text, std::strlen(text)); }

// The one message of a walk that could not be completed: out of memory, or
// no thread could be started.
void failedWalk(std::exception_ptr failure) {
  endOpenLine();
  try {
    // length_error comes from a container asked to grow past its limit, so it is reported as lack
    // of memory. The handler for std::exception has to stay below the other three, which derive
    // from it.
    std::rethrow_exception(failure);
  } catch (const std::system_error& e) {
    say("Cannot start the threads to compare the pairs: %s\n", e.what());
  } catch (const std::bad_alloc&) {
    say("Cannot allocate memory to compare the pairs\n");
  } catch (const std::length_error&) {
    say("Cannot allocate memory to compare the pairs\n");
  } catch (const std::exception& e) {
    say("Cannot compare the pairs: %s\n", e.what());
  } catch (...) {
    say("Cannot compare the pairs\n");
  }
}

}  // namespace

// Writes v as "%.2f" would and returns the length without the NUL. For NaN, infinities and
// magnitudes from 1e15 it returns 0 and leaves out untouched, and the caller must format the value
// another way. The negated comparison is what catches NaN, for which every ordering test is false.
int formatFixed2(double v, char* out) {
  const double a = std::fabs(v);
  if (!(a < 1e15)) return 0;
  // a = m · 2^e exactly, with m an integer below 2^53, from the bits (the
  // library's frexp and ldexp took a fifth of the formatting).
  const auto bits = std::bit_cast<std::uint64_t>(a);
  // The sign bit is clear after fabs, so the shift leaves the exponent field alone. Field 0 marks
  // zero and subnormals, which have no implicit leading bit and share the exponent of field 1. For
  // 1.0 the field is 1023, m is 2^52 and e is -52.
  const int field = static_cast<int>(bits >> 52);
  const std::uint64_t m =
      (bits & ((std::uint64_t{1} << 52) - 1)) | (field != 0 ? std::uint64_t{1} << 52 : 0);
  const int e = (field != 0 ? field : 1) - 1075;
  // q = a · 100 rounded to the nearest integer, ties to even, as printf
  // rounds in the default rounding mode.
  const unsigned __int128 n = static_cast<unsigned __int128>(m) * 100;
  std::uint64_t q;
  if (e >= 0) {
    q = static_cast<std::uint64_t>(n << e);
  } else if (e < -100) {
    q = 0;  // below 2^-40
  } else {
    const int shift = -e;
    // The shift lies between 1 and 100 here, within the width of the 128-bit type. For 0.125, n is
    // 100 · 2^52 and the shift 55, so n stands for 12.5: the rest equals half, 12 is even and
    // stays, giving "0.12". For 0.375 the value is 37.5, and the odd 37 goes up to "0.38".
    q = static_cast<std::uint64_t>(n >> shift);
    const unsigned __int128 rest = n - (static_cast<unsigned __int128>(q) << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (q & 1))) ++q;
  }
  int len = 0;
  // The sign comes from v and not from q, so -0.004 becomes "-0.00", as printf writes it.
  if (std::signbit(v)) out[len++] = '-';
  const std::uint64_t whole = q / 100;
  const auto cents = static_cast<unsigned>(q % 100);
  len = static_cast<int>(std::to_chars(out + len, out + len + 20, whole).ptr - out);
  out[len++] = '.';
  out[len++] = static_cast<char>('0' + cents / 10);
  out[len++] = static_cast<char>('0' + cents % 10);
  out[len] = '\0';
  return len;
}

void putResult(std::FILE* out, const char* text, std::size_t length) {
  // A short write throws out of the walk up to runDriver, which abandons the result file.
  if (std::fwrite(text, 1, length, out) != length) throw WriteError{};
}

// Formats one row into a buffer of kMaxRowLength bytes and returns its length without the NUL.
// Every field ends with a comma, the last LOD included, so the "<<<<" of a flagged row stands in a
// sixteenth column that has no heading. The newline at the end is the row's only one; the engine's
// writer splits its rows there.
std::size_t formatResultRow(char* row, int famId1, int indId1, int famId2, int indId2,
                            const char* putative, const char* inferred, const IbsCounts& ibs,
                            int n_typed, const double lodDiff[5], bool flagged) {
  // Written field by field rather than through printf, which took a tenth
  // of a whole run on SNP data; to_chars gives the digits of "%d".
  char* at = row;
  char* const end = row + kMaxRowLength;
  auto number = [&](int v) {
    at = std::to_chars(at, end, v).ptr;
    *at++ = ',';
  };
  auto text = [&](const char* t) {
    const std::size_t len = std::strlen(t);
    std::memcpy(at, t, len);
    at += len;
    *at++ = ',';
  };
  number(famId1);
  number(indId1);
  number(famId2);
  number(indId2);
  text(putative);
  text(inferred);
  number(ibs[0]);
  number(ibs[1]);
  number(ibs[2]);
  number(n_typed);
  for (int c = 0; c < 5; ++c) {
    at += formatLod(at, static_cast<std::size_t>(end - at), lodDiff[c]);
  }
  if (flagged) {
    std::memcpy(at, "<<<<", 4);
    at += 4;
  }
  *at++ = '\n';
  *at = '\0';
  return static_cast<std::size_t>(at - row);
}

void writeResultRow(std::FILE* out, int famId1, int indId1, int famId2, int indId2,
                    const char* putative, const char* inferred, const IbsCounts& ibs,
                    int n_typed, const double lodDiff[5], bool flagged) {
  char row[kMaxRowLength];
  const std::size_t n = formatResultRow(row, famId1, indId1, famId2, indId2, putative, inferred,
                                        ibs, n_typed, lodDiff, flagged);
  putResult(out, row, n);
}

// The relationship the pedigree claims, from the recorded ids alone; it never claims MZ twins.
// Individual ids count only within a family, so different families end the matter first. The order
// decides pairs that fit twice: a shared parent wins over one member being the other's parent.
int putativeRelationship(int famId1, int indId1, int fatherId1, int motherId1, int famId2,
                         int indId2, int fatherId2, int motherId2) {
  if (famId1 != famId2) return kUnrelated;
  // 0 means not recorded, so two missing fathers are not a shared one.
  const bool sameFather = fatherId1 == fatherId2 && fatherId1 != 0;
  const bool sameMother = motherId1 == motherId2 && motherId1 != 0;
  if (sameFather && sameMother) return kFullSibs;
  if (sameFather || sameMother) return kHalfSibs;
  if (fatherId1 == indId2 || motherId1 == indId2 || fatherId2 == indId1 || motherId2 == indId1) {
    return kParentOffspring;
  }
  // Same family with no link found: "other" if either member has a recorded parent, "unrelated" if
  // neither has, as for two founders.
  if (fatherId1 != 0 || motherId1 != 0 || fatherId2 != 0 || motherId2 != 0) return kOther;
  return kUnrelated;
}

// Picks the relationship with the highest LOD and gives the others relative to it. Unrelated is
// the baseline at 0. LODs of 1, -5, 3.5 and 2 infer full sibs, with differences -2.5, -8.5, 0,
// -1.5 and -3.5; a putative "unrelated" is then flagged (3.5 > 2), a putative "half sibs" is not
// (1.5).
PairVerdict judgePair(const LlrVector& llr, int putative) {
  double lod[5];
  for (int c = 0; c < 4; ++c) lod[c] = llr[c] / kLodDivisor;
  lod[kUnrelated] = 0;

  PairVerdict v;
  v.inferred = kMZTwins;
  double best = lod[kMZTwins];
  // Strict comparisons, here and against 0 below, leave a tie with the earlier relationship.
  for (int c = 1; c < 4; ++c) {
    if (lod[c] > best) {
      best = lod[c];
      v.inferred = c;
    }
  }
  if (0 > best) {
    best = 0;
    v.inferred = kUnrelated;
  }
  for (int c = 0; c < 5; ++c) v.lodDiff[c] = lod[c] - best;
  // kOther has no entry in lod, so it must be ruled out before lod is indexed.
  v.flagged = putative != kOther && best - lod[putative] > 2;
  return v;
}

// Compares individual i of family f with individual k of family g and writes their row, if they
// get one.
void comparePair(const MarkerMap& map, const FamilyData& fam, double err, std::FILE* out, int f,
                 int i, int g, int k) {
  int n_typed;
  IbsCounts ibs;
  const MarkerTable& a1 = fam.allele1[f][i];
  const MarkerTable& b1 = fam.allele2[f][i];
  const MarkerTable& a2 = fam.allele1[g][k];
  const MarkerTable& b2 = fam.allele2[g][k];
  calcIBS(map.nChrom, map.nMarkers, n_typed, ibs, a1, b1, a2, b2);
  // Ten or fewer typed markers give no row, and the likelihoods are not computed. The engine
  // applies the same limit, which its output needs to match.
  if (n_typed <= 10) return;

  LlrVector llr;
  calcLLR(map.nChrom, map.nMarkers, map.recFrac, map.alleleFreq, a1, b1, a2, b2, llr, err);

  const int putative = putativeRelationship(fam.famId[f], fam.indId[f][i], fam.fatherId[f][i],
                                            fam.motherId[f][i], fam.famId[g], fam.indId[g][k],
                                            fam.fatherId[g][k], fam.motherId[g][k]);
  const PairVerdict v = judgePair(llr, putative);
  writeResultRow(out, fam.famId[f], fam.indId[f][i], fam.famId[g], fam.indId[g][k],
                 relationshipNames[putative], relationshipNames[v.inferred], ibs, n_typed,
                 v.lodDiff, v.flagged);
}

namespace {

// Every pair of typed individuals in scope, family by family, with the
// progress line and the closing empty line of each family's block.
void walkPairs(const MarkerMap& map, const FamilyData& fam, double err, bool allPairs,
               std::FILE* out) {
  for (int f = 0; f < fam.nFamilies; ++f) {
    say(" ---Family %4d out of %4d\n", f + 1, fam.nFamilies);
    if (!allPairs) {
      for (int i = 0; i < fam.nInd[f] - 1; ++i) {
        if (fam.typed[f][i] != 1) continue;
        for (int j = i + 1; j < fam.nInd[f]; ++j) {
          if (fam.typed[f][j] == 1) comparePair(map, fam, err, out, f, i, f, j);
        }
      }
    } else {
      for (int i = 0; i < fam.nInd[f]; ++i) {
        if (fam.typed[f][i] != 1) continue;
        // Second members start at family f, and within f after i, so each pair is met once, in the
        // block of its earlier family. With typed families of 2 and 3, the first block has 1 + 6
        // pairs and the second 3, together the 10 pairs of 5 people.
        for (int g = f; g < fam.nFamilies; ++g) {
          for (int k = 0; k < fam.nInd[g]; ++k) {
            if (fam.typed[g][k] == 1 && (g != f || k > i)) {
              comparePair(map, fam, err, out, f, i, g, k);
            }
          }
        }
      }
    }
    // Written even when the family gave no rows, so the file has one such line for every family.
    put(out, "\n");
  }
}

// The map has to be loaded before the genotypes, which are read by its chromosomes, marker counts
// and allele counts.
class ReferenceEvaluator : public PairEvaluator {
 public:
  void loadMap(const char* mapFile) override { loadParam(mapFile, map_); }
  void loadGenotypeFile(const char* genFile) override { loadGenotypes(genFile, map_, fam_); }
  void walk(double err, bool allPairs, std::FILE* out) override {
    walkPairs(map_, fam_, err, allPairs, out);
  }

 private:
  MarkerMap map_;
  FamilyData fam_;
};

}  // namespace

int runDriver(int argc, char** argv, PairEvaluator& evaluator) {
  double err = 0.01;
  int allPairs = 0;
  if (argc > 1) err = std::atof(argv[1]);
  // atoi's reading; any non-zero value, however large, selects all pairs.
  if (argc > 2) allPairs = std::strtol(argv[2], nullptr, 10) != 0;
  // The evaluators receive twice the value given: the default 0.01 reaches walk as 0.02, and the
  // progress line halves it to show 0.01.
  err = err + err;

  char mapFile[80] = "pedtally.map";
  char genFile[80] = "pedtally.gen";
  char outFile[80] = "pedtally_out.csv";

  // Declared outside the try block so that the handlers can still abandon it.
  AtomicOutput result;
  try {
    say("-----------------------\n");
    say("    PedTally\n");
    say("    Version 0.67\n");
    say("    24 August 2000\n");
    say("    Morvane\n");
    say("-----------------------\n");

    say(" -Loading marker/map information from %s\n", mapFile);
    evaluator.loadMap(mapFile);
    say(" -Loading genotype information from %s\n", genFile);
    evaluator.loadGenotypeFile(genFile);

    say(" -Calculating probabilities and writing to %s\n", outFile);
    say(" ---Using err = %lf\n", err * 0.5);
    say(allPairs ? " ---Comparing all pairs\n" : " ---Comparing pairs within families\n");

    if (!result.open(outFile)) fatal("Cannot write to %s\n", outFile);
    std::FILE* out = result.stream();
    put(out, kHeader);
    evaluator.walk(err, allPairs != 0, out);
    // A failure that shows only at the commit takes the same way out as a failed row.
    if (!result.commit()) throw WriteError{};
    say(" -Freeing memory\n\n");
  } catch (const FatalError& e) {
    // The message was printed where the error was raised, so only the status is passed on.
    std::fflush(stdout);
    return e.status;
  } catch (const WriteError&) {
    result.abandon();
    say("Cannot write to %s\n", outFile);
    std::fflush(stdout);
    return 1;
  } catch (...) {
    // Only the engine allocates or starts threads while it walks the pairs
    // (its tables, its workers' scratch, its rows waiting to be written);
    // the readers report their own allocation failures.
    result.abandon();
    failedWalk(std::current_exception());
    std::fflush(stdout);
    return 1;
  }
  std::fflush(stdout);
  return 0;
}

int runPedTally(int argc, char** argv) {
  ReferenceEvaluator reference;
  return runDriver(argc, argv, reference);
}

}  // namespace pedtally
