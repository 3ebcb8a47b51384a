// Runs body(begin, end) over [0, n) cut into contiguous ranges, one per
// thread, and waits for all of them.
#pragma once

#include <algorithm>
#include <thread>
#include <vector>

namespace pedtally {

template <class Body>
void parallelFor(std::size_t n, int threads, Body&& body) {
  const std::size_t parts = std::min<std::size_t>(n, static_cast<std::size_t>(std::max(1, threads)));
  if (parts <= 1) {
    if (n) body(std::size_t{0}, n);
    return;
  }
  std::vector<std::thread> pool;
  for (std::size_t p = 0; p < parts; ++p) {
    pool.emplace_back([&, p] { body(n * p / parts, n * (p + 1) / parts); });
  }
  for (std::thread& t : pool) t.join();
}

}  // namespace pedtally
