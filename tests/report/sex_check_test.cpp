/*
 * Feeds small sex check tables, as text, to the reader and compares what it makes of them. The
 * first test writes the same two samples in several layouts, so one set of expectations serves
 * them all, with flags for the columns that only some layouts have. The second pairs each
 * malformed table with the start of the message it must be refused with.
 */
#include "report/sex_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace pedtally::report {
namespace {

SexCheck readText(const std::string& text) {
  std::istringstream in(text);
  return SexCheck::read(in);
}

// Gives the message of the refusal, or nothing when the text is read. The messages in the second
// test are all non-empty, so a table wrongly accepted fails the comparison.
std::string errorOf(const std::string& text) {
  try {
    readText(text);
  } catch (const SexCheckError& e) {
    return e.what();
  }
  return "";
}

// The layouts a sex check comes in: pedtally's tab-separated file with and
// without the Y column, its columns in another order, plink1.9's padded
// .sexcheck, CRLF line ends.
TEST(SexCheckReader, ReadsEachLayout) {
  struct Case {
    const char* name;
    std::string text;
    bool xCounts, y;
  };
  // A column with an unknown name, EXTRA, is passed over, and its field may be empty. A blank line
  // is accepted at the end of the text; with a sample after it, the second test wants it refused.
  const Case cases[] = {
      {"tsv", "FID\tIID\tPEDSEX\tSNPSEX\tSTATUS\tF\tX_CALLS\tX_HET\n"
              "fam 1\tA b\t1\t2\tPROBLEM\t-0.0312\t400\t121\nf2\tB\t2\t0\tPROBLEM\tnan\t0\t0\n",
       true, false},
      {"tsv with Y", "FID\tIID\tPEDSEX\tSNPSEX\tSTATUS\tF\tX_CALLS\tX_HET\tY_CALL_RATE\n"
                     "fam 1\tA b\t1\t2\tPROBLEM\t-0.0312\t400\t121\t0.02\nf2\tB\t2\t0\tPROBLEM\tnan\t0\t0\t0\n",
       true, true},
      {"columns reordered", "X_HET\tF\tIID\tSTATUS\tFID\tSNPSEX\tPEDSEX\tX_CALLS\tEXTRA\n"
                            "121\t-0.0312\tA b\tPROBLEM\tfam 1\t2\t1\t400\tx\n0\tnan\tB\tPROBLEM\tf2\t0\t2\t0\t\n",
       true, false},
      {"plink1.9", "    FID       IID       PEDSEX       SNPSEX       STATUS            F\n"
                   "  fam_1       A_b            1            2      PROBLEM     -0.0312\n"
                   "     f2         B            2            0      PROBLEM         nan\n",
       false, false},
      {"crlf, a blank line at the end", "FID IID PEDSEX SNPSEX STATUS F\r\nfam_1 A_b 1 2 PROBLEM -0.0312\r\n"
                                        "f2 B 2 0 PROBLEM nan\r\n\r\n",
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SexCheck check = readText(c.text);
    ASSERT_EQ(check.samples().size(), 2u);
    EXPECT_EQ(check.hasXCounts(), c.xCounts);
    EXPECT_EQ(check.hasY(), c.y);
    const SexCheckSample& a = check.samples()[0];
    const SexCheckSample& b = check.samples()[1];
    // Between tabs a name may hold a space; in the layouts split at white space it would become
    // two fields, so those write fam_1 and A_b.
    const bool tabs = c.text.find('\t') != std::string::npos;
    EXPECT_EQ(a.id.family, tabs ? "fam 1" : "fam_1");
    EXPECT_EQ(a.id.individual, tabs ? "A b" : "A_b");
    EXPECT_EQ(check.indexOf(a.id.family, a.id.individual), 0u);
    EXPECT_EQ(check.indexOf("f2", "B"), 1u);
    // In the tab layouts both names exist, but in different samples: a sample is found by the
    // pair, not by either half.
    EXPECT_EQ(check.indexOf("f2", "A b"), SexCheck::npos);
    EXPECT_EQ(a.pedSex, 1);
    EXPECT_EQ(a.snpSex, 2);
    EXPECT_TRUE(a.problem);
    EXPECT_DOUBLE_EQ(a.f, -0.0312);
    EXPECT_TRUE(std::isnan(b.f));
    EXPECT_EQ(b.snpSex, 0);
    EXPECT_TRUE(b.uncertain());
    // -1 stands for a table without the counts; 0 is a real count, as in the second sample's row.
    EXPECT_EQ(a.xCalls, c.xCounts ? 400 : -1);
    EXPECT_EQ(a.xHet, c.xCounts ? 121 : -1);
    // A missing Y column gives NaN, which keeps it apart from a rate of 0.
    EXPECT_EQ(std::isnan(a.yCallRate), !c.y);
  }
  const SexCheck ok = readText("FID IID PEDSEX SNPSEX STATUS F\nf m 1 1 OK 0.99\nf w 0 2 PROBLEM 0.01\n");
  EXPECT_FALSE(ok.samples()[0].uncertain());
  EXPECT_TRUE(ok.samples()[1].uncertain());  // no recorded sex: plink's PROBLEM
}

// What is not a sex check is refused with one line that says where and why.
TEST(SexCheckReader, RefusesWhatIsNotOne) {
  const std::string head = "FID\tIID\tPEDSEX\tSNPSEX\tSTATUS\tF\n";
  const std::string counted = "FID\tIID\tPEDSEX\tSNPSEX\tSTATUS\tF\tX_CALLS\tX_HET\n";
  const struct {
    std::string text, message;
  } cases[] = {
      {"", "the file is empty: a sex check starts with a header of the columns FID IID PEDSEX SNPSEX STATUS F"},
      {"FID\tIID\tPEDSEX\tSNPSEX\tF\nf\ti\t1\t1\t0.9\n",
       "line 1: no column STATUS: a sex check's header names the columns FID IID PEDSEX SNPSEX STATUS F "
       "(\"FID\\x09IID\\x09PEDSEX\\x09SNPSEX\\x09F\")"},
      {"fam1,ind1,fam2,ind2\n", "line 1: no column FID: a sex check's header names the columns"},
      {"FID\tIID\tPEDSEX\tSNPSEX\tSTATUS\tF\tF\n", "line 1: the header names the column F twice"},
      {head.substr(0, head.size() - 1) + "\tX_CALLS\n", "line 1: a column X_CALLS without X_HET"},
      {head + "f\ti\t1\t1\tOK\n", "line 2: 5 fields where the header has 6"},
      {head + "f\ti\t1\t3\tOK\t0.9\n", "line 2: SNPSEX wants 0, 1 or 2, not \"3\""},
      {head + "f\ti\tM\t1\tOK\t0.9\n", "line 2: PEDSEX wants 0, 1 or 2, not \"M\""},
      {head + "f\ti\t1\t1\tok\t0.9\n", "line 2: STATUS wants OK or PROBLEM, not \"ok\""},
      {head + "f\ti\t1\t1\tOK\t0.9x\n", "line 2: F wants a number or nan, not \"0.9x\""},
      {head + "f\ti\t1\t1\tOK\tinf\n", "line 2: F wants a number or nan, not \"inf\""},
      {head + "f\t\t1\t1\tOK\t0.9\n", "line 2: an empty FID or IID"},
      {counted + "f\ti\t1\t1\tOK\t0.9\t10\t11\n", "line 2: X_HET 11 is more than X_CALLS 10"},
      {counted + "f\ti\t1\t1\tOK\t0.9\t-1\t0\n", "line 2: X_CALLS wants a whole number, not \"-1\""},
      {head.substr(0, head.size() - 1) + "\tY_CALL_RATE\nf\ti\t1\t1\tOK\t0.9\t1.5\n",
       "line 2: Y_CALL_RATE wants a number from 0 to 1 or nan, not \"1.5\""},
      {head + "f\ti\t1\t1\tOK\t0.9\n\nf\tj\t2\t2\tOK\t0.1\n", "line 3: an empty line"},
      {head + "f\ti\t1\t1\tOK\t0.9\nf\ti\t2\t2\tOK\t0.1\n",
       "line 3: FID \"f\" IID \"i\" again (the sample of line 2)"},
      {head + std::string(70000, 'x'), "line 2: longer than 65536 bytes (no line ends?)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    const std::string got = errorOf(c.text);
    // Only as much of the message as the case gives is compared, as some cases leave out its tail.
    EXPECT_EQ(got.substr(0, c.message.size()), c.message);
    EXPECT_EQ(got.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace pedtally::report
