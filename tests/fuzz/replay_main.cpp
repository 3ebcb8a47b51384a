// Replays the committed fuzz inputs of pedtally's own targets (see
// replay.h). Built into the normal test suite, so that an input that once
// crashed a target, leaked or ran out of memory is run again, under the
// sanitizers in the sanitizer build.
#include "replay.h"

extern "C" int fuzz_map_reader(const std::uint8_t* data, std::size_t size);
extern "C" int fuzz_genotype_reader(const std::uint8_t* data, std::size_t size);
extern "C" int fuzz_whole_run(const std::uint8_t* data, std::size_t size);
extern "C" int fuzz_engine_vs_reference(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  return replay(argc > 1 ? argv[1] : PEDTALLY_FUZZ_DIR,
                {{"map_reader", fuzz_map_reader},
                 {"genotype_reader", fuzz_genotype_reader},
                 {"whole_run", fuzz_whole_run},
                 {"engine_vs_reference", fuzz_engine_vs_reference}});
}
