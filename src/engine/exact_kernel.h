// The exact evaluation of one pair on compact genotypes: the IBS tally and
// the four log-likelihood ratios, the same to the last bit as calcIBS and
// calcLLR on the FamilyData.
#pragma once

#include "engine/genotype_store.h"
#include "engine/marker_tables.h"
#include "model/likelihood.h"

namespace pedtally {

struct PairTally {
  IbsCounts ibs;
  int n_typed;
  LlrVector llr;
};

// One marker g of the pair, computed from the decoded genotypes as the
// pair-by-pair path does: adds to the tally's IBS counts and n_typed, and
// gives the marker's D1 and D2.
void markerExact(const GenotypeStore& store, const MarkerTables& tables, int x, int y, int g,
                 PairTally& out, double& D1, double& D2);

// One marker g of the pair as evaluatePairExact takes it: from its table
// where it has one, else as markerExact does; adds to the tally as
// markerExact does and gives the marker's D1 and D2.
void markerRatios(const GenotypeStore& store, const MarkerTables& tables, int x, int y, int g,
                  PairTally& out, double& D1, double& D2);

// Individuals x and y are indexes into the store, x the first member.
void evaluatePairExact(const GenotypeStore& store, const MarkerTables& tables, int x, int y,
                       PairTally& out);

}  // namespace pedtally
