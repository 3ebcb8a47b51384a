#include "sampler.h"

#include <algorithm>

namespace pedtally::report {

std::uint64_t SplitMix64::next() {
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

void PointSampler::offer(const PairRow& row) {
  ++offered_;
  if (mustKeep(row)) {
    kept_.push_back(row);
    return;
  }
  std::uint64_t key = rng_.next();
  // The rest can never have more room than the whole limit.
  if (rest_.size() < limit_) {
    rest_.push({key, row});
  } else if (limit_ > 0 && key < rest_.top().key) {
    rest_.pop();
    rest_.push({key, row});
  }
}

std::vector<PairRow> PointSampler::take() && {
  std::size_t room = limit_ > kept_.size() ? limit_ - kept_.size() : 0;
  while (rest_.size() > room) rest_.pop();  // drops the largest keys
  std::vector<PairRow> out = std::move(kept_);
  out.reserve(out.size() + rest_.size());
  for (; !rest_.empty(); rest_.pop()) out.push_back(rest_.top().row);
  std::sort(out.begin(), out.end(),
            [](const PairRow& a, const PairRow& b) { return a.line < b.line; });
  return out;
}

}  // namespace pedtally::report
