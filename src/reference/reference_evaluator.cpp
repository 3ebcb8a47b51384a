/*
 * Compares individuals pair by pair: counts the alleles they share, scores the relationships, and
 * sets the inferred one beside the one the pedigree states. The map must be loaded before the
 * genotypes, which are read against it, and both before the walk.
 */
#include "reference/reference_evaluator.h"

#include <cstdio>

#include "files/console.h"
#include "files/input_files.h"
#include "files/result_rows.h"
#include "model/likelihood.h"
#include "model/relationships.h"
#include "model/verdict.h"

namespace pedtally {

void comparePair(const MarkerMap& map, const FamilyData& fam, double doubledErrorRate,
                 std::FILE* out, int f, int i, int g, int k) {
  int n_typed;
  IbsCounts ibs;
  const MarkerTable& a1 = fam.allele1[f][i];
  const MarkerTable& b1 = fam.allele2[f][i];
  const MarkerTable& a2 = fam.allele1[g][k];
  const MarkerTable& b2 = fam.allele2[g][k];
  calcIBS(map.nChrom, map.nMarkers, n_typed, ibs, a1, b1, a2, b2);
  // calcIBS has just set n_typed, so a pair with too few common markers leaves here without a row,
  // before any likelihood is computed.
  if (!qualifiesForRow(n_typed)) return;

  LlrVector llr;
  calcLLR(map.nChrom, map.nMarkers, map.recFrac, map.alleleFreq, a1, b1, a2, b2, llr,
          doubledErrorRate);

  const int putative = putativeRelationship(fam.famId[f], fam.indId[f][i], fam.fatherId[f][i],
                                            fam.motherId[f][i], fam.famId[g], fam.indId[g][k],
                                            fam.fatherId[g][k], fam.motherId[g][k]);
  const PairVerdict v = judgePair(llr, putative);
  writeResultRow(out, fam.famId[f], fam.indId[f][i], fam.famId[g], fam.indId[g][k],
                 kRelationships[putative].name, kRelationships[v.inferred].name, ibs, n_typed,
                 v.lodDiff, v.flagged);
}

namespace {

// Every pair of typed individuals in scope, family by family, with the
// progress line and the closing empty line of each family's block.
void walkPairs(const MarkerMap& map, const FamilyData& fam, double doubledErrorRate, bool allPairs,
               std::FILE* out) {
  for (int f = 0; f < fam.nFamilies; ++f) {
    say(" ---Family %4d out of %4d\n", f + 1, fam.nFamilies);
    if (!allPairs) {
      // The last individual has no later partner in the family, so i stops one short of it.
      for (int i = 0; i < fam.nInd[f] - 1; ++i) {
        if (fam.typed[f][i] != 1) continue;
        for (int j = i + 1; j < fam.nInd[f]; ++j) {
          if (fam.typed[f][j] == 1) comparePair(map, fam, doubledErrorRate, out, f, i, f, j);
        }
      }
    } else {
      for (int i = 0; i < fam.nInd[f]; ++i) {
        if (fam.typed[f][i] != 1) continue;
        // Starting at f leaves out earlier families, whose own blocks already hold their pairs
        // with this one.
        for (int g = f; g < fam.nFamilies; ++g) {
          for (int k = 0; k < fam.nInd[g]; ++k) {
            // Within the family only later individuals count, in later families all of them. Two
            // families of two typed individuals give 2 + 2 + 1 pairs in the first block and 1 in
            // the second: (0,0) meets (0,1), (1,0) and (1,1), then (0,1) meets (1,0) and (1,1).
            if (fam.typed[g][k] == 1 && (g != f || k > i)) {
              comparePair(map, fam, doubledErrorRate, out, f, i, g, k);
            }
          }
        }
      }
    }
    // Written even when no pair of the family got a row, so there is one empty line per family.
    putResult(out, "\n", 1);
  }
}

}  // namespace

void ReferenceEvaluator::loadMap(const char* mapFile) { loadParam(mapFile, map_); }

void ReferenceEvaluator::loadGenotypeFile(const char* genFile) {
  loadGenotypes(genFile, map_, fam_);
}

void ReferenceEvaluator::walk(const RunOptions& options, std::FILE* out) {
  walkPairs(map_, fam_, options.doubledErrorRate(), options.allPairs, out);
}

}  // namespace pedtally
