// Compact genotypes for the pair engine.
//
// Each individual's genotypes are held as one small code per marker, all of
// an individual's codes contiguous. The code of a genotype keeps the order of
// its two alleles (the likelihoods depend on it in the last bit) and nothing
// of the file is lost:
//
//   typed, both alleles in 1..n      code = (a1 - 1)·n + (a2 - 1)      [0, n²)
//   missing, alleles in 0..n         code = n² + a2 when a1 is 0,
//                                           n² + n + a1 when a2 is 0   [n², n² + 2n]
//   anything else                    code = (n + 1)², the escape: the
//                                    pair is kept in the individual's
//                                    exception list
//
// with n the marker's allele count. A marker takes one byte where (n + 1)²
// fits below 255 (at most 14 alleles), two bytes where it fits below 65535
// (at most 254 alleles), and beyond that the raw pair of 32-bit alleles.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "run/genotype_feed.h"
#include "files/input_files.h"

namespace pedtally {

struct MarkerCoding {
  int nAlleles;
  std::uint32_t typedCodes;  // n²: codes below this are typed genotypes
  std::uint32_t escape;      // (n + 1)²
  std::uint8_t width;        // bytes per genotype: 1, 2 or 8 (raw pair)
  std::uint32_t offset;      // byte offset within an individual's codes
};

// One marker's genotypes as two-bit codes, 32 individuals a word, individual
// i in bits 2(i mod 32) and up of word i / 32 (a row of a PLINK .bed read
// into little-endian words), and the alleles each code stands for.
struct TwoBitColumn {
  const std::uint64_t* words;
  std::array<std::array<int, 2>, 4> alleles;
};

struct GenotypeException {
  std::uint32_t marker;  // global marker index
  int allele1, allele2;
};

class GenotypeStore {
 public:
  // Lays the codes out after the map; every individual then takes
  // bytesPerIndividual() bytes.
  void layout(const MarkerMap& map);

  int nMarkersTotal() const { return static_cast<int>(coding_.size()); }
  const MarkerCoding& coding(int marker) const { return coding_[static_cast<std::size_t>(marker)]; }
  std::size_t bytesPerIndividual() const { return bytesPerIndividual_; }
  // Global index of the first marker of each chromosome, and one past the last.
  const std::vector<int>& chromosomeStart() const { return chromStart_; }

  // The code of a genotype at a marker, and back.
  std::uint32_t encode(int marker, int a1, int a2) const;
  // Decodes the genotype of individual x at a marker.
  void decode(int x, int marker, int& a1, int& a2) const;

  // Genotype code of individual x at a marker (not for raw-width markers).
  std::uint32_t code(int x, int marker) const {
    return codeIn(codes_[static_cast<std::size_t>(x)], coding_[static_cast<std::size_t>(marker)]);
  }
  // The same from an individual's codes (codesOf) and the marker's coding.
  static std::uint32_t codeIn(const std::uint8_t* codes, const MarkerCoding& c) {
    const std::uint8_t* p = codes + c.offset;
    return c.width == 1 ? p[0] : static_cast<std::uint32_t>(p[0] | (p[1] << 8));
  }
  const std::uint8_t* codesOf(int x) const { return codes_[static_cast<std::size_t>(x)]; }
  // The same to write: for a loader that takes an individual's codes as
  // they are, from a store of the same layout.
  std::uint8_t* codesToFill(int x) { return codes_[static_cast<std::size_t>(x)]; }
  // Whether any individual holds the escape code at a marker.
  bool hasEscapes(int marker) const { return escapes_[static_cast<std::size_t>(marker)] != 0; }

  // Loading, one individual at a time.
  void addIndividual(int family, int indId, int fatherId, int motherId);
  void setGenotype(int marker, int a1, int a2);  // of the last individual added
  // Of individual x: threads may fill different individuals at once where
  // no genotype takes the escape code (every allele within 0..n).
  void setGenotypeOf(int x, int marker, int a1, int a2);
  void setTyped(int typed);                        // of the last individual added
  void addFamily(int famId, int nInd);
  // Room for `more` individuals beyond those held; may throw bad_alloc.
  void reserveIndividuals(std::size_t more);
  // The codes of the next `count` individuals added, in one block of memory
  // (in huge pages where the system gives them on request) instead of one
  // allocation each; may throw bad_alloc.
  void reserveCodeBlock(std::size_t count);

  // Loading in bulk: once every individual is added (addIndividual), sets
  // all their genotypes from two-bit columns, one per marker of the layout
  // and in its order, individual x taking code source[x] of each, and their
  // typed flags (setTyped's, in the order added), on up to `threads`
  // threads. The codes held are those setGenotype would store for the same
  // alleles.
  void setTwoBitGenotypes(const std::vector<TwoBitColumn>& columns, const std::vector<std::size_t>& source,
                          const std::vector<int>& isTyped, int threads = 1);

  // Families: identifier, size and index of their first individual.
  std::vector<int> famId, nInd, firstIndividual;
  // Individuals in file order across all families.
  std::vector<int> family, indId, fatherId, motherId, typed;

 private:
  std::vector<MarkerCoding> coding_;
  std::vector<int> chromStart_;
  std::size_t bytesPerIndividual_ = 0;
  struct FreeBlock {
    void operator()(std::uint8_t* p) const;
  };
  std::vector<std::uint8_t*> codes_;  // per individual, into ownCodes_ or blocks_
  std::vector<std::unique_ptr<std::uint8_t[]>> ownCodes_;
  std::vector<std::unique_ptr<std::uint8_t, FreeBlock>> blocks_;
  std::uint8_t* blockNext_ = nullptr;
  std::size_t blockLeft_ = 0;  // individuals
  std::vector<std::vector<GenotypeException>> exceptions_;
  std::vector<std::uint8_t> escapes_;  // per marker
};

// Reads the genotype file into a store laid out after `map`, with every
// progress line and message of the classic reader.
void loadCompactGenotypes(const char* path, const MarkerMap& map, GenotypeStore& store);
// The same from a feed that stands for the genotype file.
void loadCompactGenotypes(GenotypeFeed& feed, const MarkerMap& map, GenotypeStore& store);
// The lines the reader of the file prints as it meets the families, all at
// once, for a store filled otherwise.
void printFamilyLines(const GenotypeStore& store);

}  // namespace pedtally
