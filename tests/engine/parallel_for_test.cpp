// parallelFor: every range runs once, and a range's failure reaches the
// caller after every thread has ended, instead of ending the process.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "engine/parallel_for.h"

TEST(ParallelFor, FailureReachesTheCallerAfterEveryRange) {
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    std::vector<std::atomic<int>> seen(100);
    auto body = [&](std::size_t begin, std::size_t end) {
      for (std::size_t k = begin; k < end; ++k) ++seen[k];
      if (begin <= 50 && 50 < end) throw std::runtime_error("range with 50");
    };
    EXPECT_THROW(pedtally::parallelFor(seen.size(), threads, body), std::runtime_error);
    for (const auto& s : seen) EXPECT_EQ(s.load(), 1);
  }
}
