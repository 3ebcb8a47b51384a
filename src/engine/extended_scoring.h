// What a run that scores the extended relationships (--relationships
// extended) needs beside the five: the chains' transition weights over the
// map, computed once; each family's pedigree, built once, for the putative
// relationships the pair's own parents do not give; and a pair's chains on
// the store's genotypes.
#pragma once

#include <vector>

#include "engine/genotype_store.h"
#include "engine/marker_tables.h"
#include "model/extended_chains.h"
#include "model/loaded_data.h"
#include "model/pedigree_relations.h"

namespace pedtally {

class ExtendedScoring {
 public:
  // `map` is the store's. Read only from then on: safe for several threads.
  ExtendedScoring(const MarkerMap& map, const GenotypeStore& store);

  // The putative relationship of individuals x and y of the store, given
  // the one their own parents give (putativeRelationship): that one where
  // it is one of the five; else the extended relationship the family's
  // pedigree gives them, or "other".
  int putative(int x, int y, int fromParents) const;

  // The pair's ratios as calcExtendedLLR computes them, bit for bit, with
  // the marker ratios of evaluatePairExact from `tables` (the store's, or
  // its cluster's).
  void evaluate(const GenotypeStore& store, const MarkerTables& tables, int x, int y,
                ExtendedLlr& llr) const;

 private:
  ExtendedTransitions transitions_;
  std::vector<Pedigree> pedigrees_;  // per family of the store
  // Per individual of the store, its family and its index in the family's
  // pedigree.
  std::vector<int> family_, member_;
};

}  // namespace pedtally
