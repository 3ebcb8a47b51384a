// Fuzz target: pedtally-prep on LINKAGE/MERLIN files, the .dat, the .map,
// the .ped and optionally a .freq.
#include "prep_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = prep_fuzz::splitFiles(data, size, 4);
  if (parts.size() < 3) return 0;
  pedtally::prep::Options opt;
  opt.dat = prep_fuzz::file("input.dat", parts[0]);
  opt.linkageMap = prep_fuzz::file("input.map", parts[1]);
  opt.linkagePed = prep_fuzz::file("input.ped", parts[2]);
  prep_fuzz::run(opt, parts, 3);
  return 0;
}
