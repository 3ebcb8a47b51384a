#include "report/result_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace pedtally::report {
namespace {

constexpr const char* kHead =
    ",,,,putative,inferred,,IBS,,,LOD,LOD,LOD,LOD,LOD\n"
    "fam1,ind1,fam2,ind2,relationship,relationship,0,1,2,n_typed,MZtwins,par/off,fullsibs,"
    "halfsibs,unrelated\n\n";

TEST(ParseRow, ReadsEveryField) {
  PairRow r = parseRow("12,5,13,9,parent/offspring,full sibs,2,20,18,40,-9.87,-3.10,0.00,-1.25,-6.02,<<<<", 7);
  EXPECT_EQ(r.fam1, 12);
  EXPECT_EQ(r.ind1, 5);
  EXPECT_EQ(r.fam2, 13);
  EXPECT_EQ(r.ind2, 9);
  EXPECT_EQ(r.putative, kParentOffspring);
  EXPECT_EQ(r.inferred, kFullSibs);
  EXPECT_EQ(r.ibs, (std::array<int, 3>{2, 20, 18}));
  EXPECT_EQ(r.nTyped, 40);
  EXPECT_EQ(r.lod, (std::array<double, 5>{-9.87, -3.10, 0.00, -1.25, -6.02}));
  EXPECT_TRUE(r.flagged);
  EXPECT_EQ(r.line, 7);
  EXPECT_DOUBLE_EQ(r.shortfall(), 3.10);
}

TEST(ParseRow, ValuesTheFileCanHold) {
  struct Case {
    const char* text;
    int putative;
    bool flagged;
    const char* lods;  // the five LODs as formatLod writes them back
    double shortfall;
  };
  const double inf = INFINITY;
  const Case cases[] = {
      {"1,1,1,2,unrelated,half sibs,1,6,5,12,-9.68,-0.97,-0.07,0.00,-0.16,", kUnrelated, false,
       "-9.68 -0.97 -0.07 0.00 -0.16", 0.16},
      {"1,1,1,2,MZ twins,MZ twins,0,0,12,12,-0.00,-inf,-inf,-inf,-inf,", kMZTwins, false,
       "-0.00 -inf -inf -inf -inf", 0.0},
      {"1,1,1,2,full sibs,unrelated,3,3,6,12,nan,-inf,-inf,-3.00,0.00,<<<<", kFullSibs, true,
       "nan -inf -inf -3.00 0.00", inf},
      {"1,1,2,2,other,unrelated,3,3,6,12,inf,nan,-1.00,-3.00,0.00,", kOther, false,
       "inf nan -1.00 -3.00 0.00", NAN},
      {"-3,0,2147483647,2,half sibs,half sibs,0,0,0,0,-12345.67,-1.5,-0,0.00,-2.01,", kHalfSibs,
       false, "-12345.67 -1.50 -0.00 0.00 -2.01", -0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PairRow r = parseRow(c.text, 4);
    EXPECT_EQ(r.putative, c.putative);
    EXPECT_EQ(r.flagged, c.flagged);
    std::string lods;
    for (double v : r.lod) {
      if (!lods.empty()) lods += ' ';
      lods += formatLod(v);
    }
    EXPECT_EQ(lods, c.lods);
    if (std::isnan(c.shortfall)) {
      EXPECT_TRUE(std::isnan(r.shortfall()));
    } else {
      EXPECT_EQ(r.shortfall(), c.shortfall);
    }
  }
  // "-0.00" stays negative zero: it is written back as it was read.
  EXPECT_TRUE(std::signbit(parseRow("1,1,1,2,MZ twins,MZ twins,0,0,12,12,-0.00,-1,-1,-1,-1,", 4).lod[0]));
}

TEST(ParseRow, MalformedRowsNameTheProblem) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    const char* message;
  };
  const Case cases[] = {
      {"1,1,1,2,unrelated,half sibs,1,6,5,12,-9.68,-0.97,-0.07,0.00,-0.16", "found 15 fields"},
      {"1,1,1,2,unrelated,half sibs,1,6,5,12,-9.68,-0.97,-0.07,0.00,", "found 14 fields"},
      {"1,1,1,2,unrelated,half sibs,1,6,5,12,-9.68,-0.97,-0.07,0.00,<<<<", "found 14 fields"},
      {"1,1,1,2,unrelated,half sibs,1,6,5,12,-9.68,-0.97,-0.07,0.00,-0.16,x,", "found 16 fields"},
      {"1,1,1,2,unrelated,half sibs,1,6,5,12,-9.68,-0.97,-0.07,0.00,-0.16,<<<", "found 16 fields"},
      {"1,1,1,2,unrelated,half sibs,1,6,5,12,-9.68,-0.97,-0.07,0.00,-0.16,<<<<,", "found 16 fields"},
      {"1,a,1,2,unrelated,half sibs,1,6,5,12,-9.68,-0.97,-0.07,0.00,-0.16,", "ind1 is not an integer: \"a\""},
      {"1,1,1,2.5,unrelated,half sibs,1,6,5,12,-9.68,-0.97,-0.07,0.00,-0.16,", "ind2 is not an integer"},
      {"1,1,1,,unrelated,half sibs,1,6,5,12,-9.68,-0.97,-0.07,0.00,-0.16,", "ind2 is not an integer"},
      {"1,1,1,2,cousins,half sibs,1,6,5,12,-9.68,-0.97,-0.07,0.00,-0.16,", "unknown putative relationship \"cousins\""},
      {"1,1,1,2,unrelated,other,1,6,5,12,-9.68,-0.97,-0.07,0.00,-0.16,", "unknown inferred relationship \"other\""},
      {"1,1,1,2,unrelated,Half sibs,1,6,5,12,-9.68,-0.97,-0.07,0.00,-0.16,", "unknown inferred relationship"},
      {"1,1,1,2,unrelated,half sibs,1,6,5,13,-9.68,-0.97,-0.07,0.00,-0.16,", "n_typed 13 is not IBS 0 + IBS 1 + IBS 2 = 12"},
      {"1,1,1,2,unrelated,half sibs,-1,6,7,12,-9.68,-0.97,-0.07,0.00,-0.16,", "IBS 0 is negative"},
      {"1,1,1,2,unrelated,half sibs,1,6,5,12,-9.68,-0.97,x,0.00,-0.16,", "LOD full sibs is not a number: \"x\""},
      {"1,1,1,2,unrelated,half sibs,1,6,5,12,-9.68,-0.97,x\0y\n,0.00,-0.16,"sv, "LOD full sibs is not a number: \"x\\x00y\\x0A\""},
      {"1,1,1,2,unrelated,half sibs,1,6,5,12,-9.68,-0.97,-0.07,,-0.16,", "LOD half sibs is not a number"},
      {"1,1,1,2,unrelated,half sibs,1,6,5,12,-9.68,-0.97,-0.07,0.00,infinity,", "LOD unrelated is not a number"},
      {"1,1,1,2,unrelated,half sibs,1,6,5,12,-9.68,-0.97,-0.07,0.00,1e3,", "LOD unrelated is not a number"},
      {"1,1,1,2,unrelated,half sibs,1,6,5,12,+1.00,-0.97,-0.07,0.00,-0.16,", "LOD MZ twins is not a number"},
      {"1,1,1,2,unrelated,half sibs,1,6,5,12,-9.68,NaN,-0.07,0.00,-0.16,", "LOD parent/offspring is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parseRow(c.text, 9);
      ADD_FAILURE() << "accepted";
    } catch (const ResultFileError& e) {
      EXPECT_EQ(e.line(), 9);
      EXPECT_TRUE(std::string(e.what()).starts_with("line 9: ")) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

struct Read {
  std::int64_t rows = 0;
  std::int64_t families = 0;
  std::string error;  // empty when the file was read to the end
};

Read readAll(const std::string& text) {
  std::istringstream in(text);
  Read r;
  try {
    ResultReader reader(in);
    while (reader.next()) ++r.rows;
    r.families = reader.families();
  } catch (const ResultFileError& e) {
    r.error = e.what();
  }
  return r;
}

constexpr const char* kRow = "1,1,1,2,unrelated,half sibs,1,6,5,12,-9.68,-0.97,-0.07,0.00,-0.16,\n";

TEST(ResultReader, WholeFiles) {
  const std::string head = kHead, row = kRow;
  std::string crlf;
  for (char c : head + row + "\n" + row + row + "\n\n") crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  struct Case {
    std::string text;
    Read want;
  };
  const Case cases[] = {
      {head, {0, 0, ""}},
      {head + "\n\n\n", {0, 3, ""}},
      {head + row + "\n" + row + row + "\n\n", {3, 3, ""}},
      {crlf, {3, 3, ""}},
      {"", {0, 0, "line 1: file ends before the header is complete"}},
      {head.substr(0, head.size() - 1), {0, 0, "line 3: file ends before the header is complete"}},
      {"x" + head, {0, 0, "line 1: wrong header"}},
      {",,,,putative,inferred,,IBS,,,LOD,LOD,LOD,LOD,LOD\nfam1,ind1\n\n", {0, 0, "line 2: wrong header"}},
      {head.substr(0, head.size() - 1) + row, {0, 0, "line 3: expected an empty line after the header"}},
      {head + row, {0, 0, "line 4: file ends inside a family block"}},
      {head + row + "\n" + row, {0, 0, "line 6: file ends inside a family block"}},
      {head + row + row.substr(0, row.size() - 1), {0, 0, "line 5: last line has no line end"}},
      {head + row + "\n" + row + "1,1,1,2,unrelated\n\n", {0, 0, "line 7: expected 15 fields"}},
      // A line of the most bytes allowed is read (and refused as a row);
      // one byte more, or a file without line ends, is refused as too long.
      {head + std::string(kMaxLineBytes, 'x') + "\n\n", {0, 0, "line 4: expected 15 fields"}},
      {head + row + std::string(kMaxLineBytes + 1, 'x') + "\n\n",
       {0, 0, "line 5: longer than 1048576 bytes, the most a line may hold"}},
      {std::string(3 * kMaxLineBytes, '\0'), {0, 0, "line 1: longer than 1048576 bytes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Read got = readAll(c.text);
    if (c.want.error.empty()) {
      EXPECT_EQ(got.error, "");
      EXPECT_EQ(got.rows, c.want.rows);
      EXPECT_EQ(got.families, c.want.families);
    } else {
      EXPECT_TRUE(got.error.starts_with(c.want.error)) << got.error;
    }
  }
}

}  // namespace
}  // namespace pedtally::report
