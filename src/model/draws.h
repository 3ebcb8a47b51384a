// A small random source whose sequence is the same on every platform and
// standard library (splitmix64), for what the model draws and what a run
// samples: the same seed gives the same lines everywhere.
#pragma once

#include <cstdint>
#include <vector>

namespace pedtally {

class Draws {
 public:
  explicit Draws(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // In [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  bool coin() { return (next() >> 63) != 0; }
  // In [0, n), n > 0.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  // An allele 1..k by the frequencies (the last takes what they leave).
  int allele(const std::vector<double>& freq) {
    double u = uniform();
    const int k = static_cast<int>(freq.size());
    for (int a = 0; a + 1 < k; ++a) {
      if (u < freq[static_cast<std::size_t>(a)]) return a + 1;
      u -= freq[static_cast<std::size_t>(a)];
    }
    return k;
  }

 private:
  std::uint64_t state_;
};

}  // namespace pedtally
