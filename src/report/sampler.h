// Choice of the pairs drawn in the scatter plot.
//
// At most `limit` pairs are drawn, however many the file has. The pairs fall
// into classes by putative relationship, inferred relationship and flag; the
// limit is shared out among the classes by water-filling (each class gets an
// equal share, and what a small class leaves over goes to the larger ones),
// so a rare class (MZ twins, parent/offspring across families, flagged pairs
// of recorded relatives) is drawn whole where it fits and no class of
// hundreds of thousands crowds the others out. Within a class the pairs are
// drawn uniformly at random, the same for the same seed: each gets a random
// key and the smallest keys win (a bottom-k reservoir per class).
//
// Memory: the water level (the most any class is given) can only fall as
// more rows arrive, so no class ever needs more rows than today's level;
// the reservoirs are trimmed to it every few thousand rows and together hold
// little more than the limit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "report/result_file.h"

namespace pedtally::report {

// splitmix64: small, fast and the same on every platform.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();

 private:
  std::uint64_t state_;
};

// A putative relationship's slot in the classes and tallies: its LOD
// column's position, and "other" after the most there can be, so that the
// classes of a file of five keep their order among themselves.
constexpr int kPutativeSlots = kMaxLodColumns + 1;
constexpr int putativeSlot(int code) { return code == kOther ? kMaxLodColumns : scoredPosition(code); }
constexpr int slotCode(int slot) { return slot == kMaxLodColumns ? kOther : scoredCode(slot); }

// Classes of pairs: putative (with "other") x inferred x flagged.
constexpr int kClasses = kPutativeSlots * kMaxLodColumns * 2;
inline int classOf(const PairRow& r) {
  return (putativeSlot(r.putative) * kMaxLodColumns + scoredPosition(r.inferred)) * 2 + (r.flagged ? 1 : 0);
}

struct ClassCount {
  std::int64_t pairs = 0;  // offered
  std::int64_t drawn = 0;
};

class PointSampler {
 public:
  PointSampler(std::size_t limit, std::uint64_t seed);

  void offer(const PairRow& row);

  // The chosen rows, in file order; fills drawn() per class.
  std::vector<PairRow> take() &&;

  std::int64_t offered() const { return offered_; }
  const std::array<ClassCount, kClasses>& classes() const { return counts_; }
  // Rows held now, for the memory bound.
  std::size_t held() const;

 private:
  struct Keyed {
    std::uint64_t key;
    PairRow row;
    bool operator<(const Keyed& o) const { return key < o.key; }
  };
  // A max-heap on the key: the row to drop first on top.
  using Reservoir = std::vector<Keyed>;

  void trim(int c, std::size_t cap);
  // Recomputes the level from the rows offered so far and trims to it.
  void lowerCap();

  std::size_t limit_;
  std::size_t cap_;  // the most rows any class can still end up with
  SplitMix64 rng_;
  std::int64_t offered_ = 0;
  std::array<Reservoir, kClasses> held_;
  std::array<ClassCount, kClasses> counts_{};
};

// Water-filling: how many of each class to draw, given how many each has,
// so that the total is at most `limit` and no class gets less than another
// unless it has no more.
std::array<std::size_t, kClasses> shareOut(const std::array<std::size_t, kClasses>& available,
                                           std::size_t limit);

}  // namespace pedtally::report
