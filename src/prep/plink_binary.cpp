// PLINK binary files: .bim, .fam, then the SNP-major .bed.
#include <bit>
#include <cstdio>
#include <memory>

#include "prep/readers.h"

namespace pedtally::prep {

namespace {

// The unique_ptr in readPlinkBinary runs this on every way out, including the throws of failAt,
// and skips it for a null pointer.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Takes the bytes of w from the lowest up and pushes each in at the bottom of r, so the lowest
// ends up highest: 0x0102030405060708 becomes 0x0807060504030201.
std::uint64_t byteSwapped(std::uint64_t w) {
  std::uint64_t r = 0;
  for (int b = 0; b < 8; ++b) r = (r << 8) | ((w >> (8 * b)) & 0xff);
  return r;
}

}  // namespace

Dataset readPlinkBinary(const std::string& prefix) {
  Dataset data;
  const std::string bedPath = prefix + ".bed", bimPath = prefix + ".bim", famPath = prefix + ".fam";
  data.source = "PLINK binary: " + bedPath + ", " + bimPath + ", " + famPath;
  std::vector<std::array<std::uint16_t, 2>> bimAlleles;
  data.markers = readPlinkMarkers(bimPath, &bimAlleles);
  data.positions = bimPath;
  data.people = readFamFile(famPath);
  data.peopleFrom = famPath;
  const std::size_t nPeople = data.people.size();
  // Four 2-bit codes share a byte and each marker starts on a new one, so the count is rounded up:
  // 5 individuals take (5 + 3) / 4 = 2 bytes.
  const std::size_t bytesPerMarker = (nPeople + 3) / 4;

  std::unique_ptr<std::FILE, FileCloser> bed(openInput(bedPath));
  unsigned char magic[3];
  if (std::fread(magic, 1, 3, bed.get()) != 3 || magic[0] != 0x6c || magic[1] != 0x1b) {
    failAt(bedPath, 0, "a PLINK .bed file (first bytes 0x6c 0x1b)", "something else");
  }
  // In the other layout a row holds one individual, so reading bytesPerMarker bytes at a time
  // would mix up people and markers.
  if (magic[2] != 0x01) {
    failAt(bedPath, 0, "a SNP-major .bed file (third byte 0x01)",
           "an individual-major one (remake it with plink --make-bed)");
  }
  // Each marker keeps its row as the file has it; only the meaning of the
  // four codes is its own: 00 homozygous A1, 01 missing, 10 heterozygous,
  // 11 homozygous A2.
  for (std::size_t m = 0; m < data.markers.size(); ++m) {
    Marker& marker = data.markers[m];
    std::vector<std::uint64_t> words(CallColumn::wordsFor(nPeople), 0);
    // With no individuals a marker has no bytes, and nothing is read. The zeros set above remain
    // in the part of the last word that the row does not fill.
    if (bytesPerMarker && std::fread(words.data(), 1, bytesPerMarker, bed.get()) != bytesPerMarker) {
      failAt(bedPath, 0,
             std::to_string(3 + bytesPerMarker * data.markers.size()) + " bytes for " +
                 std::to_string(data.markers.size()) + " markers of " + bimPath + " and " +
                 std::to_string(nPeople) + " individuals of " + famPath,
             "the end of the file at marker " + std::to_string(m + 1));
    }
    // The first byte of a row holds the first individuals and has to be the low byte of its word.
    // Reading straight into the words gives that on a little-endian host only.
    if constexpr (std::endian::native == std::endian::big) {
      for (std::uint64_t& w : words) w = byteSwapped(w);
    }
    const std::uint16_t a1 = bimAlleles[m][0], a2 = bimAlleles[m][1];
    // The list is indexed by the 2-bit code. Codes fill a byte from its low bits, so 0xd8 (11 01
    // 10 00) gives four individuals as homozygous A1, heterozygous, missing, homozygous A2.
    marker.calls = CallColumn::packed(std::move(words), nPeople, {Call{a1, a1}, Call{}, Call{a1, a2}, Call{a2, a2}});
    // A code that stands for an allele "0" must not be used.
    for (std::size_t p = 0; (a1 == 0 || a2 == 0) && p < nPeople; ++p) {
      // Code 1 is the file's own missing call and passes; another code that comes out untyped has
      // used the allele "0".
      if (marker.calls.code(p) != 1 && !marker.calls[p].typed()) {
        failAt(bimPath, static_cast<long>(m + 1),
               "an allele in each column used by the .bed for marker " + marker.name,
               "\"0\" in the allele column of a genotype");
      }
    }
  }
  // The loop took exactly the bytes that the .bim and .fam call for, so one more byte means the
  // three files do not belong together.
  if (std::fgetc(bed.get()) != EOF) {
    failAt(bedPath, 0,
           std::to_string(3 + bytesPerMarker * data.markers.size()) + " bytes for " +
               std::to_string(data.markers.size()) + " markers and " + std::to_string(nPeople) +
               " individuals",
           "a longer file");
  }
  return data;
}

}  // namespace pedtally::prep
