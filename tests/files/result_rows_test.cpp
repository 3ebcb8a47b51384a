// The "%.2lf" formatter of the result rows against printf itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "files/result_rows.h"

namespace {

void expectSameAsPrintf(double v) {
  char mine[64], theirs[400];
  const int n = pedtally::formatFixed2(v, mine);
  if (n == 0) {
    EXPECT_GE(std::fabs(v), 1e15) << v;
    return;
  }
  std::snprintf(theirs, sizeof theirs, "%.2lf", v);
  ASSERT_STREQ(mine, theirs) << "value " << v;
  ASSERT_EQ(n, static_cast<int>(std::strlen(theirs)));
}

TEST(FixedTwoDecimals, MatchesPrintfOnTiesAndTheirNeighbours) {
  // Exact ties of the third decimal (multiples of 1/8 ending in 5), and the
  // doubles on either side of every hundredth's midpoint.
  std::vector<double> values = {0.0, -0.0, 0.005, -0.005, 0.125, 0.375, 0.625, 0.875,
                                1.125, -2.375, 1e-300, -1e-300, 5e-324, 999999999999999.0};
  for (int k = -20000; k <= 20000; ++k) {
    const double mid = (k + 0.5) / 100;
    values.push_back(mid);
    values.push_back(std::nextafter(mid, 1e300));
    values.push_back(std::nextafter(mid, -1e300));
    values.push_back(k / 8.0);
  }
  for (double v : values) expectSameAsPrintf(v);
}

TEST(FixedTwoDecimals, MatchesPrintfOnRandomValues) {
  std::mt19937_64 rng(5);
  for (int k = 0; k < 200000; ++k) {
    const std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    expectSameAsPrintf(v);
    // Values of the size LOD differences have.
    expectSameAsPrintf(std::ldexp(static_cast<double>(bits >> 11), -53) * 400 - 200);
  }
}

}  // namespace
