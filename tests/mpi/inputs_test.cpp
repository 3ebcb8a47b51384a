// The inputs process 0 broadcasts: rebuilt from the image's bytes, taken in
// pieces of any size, they are the map, the store and the identifier
// columns that were loaded, code for code (one-byte, two-byte and raw
// markers, escaped genotypes, untyped individuals).
#include <gtest/gtest.h>

#include <cstring>

#include "mpi/mpi_inputs.h"
#include "support/loaded_data.h"
#include "support/same_store.h"

namespace pedtally {
namespace {

using pedtally_test::expectSameStore;

// Each data set is imaged once and rebuilt once for each piece size, into fresh targets, so
// nothing left by an earlier rebuild can hide a gap.
TEST(Inputs, RebuiltFromTheirBytesInPiecesOfAnySize) {
  for (const char* name : {"snps", "microsatellites", "wide_and_floor"}) {
    MarkerMap map;
    GenotypeStore store;
    pedtally_test::loadDataSet(pedtally_test::generatedSet(name), map, store);
    std::vector<std::string> columns;
    // Columns as --ids gives them, of several lengths.
    for (std::size_t x = 0; x < store.indId.size(); ++x) {
      // The trailing commas, none to two, vary the lengths and put separators inside the text: x =
      // 2 gives "15838,,".
      columns.push_back(std::to_string(x * 7919));
      columns.back().append(x % 3, ',');
    }
    const InputsImage image(map, store, columns);
    // Pieces of 1 and 7 bytes split multi-byte values across calls to take().
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 30}) {
      SCOPED_TRACE(testing::Message() << name << ", pieces of " << piece << " bytes");
      MarkerMap map2;
      GenotypeStore store2;
      std::vector<std::string> columns2;
      InputsBuilder builder(map2, store2, columns2, image.headBytes(), image.size());
      std::vector<char> bytes;
      for (std::uint64_t at = 0; at < image.size(); at += piece) {
        // The last piece is cut to what remains: 10 bytes in pieces of 7 go as 7 and 3.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, image.size() - at));
        bytes.resize(n);
        image.copy(at, n, bytes.data());
        builder.take(bytes.data(), n);
      }
      // finish() comes before the comparisons, as it is the step that rejects an incomplete image.
      builder.finish();
      EXPECT_EQ(map2.nChrom, map.nChrom);
      EXPECT_EQ(map2.nMarkers, map.nMarkers);
      // Exact equality of doubles: the values must come back unrounded.
      EXPECT_EQ(map2.recFrac, map.recFrac);
      EXPECT_EQ(map2.nAlleles, map.nAlleles);
      EXPECT_EQ(map2.alleleFreq, map.alleleFreq);
      EXPECT_EQ(columns2, columns);
      expectSameStore(store, store2);
    }
  }
}

TEST(Inputs, ShortOrLongImagesAreRefused) {
  MarkerMap map;
  GenotypeStore store;
  pedtally_test::loadDataSet(pedtally_test::generatedSet("snps"), map, store);
  const InputsImage image(map, store, {});
  std::vector<char> bytes(static_cast<std::size_t>(image.size()));
  image.copy(0, bytes.size(), bytes.data());
  {
    MarkerMap m;
    GenotypeStore s;
    std::vector<std::string> c;
    InputsBuilder builder(m, s, c, image.headBytes(), image.size());
    // One byte short is no error while taking, since more could follow; only finish() can tell
    // that it is missing.
    builder.take(bytes.data(), bytes.size() - 1);
    EXPECT_THROW(builder.finish(), std::runtime_error);
  }
  {
    MarkerMap m;
    GenotypeStore s;
    std::vector<std::string> c;
    // The builder is told a size one byte too small, so take() itself must throw on the surplus,
    // without waiting for finish().
    InputsBuilder builder(m, s, c, image.headBytes(), image.size() - 1);
    EXPECT_THROW(builder.take(bytes.data(), bytes.size()), std::runtime_error);
  }
}

}  // namespace
}  // namespace pedtally
