// Fuzz target: pedtally-prep on PLINK binary files, the .bim, the .fam and
// the .bed (the rest of the input, bytes as they are).
#include "prep_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = prep_fuzz::splitFiles(data, size, 3);
  if (parts.size() < 3) return 0;
  pedtally::prep::Options opt;
  prep_fuzz::file("input.bim", parts[0]);
  prep_fuzz::file("input.fam", parts[1]);
  prep_fuzz::file("input.bed", parts[2]);
  opt.bfile = pedtally_fuzz::scratchDir() + "/input";
  prep_fuzz::run(opt, parts, 3);
  return 0;
}
