// The reference evaluation: every pair in scope in file order, one pair at a
// time on the FamilyData, through the model's routines as written. Every
// faster path (the engine, its kernels, its schedulers) must give its bytes.
//
// comparePair judges one pair and writes its row, if it gets one, through
// writeResultRow; ReferenceEvaluator hands it every pair in turn, family by
// family, with each family's progress line and closing empty line.
#pragma once

#include <cstdio>

#include "model/loaded_data.h"
#include "run/pair_evaluator.h"
#include "run/run_options.h"

namespace pedtally {

// Evaluates the pair (f, i), (g, k) (zero-based family and individual
// indexes, the first earlier in file order) with the doubled error rate and
// writes its row when it qualifies (more than 10 markers typed in both).
void comparePair(const MarkerMap& map, const FamilyData& fam, double doubledErrorRate,
                 std::FILE* out, int f, int i, int g, int k);

// The reference as the driver's evaluator.
class ReferenceEvaluator : public PairEvaluator {
 public:
  void loadMap(const char* mapFile) override;
  void loadGenotypeFile(const char* genFile) override;
  void walk(const RunOptions& options, std::FILE* out) override;

 private:
  MarkerMap map_;
  FamilyData fam_;
};

}  // namespace pedtally
