// Replays the committed fuzz inputs of pedtally-prep's readers (see
// replay.h), in the normal test suite and under the sanitizers in the
// sanitizer build.
#include "replay.h"

extern "C" int fuzz_prep_plink_text(const std::uint8_t* data, std::size_t size);
extern "C" int fuzz_prep_plink_binary(const std::uint8_t* data, std::size_t size);
extern "C" int fuzz_prep_vcf(const std::uint8_t* data, std::size_t size);
extern "C" int fuzz_prep_linkage(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  return replay(argc > 1 ? argv[1] : PEDTALLY_FUZZ_DIR,
                {{"prep_plink_text", fuzz_prep_plink_text},
                 {"prep_plink_binary", fuzz_prep_plink_binary},
                 {"prep_vcf", fuzz_prep_vcf},
                 {"prep_linkage", fuzz_prep_linkage}});
}
