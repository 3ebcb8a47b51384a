// The table formats' header, rows, degrees and identifier columns.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "files/result_table.h"

namespace {

using pedtally::IbsCounts;
using pedtally::kScoredRelationships;

// NaN compares false with everything, so it needs a case of its own wherever cutoffs or number
// formats are tested.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(TableHeader, NamesEveryColumnOnceInOrder) {
  EXPECT_EQ(pedtally::tableHeader('\t'),
            "fam1\tind1\tfam2\tind2\tputative\tinferred\tflagged\tibs0\tibs1\tibs2\tn_typed\t"
            "lod_mz_twins\tlod_parent_offspring\tlod_full_sibs\tlod_half_sibs\tlod_unrelated\t"
            "kinship\tdegree\tibs0_rate\n");
  EXPECT_EQ(pedtally::tableHeader(','),
            "fam1,ind1,fam2,ind2,putative,inferred,flagged,ibs0,ibs1,ibs2,n_typed,"
            "lod_mz_twins,lod_parent_offspring,lod_full_sibs,lod_half_sibs,lod_unrelated,"
            "kinship,degree,ibs0_rate\n");
}

TEST(TableRow, HoldsTheClassicValuesAndTheNewColumns) {
  struct Case {
    char separator;
    const char* firstIds;  // null: the integers 101 1 102 7
    const char* secondIds;
    bool flagged;
    // In the header's column order: MZ twins, parent/offspring, full sibs, half sibs, unrelated.
    double lods[kScoredRelationships];
    double kinship;
    const char* expected;
  };
  // Each row ends in the IBS0 rate, 3 / 48 = 0.0625. In the first, kinship 0.2468136 rounds to
  // 0.246814 and lies between the cutoffs 0.177 and 0.354, hence degree 1. A NaN kinship turns
  // both the kinship and the degree into NA, whereas LODs that are not finite are printed as inf
  // or nan.
  const Case cases[] = {
      {'\t', nullptr, nullptr, true, {-73.256, -29.694, 4.476, 1.966, 0.0}, 0.2468136,
       "101\t1\t102\t7\tfull sibs\tunrelated\t1\t3\t20\t25\t48\t-73.26\t-29.69\t4.48\t1.97\t0.00\t"
       "0.246814\t1\t0.062500\n"},
      // Not finite LODs, a negative zero, no kinship.
      {',', nullptr, nullptr, false, {-kInf, kInf, kNaN, -0.001, 0.0}, kNaN,
       "101,1,102,7,full sibs,unrelated,0,3,20,25,48,-inf,inf,nan,-0.00,0.00,NA,NA,0.062500\n"},
      // Source identifiers as given; a negative kinship is beyond the third degree.
      {',', "\"F, 1\",a", "B,\"b \"\"2\"\"\"", false, {1, 2, 3, 4, 0}, -0.03125,
       "\"F, 1\",a,B,\"b \"\"2\"\"\",full sibs,unrelated,0,3,20,25,48,1.00,2.00,3.00,4.00,0.00,"
       "-0.031250,4,0.062500\n"},
      {'\t', "F 1\ta", "B\tb\"2", false, {1, 2, 3, 4, 0}, 0.5,
       "F 1\ta\tB\tb\"2\tfull sibs\tunrelated\t0\t3\t20\t25\t48\t1.00\t2.00\t3.00\t4.00\t0.00\t"
       "0.500000\t0\t0.062500\n"},
  };
  // The three counts add up to the 48 typed markers passed below.
  const IbsCounts ibs = {3, 20, 25};
  for (const Case& c : cases) {
    // Text already in the buffer must survive, since rows are appended to it.
    std::string rows = "before\n";
    const pedtally::TableExtras extras{c.kinship};
    if (c.firstIds) {
      // Each string already holds a family and an individual column, quoted and joined by the
      // separator; the row takes it verbatim, so quoting has to happen beforehand.
      pedtally::appendTableRow(rows, c.separator, c.firstIds, c.secondIds, "full sibs", "unrelated", ibs,
                               48, c.lods, c.flagged, extras);
    } else {
      pedtally::appendTableRow(rows, c.separator, 101, 1, 102, 7, "full sibs", "unrelated", ibs, 48,
                               c.lods, c.flagged, extras);
    }
    EXPECT_EQ(rows, std::string("before\n") + c.expected);
  }
}

TEST(KinshipDegree, FollowsKingsCutoffsStrictlyAbove) {
  // A value equal to a cutoff falls to the more distant degree: 0.354 gives 1, 0.35400001 gives 0.
  // Degree 4 stands for everything at or below 0.0442, negatives included, and -1 for a NaN.
  const struct {
    double kinship;
    int degree;
  } cases[] = {{0.5, 0},    {0.35400001, 0}, {0.354, 1},  {0.25, 1},       {0.177, 2},
               {0.125, 2},  {0.0884, 3},     {0.0625, 3}, {0.0442, 4},     {0.0, 4},
               {-0.75, 4},  {kNaN, -1},      {kInf, 0},   {-kInf, 4}};
  for (const auto& c : cases) EXPECT_EQ(pedtally::kinshipDegree(c.kinship), c.degree) << c.kinship;
}

TEST(IdentifierColumns, QuoteForCsvAndStayAsTheyAreForTsv) {
  using pedtally::ResultFormat;
  // The leading space alone is enough to have " a" quoted.
  EXPECT_EQ(pedtally::identifierColumns(ResultFormat::kCsv, "F,1", " a"), "\"F,1\",\" a\"");
  EXPECT_EQ(pedtally::identifierColumns(ResultFormat::kClassic, "F", "a\nb"), "F,\"a\nb\"");
  EXPECT_EQ(pedtally::identifierColumns(ResultFormat::kTsv, "F,1", "\"a\""), "F,1\t\"a\"");
  // Tabs are unfit only for TSV, but line ends are unfit for CSV and classic rows as well, even
  // though identifierColumns would quote them. The family is examined before the individual, and
  // the first offending character names the reason: "\na\t" reports the line feed, not the tab.
  const struct {
    ResultFormat format;
    const char* family;
    const char* individual;
    const char* unfit;  // what the reason begins with; "" where the row holds them
  } cases[] = {{ResultFormat::kTsv, "plain id, with \"quotes\"", " ", ""},
               {ResultFormat::kTsv, "F", "a\tb", "holds a tab,"},
               {ResultFormat::kTsv, "a\r", "b\t", "holds a carriage return,"},
               {ResultFormat::kTsv, "\na\t", "b", "holds a line feed,"},
               {ResultFormat::kCsv, "a\tb", "c", ""},
               {ResultFormat::kCsv, "a\tb", "c\r\n", "holds a carriage return,"},
               {ResultFormat::kClassic, "a\tb", "c\n", "holds a line feed,"}};
  for (const auto& c : cases) {
    const std::string unfit = pedtally::unfitIdentifiers(c.format, c.family, c.individual);
    // Only the beginning of the reason is compared. An empty expectation matches any text, so the
    // next check is what proves that fitting identifiers give no reason at all.
    EXPECT_EQ(unfit.substr(0, std::string(c.unfit).size()), c.unfit) << c.family << "/" << c.individual;
    EXPECT_EQ(unfit.empty(), *c.unfit == '\0');
  }
}

}  // namespace
