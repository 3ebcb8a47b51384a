// The fixed-point formatter of the result rows ("%.2lf" for the LODs, six
// decimals for the tables' kinship and rates) against printf itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "files/result_rows.h"

namespace {

void expectSameAsPrintf(double v, int decimals = 2) {
  char mine[64], theirs[400];
  const int n = decimals == 2 ? pedtally::formatFixed2(v, mine) : pedtally::formatFixed(v, decimals, mine);
  if (n == 0) {
    EXPECT_TRUE(std::fabs(v) >= 1e15 || std::fabs(v) * std::pow(10.0, decimals) >= 1e18) << v;
    return;
  }
  std::snprintf(theirs, sizeof theirs, "%.*f", decimals, v);
  ASSERT_STREQ(mine, theirs) << "value " << v << ", " << decimals << " decimals";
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

TEST(FixedDecimals, MatchesPrintfAtEveryWidthOnTiesAndTheirNeighbours) {
  // The midpoints of the last decimal and their neighbours, exact binary
  // ties (multiples of 2^-10), and the largest values each width writes.
  for (int decimals = 1; decimals <= 9; ++decimals) {
    const double scale = std::pow(10.0, decimals);
    std::vector<double> values = {0.0, -0.0, 5e-324, -1e-300, 1e18 / scale * 0.999, 1e15 * 0.999};
    for (int k = -3000; k <= 3000; ++k) {
      const double mid = (k + 0.5) / scale;
      values.push_back(mid);
      values.push_back(std::nextafter(mid, 1e300));
      values.push_back(std::nextafter(mid, -1e300));
      values.push_back(k / 1024.0);
    }
    for (double v : values) expectSameAsPrintf(v, decimals);
  }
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
    // And of the size kinships and rates have, at six decimals.
    expectSameAsPrintf(std::ldexp(static_cast<double>(bits >> 11), -53) * 2 - 1, 6);
  }
}

}  // namespace
