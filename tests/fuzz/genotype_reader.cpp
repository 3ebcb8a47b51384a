// Fuzz target: the genotype reader on arbitrary file contents, laid out
// after a small fixed map (two chromosomes of three and two markers).
#include <cstddef>
#include <cstdint>

#include "files/console.h"
#include "fuzz_support.h"
#include "files/input_files.h"

namespace {

pedtally::MarkerMap smallMap() {
  pedtally::MarkerMap map;
  map.nChrom = 2;
  map.nMarkers = {3, 2};
  map.recFrac = {{0.1, 0.05}, {0.12}};
  map.nAlleles = {{2, 3, 2}, {4, 2}};
  map.alleleFreq = {{{0.6, 0.4}, {0.2, 0.3, 0.5}, {0.5, 0.5}}, {{0.25, 0.25, 0.25, 0.25}, {0.9, 0.1}}};
  return map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const pedtally::MarkerMap map = smallMap();
  const std::string path = pedtally_fuzz::writeScratch("pedtally.gen", pedtally_fuzz::asText(data, size));
  pedtally::FamilyData fam;
  try {
    pedtally::loadGenotypes(path.c_str(), map, fam);
  } catch (const pedtally::FatalError&) {
  }
  return 0;
}
