// Data sets loaded as the engine loads them, their progress lines kept off
// the test's output: for the tests that call the kernels and the screen
// directly.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/genotype_store.h"
#include "files/input_files.h"
#include "support/run_harness.h"
#include "support/simulated_data.h"

namespace pedtally_test {

// The two files' texts, loaded through a scratch directory.
inline void loadFiles(const std::string& mapText, const std::string& genText,
                      pedtally::MarkerMap& map, pedtally::GenotypeStore& store) {
  Scratch s("loaded");
  writeFile(s.path("pedtally.map"), mapText);
  writeFile(s.path("pedtally.gen"), genText);
  testing::internal::CaptureStdout();
  pedtally::loadParam(s.path("pedtally.map").c_str(), map);
  pedtally::loadCompactGenotypes(s.path("pedtally.gen").c_str(), map, store);
  testing::internal::GetCapturedStdout();
}

// A generated data set.
inline void loadDataSet(const DataSpec& d, pedtally::MarkerMap& map, pedtally::GenotypeStore& store) {
  const DataFiles files = generate(d);
  loadFiles(files.map, files.gen, map, store);
}

}  // namespace pedtally_test
