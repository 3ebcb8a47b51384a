/*
 * Loads the marker map and the pedigree genotypes into nested vectors indexed by chromosome and
 * marker, and by family, individual, chromosome and marker. The map has to be loaded first,
 * because its chromosome, marker and allele counts are passed to the genotype reader. Map values
 * are read here one by one and appended straight to the caller's tables. Genotypes arrive as calls
 * on a sink that grows a local FamilyData, which is moved to the caller once reading has returned.
 */
#include "files/input_files.h"

#include <cmath>
#include <new>
#include <stdexcept>
#include <string>

#include "files/console.h"
#include "files/genotype_reader.h"
#include "files/token_reader.h"

namespace pedtally {

// Computes tanh(d / 50) / 2 through a single exponential. For d = 25, a is about 2.718 and r =
// 1.718 * 0.5 / 3.718, about 0.231.
double kosambiFraction(double d) {
  double a = std::exp(d / 25);
  // An infinite a would give infinity over infinity, which is NaN, so the limit is put in
  // directly.
  double r = std::isinf(a) ? 0.5 : ((a - 1) * 0.5) / (a + 1);
  // Distance 0 gives a = 1 and r = 0, and a negative distance gives a negative r; both end up as
  // 0.001.
  if (r < 0.001) r = 0.001;
  return r;
}

// The values come in a fixed order: the chromosome count, then for each chromosome its marker
// count, the distances between neighbouring markers, and for each marker its allele count followed
// by that many frequencies.
void loadParam(const char* path, int& nChrom, std::vector<int>& nMarkers,
               std::vector<std::vector<double>>& recFrac, MarkerTable& nAlleles,
               FrequencyTable& alleleFreq) {
  TokenReader in;
  if (!in.open(path)) fatal("Cannot open file %s\n", path);

  nChrom = in.readInt([] { return std::string("the number of chromosomes"); });
  auto noChromosomes = [&] { fatal("Cannot allocate memory for %d chromosomes\n", nChrom); };
  allocateOr(
      [&] {
        // Thrown before the tables are cleared, so a negative count leaves their old contents in
        // place and takes the same route as a failed allocation.
        if (nChrom < 0) throw std::length_error("negative");
        nMarkers.clear();
        recFrac.clear();
        nAlleles.clear();
        alleleFreq.clear();
        nMarkers.reserve(reserveAhead(nChrom));
        recFrac.reserve(reserveAhead(nChrom));
        nAlleles.reserve(reserveAhead(nChrom));
        alleleFreq.reserve(reserveAhead(nChrom));
      },
      noChromosomes);
  say(" ---No. chromosomes: %d\n", nChrom);
  say(" ---No. markers:");

  for (int c = 0; c < nChrom; ++c) {
    const std::string chrom = std::to_string(c + 1);
    const int nm = in.readInt([&] { return "the number of markers of chromosome " + chrom; });
    allocateOr(
        [&] {
          // All four tables grow by one entry together, which keeps index c valid in each of them
          // below.
          nMarkers.push_back(nm);
          recFrac.emplace_back();
          nAlleles.emplace_back();
          alleleFreq.emplace_back();
        },
        noChromosomes);
    say(" %d", nm);
    // A negative count keeps the allocation message; an empty chromosome is
    // no allocation problem and is said as what it is.
    if (nm == 0) {
      in.refuse("chromosome " + chrom + " has 0 markers; every chromosome needs at least one");
    }
    auto noMarkers = [&] { fatal("Cannot allocate memory for %d markers on chr %d\n", nm, c + 1); };
    allocateOr(
        [&] {
          // Checked before nm - 1 is used as a size.
          if (nm < 1) throw std::length_error("no marker");
          recFrac[c].reserve(reserveAhead(nm - 1));
          nAlleles[c].reserve(reserveAhead(nm));
          alleleFreq[c].reserve(reserveAhead(nm));
        },
        noMarkers);

    // There is one distance fewer than markers: with nm = 3, k runs over 1 and 2, and
    // recFrac[c][0] belongs to markers 1 and 2.
    for (int k = 1; k < nm; ++k) {
      double d = in.readReal([&] {
        return "the distance between markers " + std::to_string(k) + " and " +
               std::to_string(k + 1) + " of chromosome " + chrom;
      });
      allocateOr([&] { recFrac[c].push_back(kosambiFraction(d)); }, noMarkers);
    }

    for (int m = 0; m < nm; ++m) {
      auto marker = [&] { return "marker " + std::to_string(m + 1) + " of chromosome " + chrom; };
      const int na = in.readInt([&] { return "the number of alleles of " + marker(); });
      allocateOr(
          [&] {
            // The frequency row is added even when na is 0, so alleleFreq[c] stays in step with
            // nAlleles[c].
            nAlleles[c].push_back(na);
            alleleFreq[c].emplace_back();
          },
          noMarkers);
      auto noAlleles = [&] {
        fatal("Cannot allocate mem for %d alle. for mar. %d on chr %d\n", na, m + 1, c + 1);
      };
      allocateOr(
          [&] {
            if (na < 0) throw std::length_error("negative");
            alleleFreq[c][m].reserve(reserveAhead(na));
          },
          noAlleles);
      for (int a = 0; a < na; ++a) {
        double p = in.readReal([&] {
          return "the frequency of allele " + std::to_string(a + 1) + " of " + marker();
        });
        allocateOr([&] { alleleFreq[c][m].push_back(p); }, noAlleles);
        // A very small frequency is only reported; it has already been stored unchanged.
        if (p < 0.00001) say(" ***  %lf\n", p);
      }
    }
  }
  say("\n");
  in.close();
}

namespace {

// Keeps the genotypes in the nested tables of a FamilyData.
struct FamilyDataSink {
  int nChrom;
  const std::vector<int>& nMarkers;
  FamilyData& fam;

  // Sets capacity only. The sizes stay as they are, since the other methods take the current
  // family from famId.size().
  void reserveFamilies(int n) {
    const std::size_t count = reserveAhead(n);
    fam.famId.reserve(count);
    fam.nInd.reserve(count);
    fam.indId.reserve(count);
    fam.fatherId.reserve(count);
    fam.motherId.reserve(count);
    fam.typed.reserve(count);
    fam.allele1.reserve(count);
    fam.allele2.reserve(count);
  }
  void beginFamily(int famId, int nInd) {
    const std::size_t count = reserveAhead(nInd);
    fam.famId.push_back(famId);
    fam.nInd.push_back(nInd);
    fam.indId.emplace_back().reserve(count);
    fam.fatherId.emplace_back().reserve(count);
    fam.motherId.emplace_back().reserve(count);
    fam.typed.emplace_back().reserve(count);
    fam.allele1.emplace_back().reserve(count);
    fam.allele2.emplace_back().reserve(count);
    ++fam.nFamilies;
  }
  // Every row of the individual grows here, so that nothing after it needs
  // memory of its own.
  void beginIndividual(int indId, int fatherId, int motherId) {
    // The current family is the last one begun, so beginFamily must come first; with no family the
    // subtraction would wrap around.
    const std::size_t f = fam.famId.size() - 1;
    fam.indId[f].push_back(indId);
    fam.fatherId[f].push_back(fatherId);
    fam.motherId[f].push_back(motherId);
    // Holds the place until endIndividual overwrites it.
    fam.typed[f].push_back(0);
    fam.allele1[f].emplace_back().reserve(static_cast<std::size_t>(nChrom));
    fam.allele2[f].emplace_back().reserve(static_cast<std::size_t>(nChrom));
  }
  // Here c only selects the marker count. The row itself is appended, so chromosomes must come in
  // ascending order from 0 for positions to match the map.
  void beginChromosome(int c) {
    const std::size_t f = fam.famId.size() - 1;
    const auto count = static_cast<std::size_t>(nMarkers[c]);
    fam.allele1[f].back().emplace_back().reserve(count);
    fam.allele2[f].back().emplace_back().reserve(count);
  }
  // The indices are ignored and the position follows from call order: the third call after
  // beginChromosome lands at index 2 of that chromosome's row.
  void genotype(int, int, int a1, int a2) {
    const std::size_t f = fam.famId.size() - 1;
    fam.allele1[f].back().back().push_back(a1);
    fam.allele2[f].back().back().push_back(a2);
  }
  void endIndividual(int typed) { fam.typed[fam.famId.size() - 1].back() = typed; }
};

}  // namespace

void loadGenotypes(const char* path, int nChrom, const std::vector<int>& nMarkers,
                   const MarkerTable& nAlleles, int& nFamilies, std::vector<int>& famId,
                   std::vector<int>& nInd, std::vector<std::vector<int>>& indId,
                   std::vector<std::vector<int>>& typed,
                   std::vector<std::vector<MarkerTable>>& allele1,
                   std::vector<std::vector<MarkerTable>>& allele2,
                   std::vector<std::vector<int>>& fatherId,
                   std::vector<std::vector<int>>& motherId) {
  // Reading into a local keeps the caller's tables untouched if readGenotypeFile throws.
  FamilyData fam;
  FamilyDataSink sink{nChrom, nMarkers, fam};
  readGenotypeFile(path, nChrom, nMarkers, nAlleles, sink);
  nFamilies = fam.nFamilies;
  famId = std::move(fam.famId);
  nInd = std::move(fam.nInd);
  indId = std::move(fam.indId);
  typed = std::move(fam.typed);
  allele1 = std::move(fam.allele1);
  allele2 = std::move(fam.allele2);
  fatherId = std::move(fam.fatherId);
  motherId = std::move(fam.motherId);
}

void loadParam(const char* path, MarkerMap& map) {
  loadParam(path, map.nChrom, map.nMarkers, map.recFrac, map.nAlleles, map.alleleFreq);
}

// Needs a map already filled by loadParam; whatever fam held before is replaced.
void loadGenotypes(const char* path, const MarkerMap& map, FamilyData& fam) {
  loadGenotypes(path, map.nChrom, map.nMarkers, map.nAlleles, fam.nFamilies, fam.famId, fam.nInd,
                fam.indId, fam.typed, fam.allele1, fam.allele2, fam.fatherId, fam.motherId);
}

}  // namespace pedtally
