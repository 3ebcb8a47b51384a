#include "report/expected_sharing.h"

#include <gtest/gtest.h>

namespace pedtally::report {
namespace {

TEST(ExpectedSharing, SharesOfIbs0AndIbs2) {
  // One marker with two equally common alleles: unrelated pairs share no
  // allele with probability 1/8 and both with 3/8; one allele IBD makes
  // IBS 2 half the time.
  struct Case {
    std::vector<std::vector<double>> markers;
    std::array<std::array<double, 2>, kLodColumns> want;  // [relationship] {IBS 0, IBS 2}
  };
  const Case cases[] = {
      {{{0.5, 0.5}}, {{{0, 1}, {0, 0.5}, {0.03125, 0.59375}, {0.0625, 0.4375}, {0.125, 0.375}}}},
      // Frequencies that do not sum to 1 are scaled; a marker with none is skipped.
      {{{1, 1}, {0, 0}}, {{{0, 1}, {0, 0.5}, {0.03125, 0.59375}, {0.0625, 0.4375}, {0.125, 0.375}}}},
      // A monomorphic marker: always IBS 2.
      {{{1.0}}, {{{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}}}},
      // Mean over markers; three alleles of 1/3: unrelated IBS 0 =
      // 3 (1/9)(4/9) + 6 (1/9)(1/9) = 18/81, IBS 2 = 3/81 + 3 (4/81) = 15/81.
      {{{1.0 / 3, 1.0 / 3, 1.0 / 3}, {1.0}},
       {{{0, 1}, {0, (1.0 / 3 + 1) / 2}, {0.25 * 18 / 81 / 2, (0.25 * 15 / 81 + 0.5 / 3 + 0.25 + 1) / 2},
         {0.5 * 18 / 81 / 2, (0.5 * 15 / 81 + 0.5 / 3 + 1) / 2}, {18.0 / 81 / 2, (15.0 / 81 + 1) / 2}}}},
  };
  for (const Case& c : cases) {
    auto got = expectedSharing(c.markers);
    for (int k = 0; k < kLodColumns; ++k) {
      SCOPED_TRACE(k);
      EXPECT_TRUE(got[k].known);
      EXPECT_NEAR(got[k].ibs0, c.want[k][0], 1e-12);
      EXPECT_NEAR(got[k].ibs2, c.want[k][1], 1e-12);
    }
  }
  EXPECT_FALSE(expectedSharing({}).front().known);
}

}  // namespace
}  // namespace pedtally::report
