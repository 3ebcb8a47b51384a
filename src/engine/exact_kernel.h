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

// Where the ratios of the pair's genotypes at marker g come from: entry
// `at` of the marker's table (both typed, the marker tabulated); none, as
// the genotype of one of the two is missing (D1 = D2 = 0); or the decoded
// genotypes (markerExact).
enum class MarkerSource { kTable, kMissing, kDecoded };
inline MarkerSource markerSource(const GenotypeStore& store, const MarkerTables& tables, int x, int y,
                                 int g, std::size_t& at) {
  const MarkerCoding& k = store.coding(g);
  if (k.width == 8) return MarkerSource::kDecoded;
  const std::uint32_t cx = store.code(x, g), cy = store.code(y, g);
  if (cx < k.typedCodes && cy < k.typedCodes && tables.hasTable(g)) {
    at = tables.at(g, cx, cy);
    return MarkerSource::kTable;
  }
  if (cx < k.escape && cy < k.escape && (cx >= k.typedCodes || cy >= k.typedCodes)) {
    return MarkerSource::kMissing;  // lnP0 = lnP1 = lnP2 = 1.0
  }
  return MarkerSource::kDecoded;
}

// One marker g of the pair as evaluatePairExact takes it (markerSource);
// adds to the tally as markerExact does and gives the marker's D1 and D2.
void markerRatios(const GenotypeStore& store, const MarkerTables& tables, int x, int y, int g,
                  PairTally& out, double& D1, double& D2);

// Individuals x and y are indexes into the store, x the first member.
void evaluatePairExact(const GenotypeStore& store, const MarkerTables& tables, int x, int y,
                       PairTally& out);

}  // namespace pedtally
