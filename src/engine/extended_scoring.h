// What a run that scores the extended relationships (--relationships
// extended) needs beside the five: the chains' transition weights over the
// map, computed once; each family's pedigree, built once, for the putative
// relationships the pair's own parents do not give; the chains' emissions
// tabulated per marker and genotype pair as the marker tables hold the
// ratios; and the chains of a batch of pairs run side by side.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/genotype_store.h"
#include "engine/marker_tables.h"
#include "model/extended_chains.h"
#include "model/loaded_data.h"
#include "model/pedigree_relations.h"

namespace pedtally {

class ExtendedScoring {
 public:
  // `map` is the store's; `tables` every set of marker tables a pair may be
  // scored with (the pooled ones, each cluster's), which must outlive this.
  // Read only from then on: safe for several threads.
  ExtendedScoring(const MarkerMap& map, const GenotypeStore& store,
                  const std::vector<const MarkerTables*>& tables);

  // The putative relationship of individuals x and y of the store, given
  // the one their own parents give (putativeRelationship): that one where
  // it is one of the five; else the extended relationship the family's
  // pedigree gives them, or "other".
  int putative(int x, int y, int fromParents) const;

  // The ratios of pairs xs[k], ys[k], scored with *tables[k] (one of the
  // sets given to the constructor), into llr[k]: for each pair, those
  // calcExtendedLLR computes, bit for bit, from the marker ratios
  // evaluatePairExact takes.
  void evaluate(const GenotypeStore& store, const MarkerTables* const* tables, const int* xs,
                const int* ys, int count, ExtendedLlr* llr) const;

 private:
  // exp(d1) and exp(d2) of each entry of one set of tables, at the
  // entries' own offsets from the first marker's.
  struct EmissionTable {
    const MarkerTables* tables;
    const PairEntry* first;  // the tables' first entry
    std::vector<IbdWeights> weights;
  };
  const EmissionTable& emissionsOf(const MarkerTables* tables) const;
  // One block of at most kBlock pairs.
  void evaluateBlock(const GenotypeStore& store, const MarkerTables* const* tables, const int* xs,
                     const int* ys, int count, ExtendedLlr* llr) const;

  static constexpr int kBlock = 32;

  ExtendedTransitions transitions_;
  std::vector<EmissionTable> emissions_;
  std::vector<Pedigree> pedigrees_;  // per family of the store
  // Per individual of the store, its family and its index in the family's
  // pedigree.
  std::vector<int> family_, member_;
};

}  // namespace pedtally
