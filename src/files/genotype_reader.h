// The reader of the genotype file, generic over where the genotypes go.
//
// The classic FamilyData (input_files) and the compact genotype store of the
// pair engine both load through readGenotypeFile, so that every progress
// line, warning and message is the same, at the same place, whichever keeps
// the data. A Sink provides:
//
//   void reserveFamilies(int nFamilies);            // may throw bad_alloc / length_error
//   void beginFamily(int famId, int nInd);          // may throw
//   void beginIndividual(int indId, int fatherId, int motherId);  // may throw
//   void beginChromosome(int chrom);                // may throw
//   void genotype(int chrom, int marker, int allele1, int allele2);  // may throw
//   void endIndividual(int typed);                  // must not throw
//
// Counts are checked before the sink sees them, so it never gets a negative
// one; but they may still be absurd, so a sink reserves no more than
// reserveAhead(count) entries for them (token_reader.h) and grows as the
// entries arrive.
#pragma once

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/console.h"
#include "files/input_files.h"
#include "files/token_reader.h"

namespace pedtally {

// The walk over the numbers of a genotype file, from a TokenReader or any
// reader with its readInt.
template <class Sink, class Tokens>
void readGenotypes(Tokens& in, int nChrom, const std::vector<int>& nMarkers,
                   const MarkerTable& nAlleles, Sink& sink) {
  const int nFamilies = in.readInt([] { return std::string("the number of families"); });
  in.readInt([] { return std::string("the second number of the file"); });

  say(" ---No. families: %d\n", nFamilies);
  say(" ---Families:");
  allocateOr(
      [&] {
        if (nFamilies < 0) throw std::length_error("negative");
        sink.reserveFamilies(nFamilies);
      },
      [&] { fatal("Cannot allocate memory for %d families\n", nFamilies); });

  for (int f = 0; f < nFamilies; ++f) {
    const int famId = in.readInt([&] { return "the identifier of family " + std::to_string(f + 1); });
    auto family = [&] {
      return "family " + std::to_string(f + 1) + " (identifier " + std::to_string(famId) + ")";
    };
    const int nInd = in.readInt([&] { return "the number of individuals of " + family(); });
    say(" %d", famId);
    allocateOr(
        [&] {
          if (nInd < 0) throw std::length_error("negative");
          sink.beginFamily(famId, nInd);
        },
        [&] { fatal("Cannot allocate memory for %d individuals in family %d\n", nInd, f + 1); });

    for (int i = 0; i < nInd; ++i) {
      const int indId = in.readInt([&] {
        return "the identifier of individual " + std::to_string(i + 1) + " of " + family();
      });
      auto person = [&] {
        return "individual " + std::to_string(i + 1) + " (identifier " + std::to_string(indId) +
               ") of " + family();
      };
      const int fatherId = in.readInt([&] { return "the father of " + person(); });
      const int motherId = in.readInt([&] { return "the mother of " + person(); });
      in.readInt([&] { return "the fourth number of " + person(); });
      int typed = 0;
      allocateOr([&] { sink.beginIndividual(indId, fatherId, motherId); },
                 [&] { fatal("Cannot allocate memory for %d chromosomes\n", nChrom); });
      for (int c = 0; c < nChrom; ++c) {
        allocateOr([&] { sink.beginChromosome(c); },
                   [&] { fatal("Cannot allocate memory for %d markers\n", nMarkers[c]); });
        const int nm = nMarkers[c];
        const std::vector<int>& alleleCounts = nAlleles[c];
        for (int m = 0; m < nm; ++m) {
          auto allele = [&](int which) {
            return "allele " + std::to_string(which) + " at marker " + std::to_string(c + 1) + ":" +
                   std::to_string(m + 1) + " of " + person();
          };
          const int a1 = in.readInt([&] { return allele(1); });
          const int a2 = in.readInt([&] { return allele(2); });
          if (a1 != 0 || a2 != 0) typed = 1;
          if (a1 > alleleCounts[m] || a2 > alleleCounts[m]) {
            say(" ::ERR:: Individual %d in family %d has genotype %d:%d at marker %d:%d\n", indId,
                famId, a1, a2, c + 1, m + 1);
            say("         but the no. alleles is %d\n", alleleCounts[m]);
          }
          allocateOr([&] { sink.genotype(c, m, a1, a2); },
                     [&] { fatal("Cannot allocate memory for %d markers\n", nMarkers[c]); });
        }
      }
      sink.endIndividual(typed);
    }
  }
  say("\n");
}

template <class Sink>
void readGenotypeFile(const char* path, int nChrom, const std::vector<int>& nMarkers,
                      const MarkerTable& nAlleles, Sink& sink) {
  TokenReader in;
  if (!in.open(path)) fatal("Cannot open file %s\n", path);
  readGenotypes(in, nChrom, nMarkers, nAlleles, sink);
  in.close();
}

}  // namespace pedtally
