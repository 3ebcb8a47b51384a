// What a run that scores the extended relationships (--relationships
// extended) needs beside the five: the chains' transition weights over the
// map, computed once; each family's pedigree, built once, for the putative
// relationships the pair's own parents do not give; the chains' emissions
// tabulated per marker and genotype pair as the marker tables hold the
// ratios; and the chains of a batch of pairs run side by side, exactly
// (evaluate) or by their structure within a bound (evaluateFast,
// extended_fast.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/extended_fast.h"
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
  // Read only from then on: safe for several threads. `fast`: the run's
  // pairs take the fast chains (evaluateFast) on `path`, else the exact ones.
  ExtendedScoring(const MarkerMap& map, const GenotypeStore& store,
                  const std::vector<const MarkerTables*>& tables, bool fast = true,
                  VectorPath path = widestVectorPath());
  bool fast() const { return fast_; }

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
  // The same pairs through the fast chains: ratios within bound[k] (natural
  // log) of evaluate's in every entry, or not-a-number where the fast
  // chains gave the pair up.
  void evaluateFast(const GenotypeStore& store, const MarkerTables* const* tables, const int* xs,
                    const int* ys, int count, ExtendedLlr* llr, double* bound) const;

 private:
  // exp(d1) and exp(d2) of each entry of one set of tables, at the
  // entries' own offsets from the first marker's.
  struct EmissionTable {
    const MarkerTables* tables;
    const PairEntry* first;  // the tables' first entry
    std::vector<IbdWeights> weights;
    // For the fast chains, per marker: where its exp(D1) by the classes of
    // the two genotypes start in byClass (-1: the marker takes the exact
    // route, markerSource), and the class of each one-byte code.
    struct ClassMarker {
      std::int32_t at;
      std::uint32_t offset;  // of the code within an individual's codes
      std::uint8_t classes;
      std::uint8_t classOf[16];
    };
    std::vector<ClassMarker> classMarkers;
    std::vector<double> byClass;
  };
  const EmissionTable& emissionsOf(const MarkerTables* tables) const;
  // The emissions of pair x, y at marker g as calcExtendedLLR takes them.
  static IbdWeights emissionOf(const GenotypeStore& store, const MarkerTables& tables,
                               const EmissionTable& emissions, int x, int y, int g);
  // A class table for each marker that one-byte codes of few alleles and
  // no escapes allow.
  static void addClassTables(const GenotypeStore& store, EmissionTable& e);
  // One block of at most kBlock pairs.
  void evaluateBlock(const GenotypeStore& store, const MarkerTables* const* tables, const int* xs,
                     const int* ys, int count, ExtendedLlr* llr) const;

  static constexpr int kBlock = 32;

  ExtendedTransitions transitions_;
  ExtendedFastChains chains_;
  bool fast_;
  std::vector<EmissionTable> emissions_;
  std::vector<Pedigree> pedigrees_;  // per family of the store
  // Per individual of the store, its family and its index in the family's
  // pedigree.
  std::vector<int> family_, member_;
};

}  // namespace pedtally
