/*
 * Keeps a bounded random choice of rows per class while the rows stream past. offer() gives each
 * row a random key and holds it if the key is among the smallest of its class; every 4096 rows
 * lowerCap() works out anew how many a class can still need and trims the heaps. take() shares the
 * limit out a last time, over the rows held, and empties the sampler. The choice depends on the
 * seed and on the order of the rows, since each row uses up one random number whether it is kept
 * or not.
 */
#include "report/sampler.h"

#include <algorithm>
#include <numeric>

namespace pedtally::report {

std::uint64_t SplitMix64::next() {
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

PointSampler::PointSampler(std::size_t limit, std::uint64_t seed)
    : limit_(limit), cap_(limit), rng_(seed) {}

std::size_t PointSampler::held() const {
  std::size_t n = 0;
  for (const Reservoir& r : held_) n += r.size();
  return n;
}

void PointSampler::trim(int c, std::size_t cap) {
  Reservoir& r = held_[c];
  if (r.size() <= cap) return;
  // The top of the heap is the largest key, so the `cap` smallest keys remain, and they remain a
  // heap.
  while (r.size() > cap) {
    std::pop_heap(r.begin(), r.end());
    r.pop_back();
  }
  // Drop the spare capacity too, or the bound is on rows but not on memory.
  if (r.capacity() > 2 * cap + 16) r.shrink_to_fit();
}

void PointSampler::lowerCap() {
  std::array<std::size_t, kClasses> offered;
  // Counts the rows offered, not those held: the reservoirs are already cut and would make large
  // classes look small.
  for (int c = 0; c < kClasses; ++c) offered[c] = static_cast<std::size_t>(counts_[c].pairs);
  std::array<std::size_t, kClasses> quota = shareOut(offered, limit_);
  std::size_t level = 0;
  bool cut = false;
  for (int c = 0; c < kClasses; ++c) {
    // Only cut classes set the level. With a limit of 10 and classes of 2, 20 and 30 rows the
    // quotas are 2, 4 and 4, so the level is 4 and the cap becomes 6.
    if (quota[c] < offered[c]) {
      cut = true;
      level = std::max(level, quota[c]);
    }
  }
  // While every class still fits whole, the cap must stay as it is.
  if (!cut) return;
  // Two more than the level: the whole shares' rounding moves a class's
  // quota by one either way as the counts grow.
  cap_ = std::min(cap_, level + 2);
  for (int c = 0; c < kClasses; ++c) trim(c, cap_);
}

void PointSampler::offer(const PairRow& row) {
  ++offered_;
  int c = classOf(row);
  ++counts_[c].pairs;
  std::uint64_t key = rng_.next();
  Reservoir& r = held_[c];
  if (r.size() < cap_) {
    r.push_back({key, row});
    std::push_heap(r.begin(), r.end());
  } else if (!r.empty() && key < r.front().key) {
    // pop_heap moves the largest key to the back, where the new row overwrites it before the heap
    // is restored.
    std::pop_heap(r.begin(), r.end());
    r.back() = {key, row};
    std::push_heap(r.begin(), r.end());
  }
  if ((offered_ & 0xfff) == 0) lowerCap();
}

std::array<std::size_t, kClasses> shareOut(const std::array<std::size_t, kClasses>& available,
                                           std::size_t limit) {
  std::array<int, kClasses> order;
  std::iota(order.begin(), order.end(), 0);
  // Smallest first, so that what a small class does not use is still in `left` when the larger
  // ones get their shares.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return available[a] < available[b]; });
  std::array<std::size_t, kClasses> take{};
  std::size_t left = limit;
  std::size_t classes = std::count_if(available.begin(), available.end(), [](std::size_t n) { return n > 0; });
  for (int c : order) {
    if (available[c] == 0) continue;
    // The divisor counts the classes not yet served. With a limit of 10 and 2, 20 and 30 rows the
    // shares are 10/3 = 3, of which 2 are taken, then 8/2 = 4 and 4/1 = 4. Empty classes are
    // neither counted nor served, so the divisor does not reach 0.
    std::size_t share = left / classes--;
    take[c] = std::min(available[c], share);
    left -= take[c];
  }
  // Whole shares can leave a remainder below the number of classes; the
  // largest classes, which were cut, take it one each.
  for (auto it = order.rbegin(); it != order.rend() && left > 0; ++it) {
    if (take[*it] < available[*it]) {
      ++take[*it];
      --left;
    }
  }
  return take;
}

std::vector<PairRow> PointSampler::take() && {
  std::array<std::size_t, kClasses> available;
  for (int c = 0; c < kClasses; ++c) available[c] = held_[c].size();
  std::array<std::size_t, kClasses> quota = shareOut(available, limit_);
  std::vector<PairRow> out;
  for (int c = 0; c < kClasses; ++c) {
    // Dropping the largest keys leaves a smaller draw that is as random as the larger one. The
    // drawn count is only right after this.
    trim(c, quota[c]);
    counts_[c].drawn = static_cast<std::int64_t>(held_[c].size());
    for (Keyed& k : held_[c]) out.push_back(k.row);
    Reservoir().swap(held_[c]);
  }
  std::sort(out.begin(), out.end(), [](const PairRow& a, const PairRow& b) { return a.line < b.line; });
  return out;
}

}  // namespace pedtally::report
