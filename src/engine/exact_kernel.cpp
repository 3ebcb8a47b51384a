/*
 * Scores one pair by taking each chromosome's markers in order. Each marker gives two log ratios,
 * D1 and D2, which are summed over the genome into llr[1] and llr[0] and also drive a SibChains
 * per chromosome, closed into the same llr.
 */
#include "engine/exact_kernel.h"

namespace pedtally {

// A marker without a table, or with an allele the codes do not hold.
void markerExact(const GenotypeStore& store, const MarkerTables& tables, int x, int y, int g,
                 PairTally& out, double& D1, double& D2) {
  int a1, b1, a2, b2;
  store.decode(x, g, a1, b1);
  store.decode(y, g, a2, b2);
  // One zero allele keeps the marker out of the tally, yet calcPrX still runs on it.
  if (a1 != 0 && b1 != 0 && a2 != 0 && b2 != 0) {
    ++out.n_typed;
    ++out.ibs[ibsClass(a1, b1, a2, b2)];
  }
  double lnP0, lnP1, lnP2;
  calcPrX(a1, b1, a2, b2, tables.freq(g), lnP0, lnP1, lnP2, tables.doubledErrorRate());
  D1 = lnP1 - lnP0;
  D2 = lnP2 - lnP0;
}

void markerRatios(const GenotypeStore& store, const MarkerTables& tables, int x, int y, int g,
                  PairTally& out, double& D1, double& D2) {
  // Set only for kTable; the other cases must not index with it.
  std::size_t at = 0;
  switch (markerSource(store, tables, x, y, g, at)) {
    case MarkerSource::kTable:
      ++out.n_typed;
      ++out.ibs[tables.ibs(g)[at]];
      D1 = tables.entries(g)[at].d1;
      D2 = tables.entries(g)[at].d2;
      return;
    case MarkerSource::kMissing:
      D1 = D2 = 0.0;
      return;
    case MarkerSource::kDecoded:
      // Nothing is tallied here, since markerExact does its own counting.
      break;
  }
  markerExact(store, tables, x, y, g, out, D1, D2);
}

void evaluatePairExact(const GenotypeStore& store, const MarkerTables& tables, int x, int y,
                       PairTally& out) {
  // markerRatios only adds, so a reused tally must be zeroed first.
  out.ibs = {0, 0, 0};
  out.n_typed = 0;
  out.llr = {0, 0, 0, 0};
  const std::vector<int>& chromStart = store.chromosomeStart();
  for (std::size_t c = 0; c + 1 < chromStart.size(); ++c) {
    SibChains chains;
    for (int g = chromStart[c]; g < chromStart[c + 1]; ++g) {
      double D1, D2;
      markerRatios(store, tables, x, y, g, out, D1, D2);
      out.llr[0] += D2;
      out.llr[1] += D1;
      // The first marker starts the chain, so its stay and flip go unread.
      if (g == chromStart[c]) {
        chains.start(D1, D2);
      } else {
        chains.step(tables.stay(g), tables.flip(g), D1, D2);
      }
    }
    // With starts {0, 3, 3} the second chromosome is empty and its chain was never started.
    if (chromStart[c + 1] > chromStart[c]) chains.close(out.llr);
  }
}

}  // namespace pedtally
