// The screen of the all-pairs walk: a cheap kinship estimate for every pair
// of different families, so that only the pairs that could be related go
// through the full evaluation when the result keeps only the flagged or the
// related rows (--keep flagged or related).
//
// A pair of different families is putatively unrelated, so its row is kept
// only where some relationship scores at least 0 LOD against unrelated
// (related), or more than 2 (flagged). The screen estimates the pair's
// kinship coefficient from its two-allele markers with the KING-robust
// estimator,
//
//   phi = (N_het,het - 2 N_opposite homozygotes) / (N_het of one + N_het of the other),
//
// counted over the markers typed in both (Manichaikul et al. 2010): 1/2 for
// MZ twins, 1/4 for parent/offspring and full sibs, 1/8 half sibs, 1/16
// first cousins, 0 unrelated; each count is a few bit operations and a
// popcount per 64 markers. A pair is evaluated when its
// estimate reaches the threshold, or when it has too few markers typed in
// both for the estimate to mean much (kMinScreenMarkers), or no heterozygote.
// The default threshold, kDefaultScreenKinship, is 1/64, the kinship of
// fifth-degree relatives, a quarter of the first cousins' (see docs/screen.md
// for the margins measured on cohorts with hidden relatives: every row
// written had an estimate of at least 0.039 where pairs had 5,000 markers).
//
// Markers with more alleles take no part in the estimate (they would need
// allele planes of their own); they are part of the full evaluation of the
// pairs that pass.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/genotype_store.h"

namespace pedtally {

inline constexpr double kDefaultScreenKinship = 0.015625;  // 1/64
inline constexpr int kMinScreenMarkers = 5000;

struct ScreenCounts {
  int both = 0;       // two-allele markers typed in both
  int ibs0 = 0;       // opposite homozygotes
  int hethet = 0;     // both heterozygous
  int hetFirst = 0;   // the first heterozygous, the second typed
  int hetSecond = 0;  // the second heterozygous, the first typed
};

class KinshipScreen {
 public:
  // Bit planes of the two-allele markers of the individuals `people` (store
  // indexes), in that order, on `threads` threads.
  void build(const GenotypeStore& store, const std::vector<int>& people, int threads);

  int markers() const { return markers_; }
  // Whether build has been called.
  bool built() const { return !slot_.empty(); }
  // The counts of people a and b (indexes into `people`).
  ScreenCounts count(int a, int b) const;
  // The counts of the store's individuals x and y, both among `people`.
  ScreenCounts countOf(int x, int y) const {
    return count(slot_[static_cast<std::size_t>(x)], slot_[static_cast<std::size_t>(y)]);
  }
  // The counts of `a` with each of b0 .. b1 - 1 into out[0 ..], by the
  // fastest path the processor has.
  void countRange(int a, int b0, int b1, ScreenCounts* out) const;

  // The paths, for the tests: plain bit counts, the popcnt instruction, and
  // AVX-512 counts of eight words at once.
  enum class Path { kPortable, kPopcnt, kAvx512 };
  static bool available(Path path);
  void countRange(int a, int b0, int b1, ScreenCounts* out, Path path) const;

  // The estimate; NaN where no heterozygote was counted.
  static double kinship(const ScreenCounts& c);
  // KING-robust's estimate between families, the one the table formats
  // print (and plink2 --make-king-table): with n1 = hetFirst and n2 =
  // hetSecond, m the smaller,
  //   phi = (N_het,het - 2 N_opposite homozygotes) / (2 m) + 1/2 - (n1 + n2) / (4 m),
  // scaled by the less heterozygous of the two, which keeps it near 0 for
  // unrelated pairs whose heterozygosities differ; NaN where m is 0.
  static double kinshipBetweenFamilies(const ScreenCounts& c);
  // Whether the full evaluation must see the pair.
  static bool passes(const ScreenCounts& c, double threshold);

 private:
  int markers_ = 0;
  std::size_t words_ = 0;  // 64-bit words per plane
  // Per person, four planes of words_ words each: homozygous for the first
  // allele, heterozygous, homozygous for the second, typed.
  std::vector<std::uint64_t> planes_;
  std::vector<int> slot_;  // per individual of the store, its index in `people`; -1 if not there
};

}  // namespace pedtally
