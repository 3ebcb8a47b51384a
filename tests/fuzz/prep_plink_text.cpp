// Fuzz target: pedtally-prep on PLINK text files, the .map, the .ped and
// optionally a frequency file.
#include "prep_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = prep_fuzz::splitFiles(data, size, 3);
  if (parts.size() < 2) return 0;
  pedtally::prep::Options opt;
  opt.map = prep_fuzz::file("input.map", parts[0]);
  opt.ped = prep_fuzz::file("input.ped", parts[1]);
  prep_fuzz::run(opt, parts, 2);
  return 0;
}
