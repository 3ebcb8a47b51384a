// The benchmarks' timer: the best wall time of three runs.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

inline double bestSeconds(const std::function<void()>& run) {
  double best = 1e300;
  for (int k = 0; k < 3; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
    if (dt.count() < best) best = dt.count();
  }
  return best;
}

// The best wall time of each of `runs` over `rounds` rounds that take them in
// turn, so that a slow phase of the machine hits them all alike.
inline std::vector<double> bestSecondsTakingTurns(const std::vector<std::function<void()>>& runs,
                                                  int rounds = 3) {
  std::vector<double> best(runs.size(), 1e300);
  for (int k = 0; k < rounds; ++k) {
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      runs[r]();
      const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
      if (dt.count() < best[r]) best[r] = dt.count();
    }
  }
  return best;
}
