// PLINK binary files: .bim, .fam, then the SNP-major .bed.
#include <cstdio>
#include <memory>

#include "readers.h"

namespace prep {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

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
  const std::size_t bytesPerMarker = (nPeople + 3) / 4;

  std::unique_ptr<std::FILE, FileCloser> bed(openInput(bedPath));
  unsigned char magic[3];
  if (std::fread(magic, 1, 3, bed.get()) != 3 || magic[0] != 0x6c || magic[1] != 0x1b) {
    failAt(bedPath, 0, "a PLINK .bed file (first bytes 0x6c 0x1b)", "something else");
  }
  if (magic[2] != 0x01) {
    failAt(bedPath, 0, "a SNP-major .bed file (third byte 0x01)",
           "an individual-major one (remake it with plink --make-bed)");
  }
  std::vector<unsigned char> row(bytesPerMarker);
  for (std::size_t m = 0; m < data.markers.size(); ++m) {
    Marker& marker = data.markers[m];
    if (bytesPerMarker && std::fread(row.data(), 1, bytesPerMarker, bed.get()) != bytesPerMarker) {
      failAt(bedPath, 0,
             std::to_string(3 + bytesPerMarker * data.markers.size()) + " bytes for " +
                 std::to_string(data.markers.size()) + " markers of " + bimPath + " and " +
                 std::to_string(nPeople) + " individuals of " + famPath,
             "the end of the file at marker " + std::to_string(m + 1));
    }
    // 00 homozygous A1, 01 missing, 10 heterozygous, 11 homozygous A2.
    const std::uint16_t a1 = bimAlleles[m][0], a2 = bimAlleles[m][1];
    marker.calls.reserve(nPeople);
    for (std::size_t p = 0; p < nPeople; ++p) {
      const int bits = (row[p / 4] >> (2 * (p % 4))) & 3;
      Call call;
      if (bits == 0) call = {a1, a1};
      if (bits == 2) call = {a1, a2};
      if (bits == 3) call = {a2, a2};
      if (bits != 1 && !call.typed()) {
        failAt(bimPath, static_cast<long>(m + 1),
               "an allele in each column used by the .bed for marker " + marker.name,
               "\"0\" in the allele column of a genotype");
      }
      marker.calls.push_back(call);
    }
  }
  if (std::fgetc(bed.get()) != EOF) {
    failAt(bedPath, 0,
           std::to_string(3 + bytesPerMarker * data.markers.size()) + " bytes for " +
               std::to_string(data.markers.size()) + " markers and " + std::to_string(nPeople) +
               " individuals",
           "a longer file");
  }
  return data;
}

}  // namespace prep
