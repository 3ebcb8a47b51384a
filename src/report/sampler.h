// Choice of the pairs drawn in the scatter plot.
//
// Every flagged pair and every pair not inferred unrelated is kept, however
// many there are. The others share what is left of the limit and are drawn
// uniformly at random, the same for the same seed: each gets a random key
// and the smallest keys win (a bottom-k reservoir, so at most `limit` of
// them are held while the file streams past).
#pragma once

#include <cstddef>
#include <cstdint>
#include <queue>
#include <vector>

#include "result_file.h"

namespace pedtally::report {

// splitmix64: small, fast and the same on every platform.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();

 private:
  std::uint64_t state_;
};

class PointSampler {
 public:
  PointSampler(std::size_t limit, std::uint64_t seed) : limit_(limit), rng_(seed) {}

  void offer(const PairRow& row);

  // The chosen rows, in file order.
  std::vector<PairRow> take() &&;

  std::size_t offered() const { return offered_; }
  // Rows kept whatever the limit.
  std::size_t kept() const { return kept_.size(); }

  static bool mustKeep(const PairRow& row) { return row.flagged || row.inferred != kUnrelated; }

 private:
  struct Keyed {
    std::uint64_t key;
    PairRow row;
    bool operator<(const Keyed& o) const { return key < o.key; }
  };

  std::size_t limit_;
  SplitMix64 rng_;
  std::size_t offered_ = 0;
  std::vector<PairRow> kept_;
  std::priority_queue<Keyed> rest_;  // largest key on top
};

}  // namespace pedtally::report
