#include "engine/extended_scoring.h"

#include <algorithm>
#include <cmath>

#include "engine/exact_kernel.h"
#include "model/extended_relationships.h"

namespace pedtally {

ExtendedScoring::ExtendedScoring(const MarkerMap& map, const GenotypeStore& store,
                                 const std::vector<const MarkerTables*>& tables)
    : transitions_(map.recFrac), family_(store.family) {
  const int markers = store.nMarkersTotal();
  for (const MarkerTables* t : tables) {
    EmissionTable e{t, nullptr, {}};
    std::size_t end = 0;
    for (int g = 0; g < markers; ++g) {
      if (!t->hasTable(g)) continue;
      if (!e.first) e.first = t->entries(g);
      end = std::max(end, static_cast<std::size_t>(t->entries(g) - e.first) +
                              std::size_t{t->side(g)} * t->side(g));
    }
    e.weights.resize(end);
    for (int g = 0; g < markers; ++g) {
      if (!t->hasTable(g)) continue;
      const PairEntry* entry = t->entries(g);
      IbdWeights* w = e.weights.data() + (entry - e.first);
      for (std::size_t k = 0, n = std::size_t{t->side(g)} * t->side(g); k < n; ++k) {
        w[k] = ibdWeights(entry[k].d1, entry[k].d2);
      }
    }
    emissions_.push_back(std::move(e));
  }

  std::vector<std::vector<PedigreeMember>> members(store.famId.size());
  member_.resize(store.indId.size());
  for (std::size_t x = 0; x < store.indId.size(); ++x) {
    auto& family = members[static_cast<std::size_t>(store.family[x])];
    member_[x] = static_cast<int>(family.size());
    family.push_back({store.indId[x], store.fatherId[x], store.motherId[x]});
  }
  pedigrees_.reserve(members.size());
  for (const auto& family : members) pedigrees_.emplace_back(family);
}

int ExtendedScoring::putative(int x, int y, int fromParents) const {
  if (fromParents != kOther) return fromParents;
  const auto ux = static_cast<std::size_t>(x), uy = static_cast<std::size_t>(y);
  // "other" is given to members of one family only.
  const Pedigree& pedigree = pedigrees_[static_cast<std::size_t>(family_[ux])];
  const int r = relatePair(pedigree, member_[ux], member_[uy]).relationship;
  return isExtended(r) ? r : kOther;
}

const ExtendedScoring::EmissionTable& ExtendedScoring::emissionsOf(const MarkerTables* tables) const {
  return *std::find_if(emissions_.begin(), emissions_.end(),
                       [tables](const EmissionTable& e) { return e.tables == tables; });
}

void ExtendedScoring::evaluate(const GenotypeStore& store, const MarkerTables* const* tables,
                               const int* xs, const int* ys, int count, ExtendedLlr* llr) const {
  for (int at = 0; at < count; at += kBlock) {
    evaluateBlock(store, tables + at, xs + at, ys + at, std::min(kBlock, count - at), llr + at);
  }
}

// The pairs' chains go through each interval together (ChainBatch), each
// pair's emissions as calcExtendedLLR's: ibdWeights of the marker's D1 and
// D2, from the table of exp where the marker ratios come from a table.
void ExtendedScoring::evaluateBlock(const GenotypeStore& store, const MarkerTables* const* tables,
                                    const int* xs, const int* ys, int count, ExtendedLlr* llr) const {
  const EmissionTable* emissions[kBlock];
  for (int k = 0; k < count; ++k) {
    emissions[k] = &emissionsOf(tables[k]);
    llr[k].fill(0);
  }
  const IbdWeights noInformation = ibdWeights(0.0, 0.0);
  double w1[kBlock], w2[kBlock];
  std::vector<ChainBatch> chains;
  chains.reserve(kExtendedCount);
  for (int c = 0; c < kExtendedCount; ++c) chains.emplace_back(c, count);
  PairTally unused{};
  const std::vector<int>& chromStart = store.chromosomeStart();
  for (std::size_t chromosome = 0; chromosome + 1 < chromStart.size(); ++chromosome) {
    const int first = chromStart[chromosome], end = chromStart[chromosome + 1];
    if (end == first) continue;
    for (int g = first; g < end; ++g) {
      for (int k = 0; k < count; ++k) {
        std::size_t at = 0;
        IbdWeights e;
        switch (markerSource(store, *tables[k], xs[k], ys[k], g, at)) {
          case MarkerSource::kTable:
            e = emissions[k]->weights[static_cast<std::size_t>(tables[k]->entries(g) - emissions[k]->first) + at];
            break;
          case MarkerSource::kMissing:
            e = noInformation;
            break;
          case MarkerSource::kDecoded: {
            double D1, D2;
            markerExact(store, *tables[k], xs[k], ys[k], g, unused, D1, D2);
            e = ibdWeights(D1, D2);
            break;
          }
        }
        w1[k] = e.w[1];
        w2[k] = e.w[2];
      }
      for (int c = 0; c < kExtendedCount; ++c) {
        if (g == first) {
          chains[static_cast<std::size_t>(c)].start(w1, w2);
        } else {
          chains[static_cast<std::size_t>(c)].step(
              transitions_.at(c, static_cast<int>(chromosome), g - first), w1, w2);
        }
      }
    }
    for (int c = 0; c < kExtendedCount; ++c) {
      for (int k = 0; k < count; ++k) llr[k][c] += chains[static_cast<std::size_t>(c)].lnRatio(k);
    }
  }
}

}  // namespace pedtally
