// The exact evaluation of one pair on compact genotypes: the IBS tally and
// the four log-likelihood ratios, the same to the last bit as calcIBS and
// calcLLR on the FamilyData.
#pragma once

#include "genotype_store.h"
#include "marker_tables.h"
#include "pedtally_util.h"

namespace pedtally {

struct PairTally {
  IbsCounts ibs;
  int n_typed;
  LlrVector llr;
};

// Individuals x and y are indexes into the store, x the first member.
void evaluatePairExact(const GenotypeStore& store, const MarkerTables& tables, int x, int y,
                       PairTally& out);

}  // namespace pedtally
