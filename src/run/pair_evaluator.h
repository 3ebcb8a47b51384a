// How a run loads its data and walks its pairs. The driver (runDriver)
// prints the banner, the loading lines and the settings, creates the result
// file with its header, calls walk, and closes the file; the evaluator does
// the rest: the reference evaluation one pair at a time, or the engine.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/genotype_feed.h"
#include "run/run_counts.h"
#include "run/run_options.h"

namespace pedtally {

class PairEvaluator {
 public:
  virtual ~PairEvaluator() = default;
  // The threads the run may use (0: every CPU), told before anything is
  // loaded.
  virtual void setThreads(int /*threads*/) {}
  // Load the two files, printing their progress lines and messages.
  virtual void loadMap(const char* mapFile) = 0;
  virtual void loadGenotypeFile(const char* genFile) = 0;
  // The same from a feed that stands for the genotype file (--bfile). The
  // reference walk has only the classic command line, so never gets one.
  virtual void loadGenotypeFeed(GenotypeFeed& /*feed*/) {
    throw std::logic_error("this evaluator reads only genotype files");
  }
  // After loading, before the result file is created: what the options ask
  // for besides the pairs (such as a key of source identifiers), with a
  // fatal message where it cannot be had.
  virtual void prepare(const RunOptions& /*options*/) {}
  // Prints each family's progress line and writes its rows and closing
  // empty line to `out`, family by family.
  virtual void walk(const RunOptions& options, std::FILE* out) = 0;
  // After the walk: the calibration check's lines (run/calibration_check.h),
  // or none where the evaluator makes no check.
  virtual std::vector<std::string> calibrationLines(const RunOptions& /*options*/) { return {}; }
  // After the walk: what it did with its pairs, or null where the
  // evaluator does not count them.
  virtual const RunCounts* runCounts() const { return nullptr; }
};

}  // namespace pedtally
