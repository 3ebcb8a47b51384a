// Two genotype stores hold the same individuals and genotypes, code for
// code (for the tests of the ways a store is filled).
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "engine/genotype_store.h"

namespace pedtally_test {

inline void expectSameStore(const pedtally::GenotypeStore& a, const pedtally::GenotypeStore& b) {
  EXPECT_EQ(a.famId, b.famId);
  EXPECT_EQ(a.nInd, b.nInd);
  EXPECT_EQ(a.firstIndividual, b.firstIndividual);
  EXPECT_EQ(a.family, b.family);
  EXPECT_EQ(a.indId, b.indId);
  EXPECT_EQ(a.fatherId, b.fatherId);
  EXPECT_EQ(a.motherId, b.motherId);
  EXPECT_EQ(a.typed, b.typed);
  ASSERT_EQ(a.indId.size(), b.indId.size());
  ASSERT_EQ(a.bytesPerIndividual(), b.bytesPerIndividual());
  ASSERT_EQ(a.nMarkersTotal(), b.nMarkersTotal());
  EXPECT_EQ(a.chromosomeStart(), b.chromosomeStart());
  for (int m = 0; m < a.nMarkersTotal(); ++m) EXPECT_EQ(a.hasEscapes(m), b.hasEscapes(m)) << m;
  for (std::size_t x = 0; x < a.indId.size(); ++x) {
    const int i = static_cast<int>(x);
    ASSERT_EQ(std::memcmp(a.codesOf(i), b.codesOf(i), a.bytesPerIndividual()), 0) << "individual " << x;
    // The escaped genotypes are in the stores' own lists.
    for (int m = 0; m < a.nMarkersTotal(); ++m) {
      int a1, a2, b1, b2;
      a.decode(i, m, a1, a2);
      b.decode(i, m, b1, b2);
      ASSERT_TRUE(a1 == b1 && a2 == b2) << "individual " << x << ", marker " << m;
    }
  }
}

}  // namespace pedtally_test
