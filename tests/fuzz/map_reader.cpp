// Fuzz target: the marker map reader on arbitrary file contents.
#include <cstddef>
#include <cstdint>

#include "files/console.h"
#include "fuzz_support.h"
#include "files/input_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = pedtally_fuzz::writeScratch("pedtally.map", pedtally_fuzz::asText(data, size));
  pedtally::MarkerMap map;
  try {
    pedtally::loadParam(path.c_str(), map);
  } catch (const pedtally::FatalError&) {
  }
  return 0;
}
