#include "engine/extended_scoring.h"

#include "engine/exact_kernel.h"
#include "model/extended_relationships.h"

namespace pedtally {

ExtendedScoring::ExtendedScoring(const MarkerMap& map, const GenotypeStore& store)
    : transitions_(map.recFrac), family_(store.family) {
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

void ExtendedScoring::evaluate(const GenotypeStore& store, const MarkerTables& tables, int x, int y,
                               ExtendedLlr& llr) const {
  llr.fill(0);
  PairTally unused{};
  const std::vector<int>& chromStart = store.chromosomeStart();
  for (std::size_t c = 0; c + 1 < chromStart.size(); ++c) {
    ChainForward chains[kExtendedCount];
    const int first = chromStart[c];
    for (int g = first; g < chromStart[c + 1]; ++g) {
      double D1, D2;
      markerRatios(store, tables, x, y, g, unused, D1, D2);
      const IbdWeights e = ibdWeights(D1, D2);
      for (int k = 0; k < kExtendedCount; ++k) {
        if (g == first) {
          chains[k].start(chainShape(k), e);
        } else {
          chains[k].step(chainShape(k), transitions_.at(k, static_cast<int>(c), g - first), e);
        }
      }
    }
    if (chromStart[c + 1] == first) continue;
    for (int k = 0; k < kExtendedCount; ++k) llr[k] += chains[k].lnRatio();
  }
}

}  // namespace pedtally
