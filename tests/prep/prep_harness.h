// Runs pedtally-prep, pedtally and plink1.9 for the whole-run tests of
// pedtally-prep, keeping what they print on both streams.
#pragma once

#include <string>
#include <vector>

#include "support/run_harness.h"

namespace prep_test {

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs `program` with `args` in `dir` (no shell).
Outcome run(const std::string& program, const std::string& dir,
            const std::vector<std::string>& args);

// pedtally-prep run in `dir`.
Outcome prep(const std::string& dir, const std::vector<std::string>& args);

// The path of plink1.9, or empty when it is not installed.
std::string plink();

std::string dataPath(const std::string& relative);

// A scratch directory removed when the object goes.
struct ScratchDir {
  explicit ScratchDir(const std::string& tag) : path(pedtally_test::makeTempDir(tag)) {}
  ~ScratchDir() { pedtally_test::removeTree(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

}  // namespace prep_test
