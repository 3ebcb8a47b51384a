// The run driver.
//
// runDriver is the run: it prints the banner and the settings, has the
// evaluator load the two input files, writes "pedtally_out.csv" and returns
// the exit status (0 after a complete run, 1 after a fatal message).
#pragma once

#include "run/pair_evaluator.h"
#include "run/run_options.h"

namespace pedtally {

// The run driver over a given evaluator.
int runDriver(const RunOptions& options, PairEvaluator& evaluator);

// The classic command line run by the reference evaluation
// (reference/reference_evaluator.h), one pair at a time on the FamilyData:
// the run every faster path must match byte for byte. argv as main
// receives it.
int runPedTally(int argc, char** argv);

}  // namespace pedtally
