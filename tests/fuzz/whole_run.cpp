// Fuzz target: a whole run of the program, on an input as parseRunInput
// (fuzz_support.h) reads it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "app/driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pedtally_fuzz::RunInput run;
  if (!pedtally_fuzz::prepareRun(data, size, run)) return 0;
  std::vector<char*> argv = run.argv();
  pedtally::runPedTally(static_cast<int>(argv.size()) - 1, argv.data());
  return 0;
}
