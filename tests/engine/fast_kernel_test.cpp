// The fast kernel against the exact path: its error on generated data, the
// fallback decision on rows built to sit on rounding boundaries and ties, and
// whole runs where the fallback must engage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/fast_kernel.h"
#include "engine/genotype_store.h"
#include "engine/marker_tables.h"
#include "engine/pair_plan.h"
#include "engine/exact_kernel.h"
#include "model/verdict.h"
#include "support/loaded_data.h"
#include "support/run_harness.h"
#include "support/simulated_data.h"

using namespace pedtally_test;

namespace {



// Every path of the kernel this processor runs, from the portable one up;
// says once which they are, since a machine without AVX-512 (or AVX2)
// leaves the wider ones untested.
const std::vector<pedtally::VectorPath>& runnablePaths() {
  static const std::vector<pedtally::VectorPath> paths = [] {
    std::vector<pedtally::VectorPath> p;
    for (auto path : {pedtally::VectorPath::kPortable, pedtally::VectorPath::kAvx2,
                      pedtally::VectorPath::kAvx512}) {
      if (path <= pedtally::widestVectorPath()) p.push_back(path);
    }
    std::printf("[ paths    ] the fast kernel's paths tested here:");
    for (auto path : p) std::printf(" %s", pedtally::vectorPathName(path));
    std::printf("\n");
    return p;
  }();
  return paths;
}

// The vector paths among them (AVX2 and wider).
std::vector<pedtally::VectorPath> vectorPaths() {
  std::vector<pedtally::VectorPath> p;
  for (auto path : runnablePaths()) {
    if (path != pedtally::VectorPath::kPortable) p.push_back(path);
  }
  return p;
}

void buildPath(pedtally::FastKernel& fast, const pedtally::GenotypeStore& store,
               const pedtally::MarkerTables& tables, pedtally::VectorPath path, bool tiles = true) {
  fast.build(store, tables, 1, path != pedtally::VectorPath::kPortable, tiles, path);
  ASSERT_EQ(fast.vectorPath(), path);
}

class FastKernelError : public ::testing::TestWithParam<DataSpec> {};

// The exact parts equal the exact path to the bit; the sib ratios differ by
// far less than the margin the fallback allows for.
TEST_P(FastKernelError, WithinAThousandthOfTheMargin) {
  const DataSpec& d = GetParam();
  pedtally::MarkerMap map;
  pedtally::GenotypeStore store;
  loadDataSet(d, map, store);

  const int n = static_cast<int>(store.indId.size());
  for (double err : {0.0, 0.02, 1.0}) {
  for (pedtally::VectorPath path : runnablePaths()) {
    const bool vector = path != pedtally::VectorPath::kPortable;
    pedtally::MarkerTables tables;
    tables.build(map, store, err);
    pedtally::FastKernel fast;
    buildPath(fast, store, tables, path);
    std::unique_ptr<pedtally::FastKernel::Scratch> scratch(new pedtally::FastKernel::Scratch);
    double worst = 0;
    for (int x = 0; x < n; ++x) {
      for (int y0 = x + 1; y0 < n; y0 += pedtally::FastKernel::kLanes) {
        int xs[pedtally::FastKernel::kLanes], ys[pedtally::FastKernel::kLanes];
        int lanes = 0;
        for (int y = y0; y < n && lanes < pedtally::FastKernel::kLanes; ++y, ++lanes) {
          xs[lanes] = x;
          ys[lanes] = y;
        }
        pedtally::PairTally got[pedtally::FastKernel::kLanes];
        fast.evaluate(xs, ys, lanes, *scratch, got);
        for (int l = 0; l < lanes; ++l) {
          pedtally::PairTally want;
          pedtally::evaluatePairExact(store, tables, xs[l], ys[l], want);
          ASSERT_EQ(got[l].n_typed, want.n_typed);
          ASSERT_EQ(got[l].ibs, want.ibs);
          ASSERT_EQ(std::memcmp(&got[l].llr[0], &want.llr[0], 2 * sizeof(double)), 0);
          for (int c = 2; c < 4; ++c) {
            if (std::isfinite(want.llr[c]) || std::isfinite(got[l].llr[c])) {
              ASSERT_TRUE(std::isfinite(want.llr[c]) && std::isfinite(got[l].llr[c]))
                  << d.name << " err " << err << " ratio " << c << ": " << got[l].llr[c]
                  << " vs " << want.llr[c];
              worst = std::max(worst, std::fabs(got[l].llr[c] - want.llr[c]) / pedtally::kLodDivisor);
            }
          }
        }
      }
    }
    EXPECT_LE(worst * 1000, fast.margin()) << d.name << " err " << err << " path "
                                           << pedtally::vectorPathName(path) << ": worst " << worst;
    RecordProperty(std::string(d.name) + "_err_" + std::to_string(err) + "_" +
                       pedtally::vectorPathName(path) + "_worst_lod_error",
                   std::to_string(worst));
    // The vector path must take the one-way sets and the two-allele sets.
    const bool twoAlleles = d.alleleChoices == std::vector<int>{2};
    if (vector && (d.smallerAlleleFirst || twoAlleles)) {
      EXPECT_GT(fast.vectorMarkers(), 0) << d.name;
    }
  }
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, FastKernelError, ::testing::ValuesIn(kGeneratedSets),
                         [](const auto& tpi) { return std::string(tpi.param.name); });

// Twins homozygous for an allele of frequency 1e-4 at every marker: each
// step multiplies their IBD-2 chain values by about 2^26.6, the largest
// growth the rescale schedule allows for. The fast ratios must stay finite
// and within the margin of the exact ones on every path, through the tiles
// too (enough twins for shares of batches); a schedule that let the chains
// grow past the double range between rescales would give infinities, which
// the fallback would hide in the printed rows.
TEST(FastKernelRange, FastestGrowingChainsStayFinite) {
  for (int alleles : {2, 3}) {
    SCOPED_TRACE(alleles);
    const int markers = 400;
    std::string map = "1\n" + std::to_string(markers) + "\n";
    for (int k = 1; k < markers; ++k) map += "0.01 ";
    map += "\n";
    for (int k = 0; k < markers; ++k) {
      map += alleles == 2 ? "2 0.9999 0.0001\n" : "3 0.5 0.4999 0.0001\n";
    }
    const std::string rare = std::to_string(alleles);
    const int twins = 47;
    std::string gen = "1 0\n1 " + std::to_string(twins + 1) + "\n";
    for (int i = 1; i <= twins + 1; ++i) {
      gen += std::to_string(i) + " 0 0 " + (i <= twins ? "1" : "2");
      for (int k = 0; k < markers; ++k) gen += i <= twins ? "  " + rare + " " + rare : "  1 2";
      gen += "\n";
    }
    pedtally::MarkerMap m;
    pedtally::GenotypeStore store;
    loadFiles(map, gen, m, store);
    for (double err : {0.0, 0.02}) {
      for (pedtally::VectorPath path : runnablePaths()) {
        pedtally::MarkerTables tables;
        tables.build(m, store, err);
        pedtally::FastKernel fast;
        buildPath(fast, store, tables, path);
        std::unique_ptr<pedtally::FastKernel::Scratch> scratch(new pedtally::FastKernel::Scratch);
        std::vector<int> xs, ys;
        for (int x = 0; x <= twins; ++x) {
          for (int y = x + 1; y <= twins; ++y) {
            xs.push_back(x);
            ys.push_back(y);
          }
        }
        const int pairs = static_cast<int>(xs.size());
        std::vector<pedtally::PairTally> got(xs.size());
        fast.evaluate(xs.data(), ys.data(), pairs, *scratch, got.data());
        if (path != pedtally::VectorPath::kPortable) {
          EXPECT_GT(scratch->callShares, 0);
        }
        for (int p = 0; p < pairs; ++p) {
          pedtally::PairTally want;
          pedtally::evaluatePairExact(store, tables, xs[p], ys[p], want);
          for (int c = 0; c < pedtally::kRatios; ++c) {
            if (!pedtally::fastApproximates(c) || !std::isfinite(want.llr[c])) continue;
            ASSERT_TRUE(std::isfinite(got[p].llr[c])) << "err " << err << " pair " << p << " ratio " << c;
            EXPECT_LE(std::fabs(got[p].llr[c] - want.llr[c]) / pedtally::kLodDivisor, fast.margin());
          }
        }
      }
    }
  }
}

// The batches that share their second members and run through tiles, in
// calls of whole runs of first members as the all-pairs walk makes them,
// against the same batches run one by one (AVX2): the counts and the MZ-twin
// and parent/offspring sums to the bit on every path; with the AVX2 tiles the
// sib ratios to the bit where every marker is a two-allele one (the tiles
// then take the steps of the single batches), and otherwise within a
// thousandth of the margin of the exact path. The AVX-512 tiles step the
// chains their own way (scaled IBD-1 values, fused multiply-adds): their sib
// ratios are held within a thousandth of the margin of the single batches'
// where those take the vector steps at every marker, else of the exact
// path's.
// With `descending`, the runs come from the last first member to the first.
// The tiled kernels take passes of `passPairs` and windows of `windowPairs`,
// the batches one by one the kernel's own.
struct Passes {
  int pairs = 0, window = 0;  // 0: the kernel's own
};
void expectTilesAgreeWithSingleBatches(const DataSpec& d, double err, bool descending,
                                       pedtally::VectorPath path, Passes passes);
void expectTilesAgreeWithSingleBatches(const DataSpec& d, double err, bool descending = false,
                                       Passes passes = {}) {
  for (pedtally::VectorPath path : vectorPaths()) {
    SCOPED_TRACE(pedtally::vectorPathName(path));
    expectTilesAgreeWithSingleBatches(d, err, descending, path, passes);
  }
}

void expectTilesAgreeWithSingleBatches(const DataSpec& d, double err, bool descending,
                                       pedtally::VectorPath path, Passes passes) {
  pedtally::MarkerMap map;
  pedtally::GenotypeStore store;
  loadDataSet(d, map, store);
  pedtally::MarkerTables tables;
  tables.build(map, store, err);
  pedtally::FastKernel tiled, single;
  buildPath(tiled, store, tables, path);
  buildPath(single, store, tables, pedtally::VectorPath::kAvx2, false);
  // Passes of their own pack the short runs into other batches than the
  // kernel's do: every pair against the exact path too.
  const bool ownPasses = passes.pairs > 0;
  if (ownPasses) {
    for (pedtally::FastKernel* k : {&tiled, &single}) k->setPasses(passes.pairs, passes.window);
  }
  const bool twoAllele = tiled.vectorMarkers() == static_cast<std::size_t>(store.nMarkersTotal());
  const int n = static_cast<int>(store.indId.size());
  std::vector<int> xs, ys;
  for (int i = 0; i < n; ++i) {
    const int x = descending ? n - 1 - i : i;
    for (int y = x + 1; y < n; ++y) {
      xs.push_back(x);
      ys.push_back(y);
    }
  }
  std::unique_ptr<pedtally::FastKernel::Scratch> scratch(new pedtally::FastKernel::Scratch);
  std::vector<pedtally::PairTally> a(xs.size()), b(xs.size());
  long long shared = 0;
  for (std::size_t p = 0; p < xs.size(); p += pedtally::FastKernel::kMaxPairs) {
    const int count = static_cast<int>(
        std::min<std::size_t>(pedtally::FastKernel::kMaxPairs, xs.size() - p));
    tiled.evaluate(xs.data() + p, ys.data() + p, count, *scratch, a.data() + p);
    shared += scratch->callShares;
    single.evaluate(xs.data() + p, ys.data() + p, count, *scratch, b.data() + p);
  }
  EXPECT_GT(shared, 0) << d.name;
  const bool avx2Steps = path == pedtally::VectorPath::kAvx2;
  double worst = 0;
  for (std::size_t p = 0; p < xs.size(); ++p) {
    ASSERT_EQ(a[p].n_typed, b[p].n_typed) << d.name << " pair " << p;
    ASSERT_EQ(a[p].ibs, b[p].ibs) << d.name << " pair " << p;
    ASSERT_EQ(std::memcmp(&a[p].llr[0], &b[p].llr[0], 2 * sizeof(double)), 0)
        << d.name << " pair " << p;
    if (twoAllele && avx2Steps) {
      ASSERT_EQ(std::memcmp(&a[p].llr[0], &b[p].llr[0], sizeof a[p].llr), 0)
          << d.name << " pair " << p;
      if (!ownPasses) continue;
    }
    // The AVX-512 tiles against the steps of the single batches where those
    // take every marker, else against the exact path.
    pedtally::PairTally want = b[p];
    if (ownPasses || !twoAllele) pedtally::evaluatePairExact(store, tables, xs[p], ys[p], want);
    if (ownPasses) {
      ASSERT_EQ(a[p].n_typed, want.n_typed) << d.name << " pair " << p;
      ASSERT_EQ(a[p].ibs, want.ibs) << d.name << " pair " << p;
      ASSERT_EQ(std::memcmp(&a[p].llr[0], &want.llr[0], 2 * sizeof(double)), 0)
          << d.name << " pair " << p;
    }
    for (int c = 2; c < 4; ++c) {
      if (!std::isfinite(want.llr[c]) && !std::isfinite(a[p].llr[c])) continue;
      ASSERT_TRUE(std::isfinite(want.llr[c]) && std::isfinite(a[p].llr[c]))
          << d.name << " err " << err << " pair " << p << " ratio " << c << ": " << a[p].llr[c] << " vs "
          << want.llr[c];
      worst = std::max(worst, std::fabs(a[p].llr[c] - want.llr[c]) / pedtally::kLodDivisor);
    }
  }
  EXPECT_LE(worst * 1000, tiled.margin()) << d.name << " err " << err << ": worst " << worst;
}

// A worker's scratch sized for its calls (the engine's) holds everything a
// call writes: all pairs in one call, through every path with and without
// tiles, in the kernel's passes and in small ones, give the bits of the
// scratch sized for any call; a call larger than the scratch is refused.
TEST_P(FastKernelError, ScratchSizedForTheCallGivesTheSameTallies) {
  const DataSpec& d = GetParam();
  pedtally::MarkerMap map;
  pedtally::GenotypeStore store;
  loadDataSet(d, map, store);
  pedtally::MarkerTables tables;
  tables.build(map, store, 0.02);
  const int n = static_cast<int>(store.indId.size());
  std::vector<int> xs, ys;
  for (int x = 0; x < n; ++x) {
    for (int y = x + 1; y < n; ++y) {
      xs.push_back(x);
      ys.push_back(y);
    }
  }
  const int count = static_cast<int>(xs.size());
  ASSERT_LE(count, pedtally::FastKernel::kMaxPairs);
  const std::unique_ptr<pedtally::FastKernel::Scratch> any(new pedtally::FastKernel::Scratch);
  for (pedtally::VectorPath path : runnablePaths()) {
    for (bool tiles : {true, false}) {
      for (int passPairs : {0, 40}) {
        pedtally::FastKernel fast;
        buildPath(fast, store, tables, path, tiles);
        if (passPairs > 0) fast.setPasses(passPairs, 16);
        const auto sized = std::make_unique<pedtally::FastKernel::Scratch>(fast, count);
        std::vector<pedtally::PairTally> want(xs.size()), got(xs.size());
        fast.evaluate(xs.data(), ys.data(), count, *any, want.data());
        fast.evaluate(xs.data(), ys.data(), count, *sized, got.data());
        for (int p = 0; p < count; ++p) {
          ASSERT_EQ(std::memcmp(&got[p], &want[p], sizeof got[p]), 0)
              << d.name << " path " << pedtally::vectorPathName(path) << " tiles " << tiles
              << " passes " << passPairs << " pair " << p;
        }
        if (count > 1) {
          const auto small = std::make_unique<pedtally::FastKernel::Scratch>(fast, count - 1);
          EXPECT_THROW(fast.evaluate(xs.data(), ys.data(), count, *small, got.data()),
                       std::invalid_argument);
        }
      }
    }
  }
}

TEST_P(FastKernelError, TilesAgreeWithSingleBatches) {
  if (!(pedtally::widestVectorPath() != pedtally::VectorPath::kPortable)) GTEST_SKIP() << "no vector path on this processor";
  for (double err : {0.0, 0.02, 1.0}) expectTilesAgreeWithSingleBatches(GetParam(), err);
}

// Intervals whose flip is below what the AVX-512 tiles' scaled IBD-1 values
// leave room for (no map file gives them: the loader floors the fraction):
// the kernel takes the AVX2 tiles instead.
TEST(FastKernelTiles, TinyFlipsTakeTheAvx2Tiles) {
  if (pedtally::widestVectorPath() != pedtally::VectorPath::kAvx512) GTEST_SKIP() << "no AVX-512";
  pedtally::MarkerMap map;
  pedtally::GenotypeStore store;
  loadDataSet(generatedSet("snps"), map, store);
  for (auto& fractions : map.recFrac) {
    for (double& r : fractions) r = 1e-6;
  }
  pedtally::MarkerTables tables;
  tables.build(map, store, 0.02);
  pedtally::FastKernel fast;
  fast.build(store, tables, 1, true, true, pedtally::VectorPath::kAvx512);
  EXPECT_EQ(fast.vectorPath(), pedtally::VectorPath::kAvx2);
}

// More markers than the 16-bit count fields of the sums that the tiles hold
// from block to block can take: they must be moved out in time.
TEST(FastKernelTiles, MoreMarkersThanACountFieldHolds) {
  if (!(pedtally::widestVectorPath() != pedtally::VectorPath::kPortable)) GTEST_SKIP() << "no vector path on this processor";
  expectTilesAgreeWithSingleBatches(
      {"many_snps", {40000, 30000}, {2}, 2, 0.01, 0.0, 0.0, 0.5, 32, true}, 0.02);
}

// Markers of 15 and 20 alleles, whose codes take two bytes, through the
// tiles picked from the marker tables (no allele out of range, so that no
// marker holds the escape code and every block takes them).
TEST(FastKernelTiles, TwoByteCodes) {
  if (!(pedtally::widestVectorPath() != pedtally::VectorPath::kPortable)) GTEST_SKIP() << "no vector path on this processor";
  expectTilesAgreeWithSingleBatches(
      {"two_byte_codes", {30, 1, 25}, {15, 20}, 6, 0.05, 0.02, 0.0, 4.0, 34}, 0.02);
}

// A block of 128 two-allele markers in a pass of whole runs (the data also
// have markers of five alleles) whose share holds more first members than
// the scratch has room for the rows' offsets of all of them for the block:
// the offsets are then worked out batch by batch, and give what the exact
// path gives.
TEST(FastKernelTiles, MoreFirstMembersThanTheirOffsetsFit) {
  const int snps = 130, others = 3, firsts = 65600, seconds = 8;
  std::string map = "2\n" + std::to_string(snps) + "\n";
  for (int k = 1; k < snps; ++k) map += "0.02 ";
  map += "\n";
  for (int k = 0; k < snps; ++k) map += "2 0.6 0.4\n";
  map += std::to_string(others) + "\n0.05 0.05\n";
  for (int k = 0; k < others; ++k) map += "5 0.2 0.2 0.2 0.2 0.2\n";
  const int n = firsts + seconds;
  std::string gen = "1 0\n1 " + std::to_string(n) + "\n";
  std::uint32_t state = 12345;
  auto allele = [&](int alleles) {
    state = state * 1664525u + 1013904223u;
    return std::to_string(1 + static_cast<int>((state >> 16) % static_cast<std::uint32_t>(alleles)));
  };
  for (int i = 1; i <= n; ++i) {
    gen += std::to_string(i) + " 0 0 1";
    for (int k = 0; k < snps + others; ++k) {
      const int alleles = k < snps ? 2 : 5;
      gen += "  " + allele(alleles) + " " + allele(alleles);
    }
    gen += "\n";
  }
  pedtally::MarkerMap m;
  pedtally::GenotypeStore store;
  loadFiles(map, gen, m, store);
  pedtally::MarkerTables tables;
  tables.build(m, store, 0.01);
  std::vector<int> xs, ys;
  for (int x = 0; x < firsts; ++x) {
    for (int y = firsts; y < n; ++y) {
      xs.push_back(x);
      ys.push_back(y);
    }
  }
  const int pairs = static_cast<int>(xs.size());
  ASSERT_LE(pairs, pedtally::FastKernel::kMaxPairs);
  std::unique_ptr<pedtally::FastKernel::Scratch> scratch(new pedtally::FastKernel::Scratch);
  std::vector<pedtally::PairTally> got(xs.size());
  for (pedtally::VectorPath path : vectorPaths()) {
    SCOPED_TRACE(pedtally::vectorPathName(path));
    pedtally::FastKernel fast;
    buildPath(fast, store, tables, path);
    fast.evaluate(xs.data(), ys.data(), pairs, *scratch, got.data());
    EXPECT_GT(scratch->callShares, 0);
    for (int p = 0; p < pairs; p += 13) {
      pedtally::PairTally want;
      pedtally::evaluatePairExact(store, tables, xs[p], ys[p], want);
      ASSERT_EQ(got[p].n_typed, want.n_typed) << "pair " << p;
      ASSERT_EQ(got[p].ibs, want.ibs) << "pair " << p;
      ASSERT_EQ(std::memcmp(&got[p].llr[0], &want.llr[0], 2 * sizeof(double)), 0) << "pair " << p;
      for (int c = 2; c < 4; ++c) ASSERT_NEAR(got[p].llr[c], want.llr[c], fast.margin()) << "pair " << p;
    }
  }
}

// The first members of the shares nested the other way round: each share's
// are the last of the call's, not the first, so that the rows assigned for
// one share's first members are not those of the shares before it.
TEST(FastKernelTiles, SharesOfTheLastFirstMembers) {
  if (!(pedtally::widestVectorPath() != pedtally::VectorPath::kPortable)) GTEST_SKIP() << "no vector path on this processor";
  expectTilesAgreeWithSingleBatches(generatedSet("microsatellites_in_range"), 0.02, true);
}

// Calls cut into passes of a few runs and windows of one or two batches, so
// that every run of the walk spans several windows and a run's windows
// several passes: every pair's tallies must come out in its place, as the
// single batches of whole calls give them.
TEST(FastKernelTiles, PassesOfFewPairs) {
  if (!(pedtally::widestVectorPath() != pedtally::VectorPath::kPortable)) GTEST_SKIP() << "no vector path on this processor";
  for (const Passes passes : {Passes{64, 16}, Passes{200, 8}}) {
    SCOPED_TRACE(std::to_string(passes.pairs) + " pairs a pass, windows of " +
                 std::to_string(passes.window));
    for (const bool descending : {false, true}) {
      expectTilesAgreeWithSingleBatches(generatedSet("snps_one_way"), 0.02, descending, passes);
      expectTilesAgreeWithSingleBatches(generatedSet("microsatellites_in_range"), 0.02, descending,
                                        passes);
    }
  }
}

// Two-allele and 10-allele markers mixed within blocks, with missing and
// half-missing genotypes, through the tiles from the marker tables: a whole
// call as one pass, and passes that end between the first members of a
// share, so that its batches go through in several passes (and their
// tallies, partly kept in the call's own, come out in place).
TEST(FastKernelTiles, MixedMarkersWithMissingGenotypes) {
  if (!(pedtally::widestVectorPath() != pedtally::VectorPath::kPortable)) GTEST_SKIP() << "no vector path on this processor";
  const DataSpec d{"mixed_in_range", {64, 1, 33, 130}, {2, 2, 10, 5}, 5, 0.05, 0.02, 0.0, 3.0, 19};
  for (const Passes passes : {Passes{}, Passes{300, 150}, Passes{72, 8}}) {
    SCOPED_TRACE(std::to_string(passes.pairs) + " pairs a pass");
    for (const bool descending : {false, true}) {
      expectTilesAgreeWithSingleBatches(d, 0.02, descending, passes);
    }
  }
}

// Blocks gathered in parts of one marker each, against whole blocks: the
// same bits on every path, with and without tiles, for the all-pairs walk
// (batches of one first member, which the vector path takes on two-allele
// markers) and the pairs within families (batches of several first
// members), with two-allele markers among the others in each block.
TEST(FastKernelParts, PartsOfOneMarkerGiveTheBitsOfWholeBlocks) {
  const DataSpec d{"mixed_parts", {64, 1, 33, 130}, {2, 2, 10, 5}, 6, 0.05, 0.02, 0.0, 3.0, 23};
  pedtally::MarkerMap map;
  pedtally::GenotypeStore store;
  loadDataSet(d, map, store);
  pedtally::MarkerTables tables;
  tables.build(map, store, 0.02);
  for (const bool allPairs : {true, false}) {
    const pedtally::PairPlan plan = pedtally::planPairs(store, allPairs, pedtally::FastKernel::kMaxPairs);
    std::vector<int> xs(static_cast<std::size_t>(plan.pairs())), ys(xs.size());
    plan.pairsOf(0, plan.jobs.size(), xs.data(), ys.data());
    ASSERT_GT(xs.size(), 100u);
    for (pedtally::VectorPath path : runnablePaths()) {
      for (const bool tiles : {false, true}) {
        SCOPED_TRACE(std::string(pedtally::vectorPathName(path)) + (tiles ? ", tiles" : "") +
                     (allPairs ? ", all pairs" : ", within families"));
        pedtally::FastKernel whole, parts;
        buildPath(whole, store, tables, path, tiles);
        buildPath(parts, store, tables, path, tiles);
        whole.setGatherParts(SIZE_MAX);
        parts.setGatherParts(1);
        std::unique_ptr<pedtally::FastKernel::Scratch> scratch(new pedtally::FastKernel::Scratch);
        std::vector<pedtally::PairTally> a(xs.size()), b(xs.size());
        const int count = static_cast<int>(xs.size());
        whole.evaluate(xs.data(), ys.data(), count, *scratch, a.data());
        parts.evaluate(xs.data(), ys.data(), count, *scratch, b.data());
        for (std::size_t p = 0; p < xs.size(); ++p) {
          ASSERT_EQ(std::memcmp(&a[p], &b[p], sizeof a[p]), 0) << "pair " << p;
        }
      }
    }
  }
}

// Full calls of pairs in orders the walk never makes: first members changing
// at every pair, runs of seven, runs of eight broken by one pair, a cycle of
// seven first members. The lanes (and their padding) must fit and every pair
// must come out right.
TEST(FastKernelLanes, AnyOrderOfPairs) {
  const DataSpec d{"lanes", {40, 9}, {2, 2, 5}, 12, 0.05, 0.0, 0.0, 2.0, 31, true};
  pedtally::MarkerMap map;
  pedtally::GenotypeStore store;
  loadDataSet(d, map, store);
  pedtally::MarkerTables tables;
  tables.build(map, store, 0.02);
  pedtally::FastKernel fast;
  fast.build(store, tables);
  const int n = static_cast<int>(store.indId.size());
  const int count = pedtally::FastKernel::kMaxPairs;
  std::unique_ptr<pedtally::FastKernel::Scratch> scratch(new pedtally::FastKernel::Scratch);
  std::vector<int> xs(count), ys(count);
  std::vector<pedtally::PairTally> got(count);
  // The exact tallies, once for each of the few pairs that recur.
  std::vector<pedtally::PairTally> exact(static_cast<std::size_t>(n) * n);
  std::vector<bool> known(exact.size(), false);
  // The pairs of one first member in runs of 1, of 7, of 8 and 1 by turns,
  // of 1 again (first members by turns), of 2 (two lanes a pair, the most:
  // short runs take groups of four lanes of their own) and of 5.
  constexpr int kRuns[] = {1, 7, 0, 1, 2, 5};
  for (int pattern = 0; pattern < 6; ++pattern) {
    for (int p = 0; p < count; ++p) {
      const int run = kRuns[pattern] > 0 ? kRuns[pattern] : (p % 9 == 8 ? 1 : 8);
      xs[p] = pattern == 3 ? p % 7 : (p / run + pattern) % (n - 1);
      ys[p] = (xs[p] + 1 + p % 5) % n;
    }
    fast.evaluate(xs.data(), ys.data(), count, *scratch, got.data());
    for (int p = 0; p < count; ++p) {
      const std::size_t at = static_cast<std::size_t>(xs[p]) * n + static_cast<std::size_t>(ys[p]);
      if (!known[at]) {
        pedtally::evaluatePairExact(store, tables, xs[p], ys[p], exact[at]);
        known[at] = true;
      }
      const pedtally::PairTally& want = exact[at];
      ASSERT_EQ(got[p].n_typed, want.n_typed) << "pattern " << pattern << " pair " << p;
      ASSERT_EQ(got[p].ibs, want.ibs);
      ASSERT_EQ(std::memcmp(&got[p].llr[0], &want.llr[0], 2 * sizeof(double)), 0);
      for (int c = 2; c < 4; ++c) {
        ASSERT_NEAR(got[p].llr[c], want.llr[c], fast.margin()) << "pattern " << pattern;
      }
    }
  }
}

// Ratios whose rows sit on the decision boundaries: the fallback engages
// within the margin and not beyond it.
TEST(Fallback, EngagesOnlyNearBoundaries) {
  const double m = 1e-9;
  const double L = pedtally::kLodDivisor;
  struct Case {
    const char* what;
    pedtally::LlrVector llr;
    int putative;
    bool expected;
  };
  // Full sibs best at LOD 5; the others placed relative to it.
  auto row = [&](double mz, double po, double fs, double hs) {
    return pedtally::LlrVector{mz * L, po * L, fs * L, hs * L};
  };
  const Case cases[] = {
      {"clear row", row(-30, -10, 5, 3.7), pedtally::kFullSibs, false},
      {"half sibs tie full sibs", row(-30, -10, 5, 5 + 0.5 * m), pedtally::kFullSibs, true},
      {"half sibs just below", row(-30, -10, 5, 5 - 1e-6), pedtally::kFullSibs, false},
      {"difference on a rounding midpoint", row(-30, -10, 5, 5 - 1.125), pedtally::kFullSibs, true},
      {"difference near a midpoint", row(-30, -10, 5, 5 - 1.125 - 0.5 * m), pedtally::kFullSibs, true},
      {"difference off a midpoint", row(-30, -10, 5, 5 - 1.125 - 1e-6), pedtally::kFullSibs, false},
      {"tiny negative difference", row(-30, -10, 5, 5 - 0.5 * m), pedtally::kFullSibs, true},
      {"shortfall of 2", row(-30, -10, 5, 3), pedtally::kHalfSibs, true},
      {"shortfall near 2", row(-30, -10, 5, 3 + 0.5 * m), pedtally::kHalfSibs, true},
      {"shortfall clear of 2", row(-30, -10, 5, 3 + 1e-6), pedtally::kHalfSibs, false},
      {"best near 0 (unrelated)", row(-30, -10, 0.5 * m, -1), pedtally::kUnrelated, true},
      {"exact values tie", row(-10, -10, -20, -21), pedtally::kUnrelated, false},
      {"sib ratio not finite", row(-30, -10, NAN, 3), pedtally::kFullSibs, true},
      {"sib ratio infinite", row(-30, -10, -INFINITY, 3), pedtally::kFullSibs, true},
      {"MZ not a number: exact", row(NAN, -10, 5, 3.7), pedtally::kFullSibs, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pedtally::needsExactPath(c.llr, c.putative, m), c.expected) << c.what;
  }
}

// Whole runs where every pair ties (a rate of 0.5, doubled to 1, makes every
// relationship explain the data equally) and where the weights turn negative
// (a rate of 1): the fallback engages and the bytes are the reference's.
TEST(Fallback, WholeRunsOnTiesMatchTheReference) {
  const DataSpec d{"ties", {30, 20}, {2, 3}, 3, 0.02, 0.0, 0.0, 3.0, 31};
  const std::string dir = writeDataSet(d);
  for (const char* err : {"0.5", "1"}) {
    RunResult ref = runProgram(PEDTALLY_VARIANTS_BIN, dir, {"reference", err, "1"});
    const std::string refCsv = readFile(dir + "/pedtally_out.csv");
    RunResult fast = runProgram(PEDTALLY_VARIANTS_BIN, dir, {"engine", "3", err, "1"});
    EXPECT_EQ(fast.output, ref.output) << err;
    EXPECT_TRUE(readFile(dir + "/pedtally_out.csv") == refCsv) << err;
    long long rows = -1, fallbacks = -1;
    ASSERT_EQ(std::sscanf(fast.errors.c_str(), "pairs with a row: %lld, exact fallbacks: %lld",
                          &rows, &fallbacks), 2)
        << fast.errors;
    EXPECT_GT(rows, 100) << err;
    if (std::string(err) == "0.5") {
      EXPECT_EQ(fallbacks, rows) << "every pair ties";
    }
  }
  removeTree(dir);
}

}  // namespace
