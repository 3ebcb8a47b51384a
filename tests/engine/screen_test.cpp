// The screened all-pairs walk: under --keep flagged or related it writes the
// bytes of the unscreened walk, on cohorts with relatives across families
// (full sibs, parent/offspring, avuncular and grandparent pairs, first
// cousins, twins), SNPs alone and SNPs with markers of more alleles, at
// several error rates; and on the larger cohort it skips most pairs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/genotype_store.h"
#include "engine/kinship_screen.h"
#include "files/input_files.h"
#include "support/loaded_data.h"
#include "support/run_harness.h"
#include "support/simulated_data.h"

using namespace pedtally_test;

namespace {

const std::string kVariants = PEDTALLY_VARIANTS_BIN;

struct Screened {
  long long screened = 0, passed = 0;
};

Screened screenOf(const RunResult& r) {
  Screened s;
  const std::size_t at = r.errors.find("screened: ");
  if (at != std::string::npos) {
    std::sscanf(r.errors.c_str() + at, "screened: %lld pairs of different families, %lld passed",
                &s.screened, &s.passed);
  }
  return s;
}

TEST(ScreenedWalk, SameBytesAsTheFullWalk) {
  const DataSpec cohorts[] = {
      {.name = "snp_cohort", .markersPerChromosome = {2000, 2000, 1500}, .alleleChoices = {2},
       .families = 21, .missing = 0.01, .halfMissing = 0.0, .outOfRange = 0.0, .distanceCm = 0.2,
       .seed = 51, .smallerAlleleFirst = true, .linkedFamilies = true},
      {.name = "mixed_cohort", .markersPerChromosome = {4000, 3500}, .alleleChoices = {2, 2, 2, 2, 6},
       .families = 15, .missing = 0.02, .halfMissing = 0.01, .outOfRange = 0.001,
       .distanceCm = 0.3, .seed = 52, .linkedFamilies = true},
  };
  for (const DataSpec& d : cohorts) {
    const std::string dir = writeDataSet(d);
    for (const char* err : {"0", "0.01", "0.05"}) {
      for (const char* keep : {"flagged", "related"}) {
        SCOPED_TRACE(std::string(d.name) + " err " + err + " keep " + keep);
        const std::vector<std::string> args = {"engine", "4", "--all-pairs", "--keep", keep, "--err", err};
        std::vector<std::string> full = args;
        full.insert(full.end(), {"--screen", "off"});
        const RunResult want = runProgram(kVariants, dir, full);
        ASSERT_EQ(want.status, 0) << want.output;
        const std::string wantCsv = readFile(dir + "/pedtally_out.csv");
        const RunResult got = runProgram(kVariants, dir, args);
        ASSERT_EQ(got.status, 0) << got.output;
        EXPECT_EQ(withoutClosingLine(got.output), withoutClosingLine(want.output));
        EXPECT_EQ(readFile(dir + "/pedtally_out.csv"), wantCsv);
        // The pairs the screen cleared are counted as compared, unrelated
        // and not flagged: the closing lines agree but for what the
        // screen says.
        std::string closing = got.output.substr(withoutClosingLine(got.output).size());
        const std::size_t said = closing.find(" evaluated in full, ");
        ASSERT_NE(said, std::string::npos) << closing;
        closing.erase(closing.rfind(" (", said), closing.find(')', said) + 1 - closing.rfind(" (", said));
        EXPECT_EQ(closing, want.output.substr(withoutClosingLine(want.output).size()));
        const Screened s = screenOf(got);
        EXPECT_GT(s.screened, 0);
        // Most pairs of different families are unrelated: the screen must
        // leave them out.
        EXPECT_LT(s.passed * 4, s.screened) << s.passed << " of " << s.screened;
      }
    }
    removeTree(dir);
  }
}

// Too few two-allele markers for the estimate: every pair is evaluated.
TEST(ScreenedWalk, FewMarkersAreNotScreened) {
  const DataSpec d = generatedSet("snps_one_way");
  const std::string dir = writeDataSet(d);
  const RunResult r = runProgram(kVariants, dir, {"engine", "2", "--all-pairs", "--keep", "related"});
  ASSERT_EQ(r.status, 0);
  const Screened s = screenOf(r);
  EXPECT_EQ(s.passed, s.screened);
  removeTree(dir);
}

// The counts from the bit planes equal those taken marker by marker from
// the genotypes, on every path the processor has.
TEST(KinshipScreen, CountsOnEveryPath) {
  DataSpec d = generatedSet("snps_one_way");
  d.missing = 0.1;
  d.halfMissing = 0.05;
  d.outOfRange = 0.01;
  pedtally::MarkerMap map;
  pedtally::GenotypeStore store;
  loadDataSet(d, map, store);
  std::vector<int> people;
  for (int x = 0; x < static_cast<int>(store.indId.size()); ++x) people.push_back(x);
  pedtally::KinshipScreen screen;
  screen.build(store, people, 3);
  const int n = static_cast<int>(people.size());
  using Path = pedtally::KinshipScreen::Path;
  for (Path path : {Path::kPortable, Path::kPopcnt, Path::kAvx512}) {
    if (!pedtally::KinshipScreen::available(path)) {
      std::printf("count path %d not on this processor\n", static_cast<int>(path));
      continue;
    }
    for (int a = 0; a < n; a += 3) {
      std::vector<pedtally::ScreenCounts> got(static_cast<std::size_t>(n - a));
      screen.countRange(a, a, n, got.data(), path);
      for (int b = a; b < n; ++b) {
        pedtally::ScreenCounts want;
        for (int g = 0; g < store.nMarkersTotal(); ++g) {
          if (store.coding(g).nAlleles != 2) continue;
          const auto ca = store.code(a, g), cb = store.code(b, g);
          if (ca > 3 || cb > 3) continue;
          const bool hetA = ca == 1 || ca == 2, hetB = cb == 1 || cb == 2;
          ++want.both;
          want.ibs0 += (ca == 0 && cb == 3) || (ca == 3 && cb == 0);
          want.hethet += hetA && hetB;
          want.hetFirst += hetA;
          want.hetSecond += hetB;
        }
        const pedtally::ScreenCounts& c = got[static_cast<std::size_t>(b - a)];
        ASSERT_EQ(c.both, want.both) << a << " " << b;
        ASSERT_EQ(c.ibs0, want.ibs0);
        ASSERT_EQ(c.hethet, want.hethet);
        ASSERT_EQ(c.hetFirst, want.hetFirst);
        ASSERT_EQ(c.hetSecond, want.hetSecond);
      }
    }
  }
}

}  // namespace
