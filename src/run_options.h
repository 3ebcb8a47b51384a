// What a run is asked to do, filled from the command line and read by the
// driver and the evaluators.
#pragma once

#include <string>

namespace pedtally {

struct RunOptions {
  double errorRate = 0.01;  // the genotyping error rate as given
  bool allPairs = false;    // all pairs across families, else pairs within families
  std::string mapFile = "pedtally.map";
  std::string genFile = "pedtally.gen";
  std::string outFile = "pedtally_out.csv";
  int threads = 0;  // the engine's workers; 0: every CPU the process may run on

  // The rate as the likelihoods take it: two errors per genotype pair. The
  // run holds only this value from the command line on, and its settings
  // line prints half of it.
  double doubledErrorRate() const { return errorRate + errorRate; }
};

}  // namespace pedtally
