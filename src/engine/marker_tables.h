// Per-marker tables for the pair engine, built once after loading.
//
// For a marker with few alleles, every ordered pair of typed genotypes gets
// its IBS class and the two log-ratios D1 = lnP1 − lnP0 and D2 = lnP2 − lnP0
// that the likelihood chains use, computed by calcPrX itself so that they are
// the same to the last bit as the pair-by-pair computation. The tables are
// indexed by ordered genotype codes (genotype_store.h): calcPrX multiplies the
// same frequencies in a different order when the alleles of a genotype are
// swapped, which can change the last bit.
//
// A table covers the typed genotypes that occur at the marker in the data,
// k of them, in k² entries indexed through the marker's slots (code to
// position among them). A SNP has at most 4, a microsatellite of n alleles
// usually about n(n + 1)/2 rather than the n² possible. Up to kMaxSide
// genotypes (16,384 entries, about 280 KB) the table stays within the
// second-level cache of one core while a block of pairs sweeps the marker;
// beyond that, or once all tables together would pass kTableBudget, a marker
// is computed on the fly from its decoded genotypes instead.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/genotype_store.h"
#include "files/input_files.h"

namespace pedtally {

struct PairEntry {
  double d1, d2;
};

class MarkerTables {
 public:
  static constexpr std::uint32_t kMaxSide = 128;
  static constexpr std::size_t kTableBudget = std::size_t{1} << 30;
  static constexpr std::uint16_t kAbsent = 0xffff;

  // Builds the tables on `threads` threads.
  void build(const MarkerMap& map, const GenotypeStore& store, double doubledErrorRate,
             int threads = 1);
  // The entries again for another map of the same markers (other
  // frequencies) on tables built for the same store: which genotypes
  // occur, and so the tables' layout, do not depend on the frequencies.
  void refill(const MarkerMap& map, const GenotypeStore& store, double doubledErrorRate,
              int threads = 1);

  bool hasTable(int marker) const { return entryStart_[static_cast<std::size_t>(marker)] >= 0; }
  // Genotypes a marker's table covers, and the slot of each typed code
  // (kAbsent for codes that do not occur).
  std::uint32_t side(int marker) const { return side_[static_cast<std::size_t>(marker)]; }
  const std::uint16_t* slots(int marker) const {
    return slots_.data() + slotStart_[static_cast<std::size_t>(marker)];
  }
  // Index of a pair of typed codes in the marker's table.
  std::size_t at(int marker, std::uint32_t codeX, std::uint32_t codeY) const {
    const std::uint16_t* s = slots(marker);
    return std::size_t{s[codeX]} * side(marker) + s[codeY];
  }
  // Entries of a marker's table, [slotX · side + slotY].
  const PairEntry* entries(int marker) const {
    return entries_.data() + entryStart_[static_cast<std::size_t>(marker)];
  }
  const std::uint8_t* ibs(int marker) const {
    return ibs_.data() + entryStart_[static_cast<std::size_t>(marker)];
  }
  // Weights of the interval that ends at a marker (not a chromosome's first).
  double stay(int marker) const { return stay_[static_cast<std::size_t>(marker)]; }
  double flip(int marker) const { return flip_[static_cast<std::size_t>(marker)]; }
  std::span<const double> freq(int marker) const { return freq_[static_cast<std::size_t>(marker)]; }
  double doubledErrorRate() const { return doubledErrorRate_; }

 private:
  double doubledErrorRate_ = 0;
  std::vector<long long> entryStart_;  // -1: no table
  std::vector<std::size_t> slotStart_;
  std::vector<std::uint16_t> slots_;
  std::vector<std::uint32_t> side_;
  std::vector<PairEntry> entries_;
  std::vector<std::uint8_t> ibs_;
  std::vector<double> stay_, flip_;
  std::vector<std::span<const double>> freq_;
};

}  // namespace pedtally
