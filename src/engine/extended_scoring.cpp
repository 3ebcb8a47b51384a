/*
 * Scores batches of pairs under the extended relationships: each marker's genotypes become
 * emission weights, one chain per relationship runs along each chromosome, and the log ratios add
 * up over chromosomes. The constructor prepares what the scoring methods later only read: the
 * exponentials of the marker tables, the small class tables made from them, and the pedigrees.
 * evaluate feeds both weights of a marker to the exact chains, while evaluateFast feeds only the
 * first to the eight-lane chains and also returns a bound. Both routes use emissionOf where they
 * have no class table to read.
 */
#include "engine/extended_scoring.h"

#include <algorithm>
#include <cmath>

#include "engine/exact_kernel.h"
#include "model/extended_relationships.h"

namespace pedtally {

ExtendedScoring::ExtendedScoring(const MarkerMap& map, const GenotypeStore& store,
                                 const std::vector<const MarkerTables*>& tables, bool fast,
                                 VectorPath path)
    : transitions_(map.recFrac), chains_(map.recFrac, path), fast_(fast), family_(store.family) {
  const int markers = store.nMarkersTotal();
  for (const MarkerTables* t : tables) {
    EmissionTable e{t, nullptr, {}, {}, {}};
    // The weights mirror the entries by pointer distance from e.first, so the tables of one set
    // must lie in one array, none before the first. Two tables of side 3 at offsets 0 and 9 give
    // ends of 9 and 18, hence 18 weights.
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
    // Must follow the loop above, because the class tables copy their values out of e.weights.
    addClassTables(store, e);
    emissions_.push_back(std::move(e));
  }

  std::vector<std::vector<PedigreeMember>> members(store.famId.size());
  member_.resize(store.indId.size());
  for (std::size_t x = 0; x < store.indId.size(); ++x) {
    auto& family = members[static_cast<std::size_t>(store.family[x])];
    // Taken before the push, so it is the position the individual gets in its family's list, which
    // relatePair is later given as its index in the pedigree.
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
  // Both indices are looked up in the pedigree of x's family, so y's index means something only if
  // y belongs to that family too. A relationship found outside the extended set is returned as
  // kOther.
  const int r = relatePair(pedigree, member_[ux], member_[uy]).relationship;
  return isExtended(r) ? r : kOther;
}

const ExtendedScoring::EmissionTable& ExtendedScoring::emissionsOf(const MarkerTables* tables) const {
  // Matched by address, not content: a copy of a set of tables would not be found.
  return *std::find_if(emissions_.begin(), emissions_.end(),
                       [tables](const EmissionTable& e) { return e.tables == tables; });
}

void ExtendedScoring::evaluate(const GenotypeStore& store, const MarkerTables* const* tables,
                               const int* xs, const int* ys, int count, ExtendedLlr* llr) const {
  // Blocks bound the fixed arrays of evaluateBlock: 70 pairs go through as 32, 32 and 6.
  for (int at = 0; at < count; at += kBlock) {
    evaluateBlock(store, tables + at, xs + at, ys + at, std::min(kBlock, count - at), llr + at);
  }
}

void ExtendedScoring::addClassTables(const GenotypeStore& store, EmissionTable& e) {
  const MarkerTables& t = *e.tables;
  const int markers = store.nMarkersTotal();
  e.classMarkers.resize(static_cast<std::size_t>(markers));
  for (int g = 0; g < markers; ++g) {
    EmissionTable::ClassMarker& m = e.classMarkers[static_cast<std::size_t>(g)];
    const MarkerCoding& k = store.coding(g);
    // An offset of -1 stands unless the marker passes the test below, and sends its pairs to
    // emissionOf.
    m = {-1, k.offset, 0, {}};
    const std::uint32_t side = t.hasTable(g) ? t.side(g) : 0;
    constexpr std::uint32_t kCodes = sizeof m.classOf;
    // classOf has 16 places. With the escape code at most 16 and no genotype using it, a stored
    // code is below 16 and indexes classOf directly. The classes, side typed ones and one for
    // missing, must fit that limit too.
    if (!t.hasTable(g) || k.width != 1 || store.hasEscapes(g) || k.escape > kCodes || side + 1 > kCodes) {
      continue;
    }
    // Typed codes by their slot, the missing ones a class of their own.
    const std::uint16_t* slots = t.slots(g);
    for (std::uint32_t code = 0; code < kCodes; ++code) {
      const bool typed = code < k.typedCodes && slots[code] != MarkerTables::kAbsent;
      m.classOf[code] = static_cast<std::uint8_t>(typed ? slots[code] : side);
    }
    m.classes = static_cast<std::uint8_t>(side + 1);
    m.at = static_cast<std::int32_t>(e.byClass.size());
    const IbdWeights* w = e.weights.data() + (t.entries(g) - e.first);
    const IbdWeights missing = ibdWeights(0.0, 0.0);
    // Rows are the first member's class, columns the second's. With side 3 there are 4 classes and
    // 16 values: classes 1 and 2 sit at 1 * 4 + 2 = 6, copied from weight 1 * 3 + 2 = 5, while row
    // 3 and column 3 hold the missing weight.
    for (std::uint32_t a = 0; a <= side; ++a) {
      for (std::uint32_t b = 0; b <= side; ++b) {
        e.byClass.push_back(a < side && b < side ? w[a * side + b].w[1] : missing.w[1]);
      }
    }
  }
}

IbdWeights ExtendedScoring::emissionOf(const GenotypeStore& store, const MarkerTables& tables,
                                       const EmissionTable& emissions, int x, int y, int g) {
  std::size_t at = 0;
  // markerSource also sets `at`, the entry's offset within the marker's own table, to which the
  // table's offset in the set is added.
  switch (markerSource(store, tables, x, y, g, at)) {
    case MarkerSource::kTable:
      return emissions.weights[static_cast<std::size_t>(tables.entries(g) - emissions.first) + at];
    case MarkerSource::kMissing:
      return ibdWeights(0.0, 0.0);
    case MarkerSource::kDecoded:
      break;
  }
  // markerExact also counts into a tally; only D1 and D2 are wanted here, so the counts are
  // dropped.
  PairTally unused{};
  double D1, D2;
  markerExact(store, tables, x, y, g, unused, D1, D2);
  return ibdWeights(D1, D2);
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
  double w1[kBlock], w2[kBlock];
  std::vector<ChainBatch> chains;
  chains.reserve(kExtendedCount);
  for (int c = 0; c < kExtendedCount; ++c) chains.emplace_back(c, count);
  const std::vector<int>& chromStart = store.chromosomeStart();
  for (std::size_t chromosome = 0; chromosome + 1 < chromStart.size(); ++chromosome) {
    const int first = chromStart[chromosome], end = chromStart[chromosome + 1];
    // Without this skip the closing loop would read ratios from chains that were not started on
    // this chromosome.
    if (end == first) continue;
    for (int g = first; g < end; ++g) {
      for (int k = 0; k < count; ++k) {
        const IbdWeights e = emissionOf(store, *tables[k], *emissions[k], xs[k], ys[k], g);
        w1[k] = e.w[1];
        w2[k] = e.w[2];
      }
      for (int c = 0; c < kExtendedCount; ++c) {
        // The first marker has no interval before it, so it starts the chains afresh; step
        // therefore sees g - first of at least 1.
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

// Eight pairs at a time (the last lanes of a short group repeat its last
// pair), their emissions gathered a run of markers at a time: from the
// class tables where the marker has one, else as evaluate takes them.
void ExtendedScoring::evaluateFast(const GenotypeStore& store, const MarkerTables* const* tables,
                                   const int* xs, const int* ys, int count, ExtendedLlr* llr,
                                   double* bound) const {
  constexpr int kLanes = ExtendedFastChains::kLanes;
  constexpr int kRun = 64;
  alignas(64) double e[kRun][kLanes];
  ExtendedFastChains::Lanes lanes;
  const std::vector<int>& chromStart = store.chromosomeStart();
  for (int at = 0; at < count; at += kLanes) {
    const int n = std::min(kLanes, count - at);
    const EmissionTable* emissions[kLanes];
    const std::uint8_t *cx[kLanes], *cy[kLanes];
    int lane[kLanes];
    for (int k = 0; k < kLanes; ++k) {
      // With count 11 and at 8, n is 3 and the lanes take pairs 8, 9, 10, 10, 10, 10, 10, 10. The
      // full width is filled, and only the first n results are written out.
      lane[k] = at + std::min(k, n - 1);
      emissions[k] = &emissionsOf(tables[lane[k]]);
      cx[k] = store.codesOf(xs[lane[k]]);
      cy[k] = store.codesOf(ys[lane[k]]);
    }
    bool shared = true;  // one first member and one set of tables
    // Equal code pointers mean the same first individual. Repeated lanes do not break the
    // condition, so a short group can still qualify.
    for (int k = 1; k < kLanes; ++k) shared = shared && cx[k] == cx[0] && emissions[k] == emissions[0];
    lanes.clear();
    for (std::size_t chromosome = 0; chromosome + 1 < chromStart.size(); ++chromosome) {
      const int first = chromStart[chromosome], end = chromStart[chromosome + 1];
      if (end == first) continue;
      // Lanes carry the chains from run to run, so runs must go in map order. A chromosome of 150
      // markers is passed as 64, 64 and 22 with starts 0, 64 and 128, and the start of 0 tells run
      // to begin the chains.
      for (int g0 = first; g0 < end; g0 += kRun) {
        const int markers = std::min(kRun, end - g0);
        if (shared) {
          // The first member's row of each marker's class table once for
          // all lanes.
          const EmissionTable& em = *emissions[0];
          const EmissionTable::ClassMarker* m = em.classMarkers.data() + g0;
          for (int j = 0; j < markers; ++j, ++m) {
            if (m->at < 0) {
              for (int k = 0; k < kLanes; ++k) {
                e[j][k] = emissionOf(store, *em.tables, em, xs[lane[k]], ys[lane[k]], g0 + j).w[1];
              }
              continue;
            }
            // With the row fixed, each lane needs just one lookup, by its second member's class.
            const double* row = em.byClass.data() + m->at + std::size_t{m->classOf[cx[0][m->offset]]} * m->classes;
            for (int k = 0; k < kLanes; ++k) e[j][k] = row[m->classOf[cy[k][m->offset]]];
          }
        } else {
          // Lanes may differ in first member or tables here, so each walks the run by itself and
          // works out its full index, row and column, at each marker.
          for (int k = 0; k < kLanes; ++k) {
            const EmissionTable& em = *emissions[k];
            const EmissionTable::ClassMarker* m = em.classMarkers.data() + g0;
            for (int j = 0; j < markers; ++j, ++m) {
              e[j][k] = m->at >= 0
                            ? em.byClass[static_cast<std::size_t>(m->at) +
                                         std::size_t{m->classOf[cx[k][m->offset]]} * m->classes +
                                         m->classOf[cy[k][m->offset]]]
                            : emissionOf(store, *em.tables, em, xs[lane[k]], ys[lane[k]], g0 + j).w[1];
            }
          }
        }
        chains_.run(static_cast<int>(chromosome), g0 - first, markers, e, lanes);
      }
      // Has to come before the next chromosome's first run, which starts the chains over.
      chains_.close(static_cast<int>(chromosome), lanes);
    }
    for (int k = 0; k < n; ++k) chains_.result(lanes, k, llr[at + k], bound[at + k]);
  }
}

}  // namespace pedtally
