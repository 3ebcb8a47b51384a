// Fuzz target: pedtally-prep on a VCF (or BCF, or bgzipped VCF: htslib
// tells them apart by their first bytes) and its .fam. Non-autosomes are
// kept, so that every record reaches the marker choice.
#include <htslib/hts.h>

#include "prep_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (hts_set_log_level(HTS_LOG_OFF), true);
  (void)quiet;
  const auto parts = prep_fuzz::splitFiles(data, size, 2);
  if (parts.size() < 2) return 0;
  pedtally::prep::Options opt;
  opt.fam = prep_fuzz::file("input.fam", parts[0]);
  opt.vcf = prep_fuzz::file("input.vcf", parts[1]);
  opt.markers.keepNonautosomal = true;
  prep_fuzz::run(opt, parts, 2);
  return 0;
}
