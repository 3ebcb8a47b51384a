// The run driver and the evaluation of one pair.
//
// runDriver is the run: it prints the banner and the settings, has the
// evaluator load the two input files, writes "pedtally_out.csv" and returns
// the exit status (0 after a complete run, 1 after a fatal message).
// comparePair judges one pair and writes its row, if it gets one, through
// writeResultRow; the reference walk hands it every pair in turn.
#pragma once

#include <cstdio>

#include "run/pair_evaluator.h"
#include "files/input_files.h"
#include "files/result_rows.h"
#include "run/run_options.h"
#include "model/verdict.h"

namespace pedtally {

// Evaluates the pair (f, i), (g, k) (zero-based family and individual
// indexes, the first earlier in file order) with the doubled error rate and
// writes its row when more than 10 markers are typed in both.
void comparePair(const MarkerMap& map, const FamilyData& fam, double doubledErr, std::FILE* out,
                 int f, int i, int g, int k);

// The run driver over a given evaluator.
int runDriver(const RunOptions& options, PairEvaluator& evaluator);

// The straightforward evaluation, one pair at a time on the FamilyData: the
// reference that every faster path must match byte for byte. argv as main
// receives it.
int runPedTally(int argc, char** argv);

}  // namespace pedtally
