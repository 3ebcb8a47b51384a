/*
 * Exercises the reading of pair rows and of whole result files, both what is accepted and the
 * complaint about what is not. The first tests hand single lines to parseRow with a line number
 * and look at the fields or at the ResultFileError. The later ones wrap text in a stream, draw
 * rows from ResultReader until it gives none or throws, and reduce the outcome to a small struct
 * that can be compared. rowText turns rows from differently laid out files into one common text,
 * so the classic layout can serve as the reference for the tables of named columns.
 */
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

// The numbers in the row all differ, so two fields read in the wrong order would show. The counts
// still have to obey 2 + 20 + 18 = 40, or the row would be refused.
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
  // The initialiser fills any slots after the five given with zero, so this also requires unused
  // LOD slots to be zero.
  EXPECT_EQ(r.lod, (std::array<double, kMaxLodColumns>{-9.87, -3.10, 0.00, -1.25, -6.02}));
  EXPECT_TRUE(r.flagged);
  EXPECT_EQ(r.line, 7);
  // The putative parent/offspring has LOD -3.10 and the inferred full sibs 0.00, and 0.00 -
  // (-3.10) = 3.10.
  EXPECT_DOUBLE_EQ(r.shortfall(), 3.10);
}

// Rows at the edges of what is accepted: infinities, nan, negative zero, a negative family, the
// largest 32-bit integer, and counts that are all zero. The last row also shows that LODs need not
// have two decimals when read: "-1.5" comes back as "-1.50".
TEST(ParseRow, ValuesTheFileCanHold) {
  struct Case {
    const char* text;
    int putative;
    bool flagged;
    const char* lods;  // the five LODs as formatLod writes them back
    // How far the putative relationship's LOD lies below the inferred one's. In the first case
    // that is 0.00 - (-0.16) = 0.16; a putative LOD of -inf gives inf; "other" has no LOD column
    // of its own, so the result is NaN.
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
    for (int k = 0; k < kLodColumns; ++k) {
      if (!lods.empty()) lods += ' ';
      // Comparing the written text lets nan match nan and tells -0.00 from 0.00, neither of which
      // a comparison of doubles would do.
      lods += formatLod(r.lod[k]);
    }
    EXPECT_EQ(lods, c.lods);
    // NaN is unequal to itself, so it needs its own check.
    if (std::isnan(c.shortfall)) {
      EXPECT_TRUE(std::isnan(r.shortfall()));
    } else {
      // -0.0 equals 0.0 here, so the sign of a zero shortfall is not tested.
      EXPECT_EQ(r.shortfall(), c.shortfall);
    }
  }
  // "-0.00" stays negative zero: it is written back as it was read.
  EXPECT_TRUE(std::signbit(parseRow("1,1,1,2,MZ twins,MZ twins,0,0,12,12,-0.00,-1,-1,-1,-1,", 4).lod[0]));
}

TEST(ParseRow, MalformedRowsNameTheProblem) {
  using namespace std::string_view_literals;
  struct Case {
    // A view with its own length, because one case holds a NUL byte; a plain C string would end
    // there and the rest of the row would be lost.
    std::string_view text;
    const char* message;
  };
  // What follows the last comma is the flag if it is empty or exactly "<<<<", and otherwise counts
  // as one more field. So "...,0.00,<<<<" has 14 fields, while "...,-0.16,<<<" has 16. The
  // negative IBS case adds up (-1 + 6 + 7 = 12), so only a check of the sign can refuse it.
  // "other" is refused here as an inferred relationship though it is accepted as a putative one.
  // For LODs, "infinity", "NaN", an exponent and a leading plus are all refused.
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
      // Without this, a row that parses without an exception would pass the test unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const ResultFileError& e) {
      EXPECT_EQ(e.line(), 9);
      EXPECT_TRUE(std::string(e.what()).starts_with("line 9: ")) << e.what();
      // The expected text is only a part of the message, so the cases can leave out the quoted
      // value where it adds nothing.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

struct Read {
  std::int64_t rows = 0;
  std::int64_t families = 0;
  std::string error;  // empty when the file was read to the end
};

// Counts the rows and families of a whole file. The reader is constructed inside the try, so a
// header refused at construction is reported in the same way as a bad row.
Read readAll(const std::string& text) {
  std::istringstream in(text);
  Read r;
  try {
    ResultReader reader(in);
    while (reader.next()) ++r.rows;
    // Reached only when next() has ended without throwing; after an error families stays 0, while
    // rows keeps the count up to the failure.
    r.families = reader.families();
  } catch (const ResultFileError& e) {
    r.error = e.what();
  }
  return r;
}

// One row with its line end. A family block is closed by a further empty line, which the cases add
// themselves.
constexpr const char* kRow = "1,1,1,2,unrelated,half sibs,1,6,5,12,-9.68,-0.97,-0.07,0.00,-0.16,\n";

TEST(ResultReader, WholeFiles) {
  const std::string head = kHead, row = kRow;
  // The same file with \r\n line ends: a row, an empty line, two rows, and two empty lines. It
  // must give the same counts as with \n.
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
      // Matching from the start pins the line number as well. The counts in the failing cases are
      // placeholders and are not compared.
      EXPECT_TRUE(got.error.starts_with(c.want.error)) << got.error;
    }
  }
}

// A row as the report takes it, with the people by name where the rows
// carry names: the same text for one pair in every form.
std::string rowText(const PairRow& r, const ResultNames* names) {
  std::string t;
  for (auto [f, i] : {std::pair{r.fam1, r.ind1}, std::pair{r.fam2, r.ind2}}) {
    // The row itself carries only integers; the key leads from them back to the names. Without
    // names, or without an entry for the pair, the integers are printed instead.
    const SourceId* id = names ? names->key().find(f, i) : nullptr;
    t += id ? id->family + "/" + id->individual : std::to_string(f) + "/" + std::to_string(i);
    t += ' ';
  }
  std::ostringstream out;
  out << t << kRelationships[r.putative].name << ' ' << kRelationships[r.inferred].name;
  for (int v : r.ibs) out << ' ' << v;
  out << ' ' << r.nTyped;
  for (int k = 0; k < kLodColumns; ++k) out << ' ' << formatLod(r.lod[k]);
  out << (r.flagged ? " flagged" : "");
  return out.str();
}

// Rows read before an error stay in the list, but `named` is set only after a complete read.
struct Rows {
  std::vector<std::string> rows;
  bool named = false;
  std::string error;
};

Rows readRows(const std::string& text) {
  std::istringstream in(text);
  Rows out;
  try {
    ResultReader reader(in);
    while (auto r = reader.next()) out.rows.push_back(rowText(*r, reader.names()));
    // Asked after the rows have been read, since it can be the first row that decides whether the
    // file carries names.
    out.named = reader.names() != nullptr;
  } catch (const ResultFileError& e) {
    out.error = e.what();
  }
  return out;
}

constexpr const char* kTableHeader =
    "fam1\tind1\tfam2\tind2\tputative\tinferred\tflagged\tibs0\tibs1\tibs2\tn_typed\tlod_mz_twins\t"
    "lod_parent_offspring\tlod_full_sibs\tlod_half_sibs\tlod_unrelated\tkinship\tdegree\tibs0_rate\n";

// Swaps separators without quoting anything, so it suits only text whose fields hold no comma or
// quote. The comma-separated rows with the awkward name are therefore written out by hand.
std::string commas(std::string s) {
  for (char& c : s) c = c == '\t' ? ',' : c;
  return s;
}

// The same two pairs in each form pedtally writes, with pedtally's
// integers and with names (one with a comma and a quote, which the
// comma-separated forms quote); columns found by name whatever their
// order, and ones the reader does not know passed over.
TEST(ResultReader, EveryFormGivesTheSameRows) {
  const std::string head = kHead;
  const std::string classic = head +
                              "1,1,1,2,unrelated,half sibs,1,6,5,12,-9.68,-0.97,-0.07,0.00,-0.16,\n"
                              "1,2,3,1,full sibs,unrelated,3,3,6,12,nan,-inf,-inf,-3.00,0.00,<<<<\n\n";
  // Inside quotes a doubled quote stands for one, so the name reads b,"o"b. Family 007 looks like
  // a number but must keep its zeros.
  const std::string named = head +
                            "F1,ann,F1,\"b,\"\"o\"\"b\",unrelated,half sibs,1,6,5,12,-9.68,-0.97,-0.07,0.00,-0.16,\n"
                            "F1,\"b,\"\"o\"\"b\",007,ann,full sibs,unrelated,3,3,6,12,nan,-inf,-inf,-3.00,0.00,<<<<\n\n";
  // The flag is a 1 or 0 in its own column here, not a trailing "<<<<", and no empty line closes a
  // family. The last three columns have no counterpart in the classic layout and do not appear in
  // rowText, so they are not compared.
  const std::string tsvRows =
      "1\t1\t1\t2\tunrelated\thalf sibs\t0\t1\t6\t5\t12\t-9.68\t-0.97\t-0.07\t0.00\t-0.16\t0.0312\t4\t0.083333\n"
      "1\t2\t3\t1\tfull sibs\tunrelated\t1\t3\t3\t6\t12\tnan\t-inf\t-inf\t-3.00\t0.00\tNA\tNA\t0.250000\n";
  const std::string tsv = std::string(kTableHeader) + tsvRows;
  // The tab-separated form leaves the comma and the quotes of a name as they are.
  const std::string tsvNamed =
      std::string(kTableHeader) +
      "F1\tann\tF1\tb,\"o\"b\tunrelated\thalf sibs\t0\t1\t6\t5\t12\t-9.68\t-0.97\t-0.07\t0.00\t-0.16\t0.0312\t4\t0.083333\n"
      "F1\tb,\"o\"b\t007\tann\tfull sibs\tunrelated\t1\t3\t3\t6\t12\tnan\t-inf\t-inf\t-3.00\t0.00\tNA\tNA\t0.250000\n";
  const std::string csvNamed =
      commas(kTableHeader) +
      "F1,ann,F1,\"b,\"\"o\"\"b\",unrelated,half sibs,0,1,6,5,12,-9.68,-0.97,-0.07,0.00,-0.16,0.0312,4,0.083333\n"
      "F1,\"b,\"\"o\"\"b\",007,ann,full sibs,unrelated,1,3,3,6,12,nan,-inf,-inf,-3.00,0.00,NA,NA,0.250000\n";
  // The LODs first, a column of the future at the end, \r\n and a byte
  // order mark.
  const std::string reordered =
      "\xEF\xBB\xBFlod_mz_twins,lod_parent_offspring,lod_full_sibs,lod_half_sibs,lod_unrelated,fam1,ind1,fam2,"
      "ind2,putative,inferred,flagged,ibs0,ibs1,ibs2,n_typed,lod_cousins\r\n"
      "-9.68,-0.97,-0.07,0.00,-0.16,1,1,1,2,unrelated,half sibs,0,1,6,5,12,x\r\n"
      "nan,-inf,-inf,-3.00,0.00,1,2,3,1,full sibs,unrelated,1,3,3,6,12,y\r\n";
  const Rows want = readRows(classic), wantNamed = readRows(named);
  ASSERT_EQ(want.error, "");
  // Makes sure the reference is not empty; otherwise tables that gave no rows would compare equal
  // to it.
  ASSERT_EQ(want.rows.size(), 2u);
  EXPECT_FALSE(want.named);
  ASSERT_EQ(wantNamed.error, "");
  EXPECT_TRUE(wantNamed.named);
  // Spelled out in full, so that a mistake shared by all the layouts cannot hide behind their
  // agreement.
  EXPECT_EQ(wantNamed.rows[1], "F1/b,\"o\"b 007/ann full sibs unrelated 3 3 6 12 nan -inf -inf -3.00 0.00 flagged");
  for (const auto& [text, expected] : {std::pair{tsv, &want}, std::pair{commas(tsv), &want},
                                       std::pair{reordered, &want}, std::pair{tsvNamed, &wantNamed},
                                       std::pair{csvNamed, &wantNamed}}) {
    SCOPED_TRACE(text);
    const Rows got = readRows(text);
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.rows, expected->rows);
    EXPECT_EQ(got.named, expected->named);
  }
  // Told that the rows name people, numbers are names too.
  std::istringstream told(tsv);
  // The same text read without the second argument gives plain integers, as the loop above has
  // checked.
  ResultReader reader(told, true);
  ASSERT_TRUE(reader.next());
  ASSERT_NE(reader.names(), nullptr);
  EXPECT_EQ(reader.names()->key().find(1, 2)->individual, "2");
  // Else the first row decides: names that look like numbers after it stay names.
  const Rows mixed = readRows(std::string(kTableHeader) +
                              "A\t1\tA\t2\tunrelated\tunrelated\t0\t0\t0\t0\t0\t0.00\t0.00\t0.00\t0.00\t0.00\tNA\tNA\t0\n"
                              "1\t1\t1\t2\tunrelated\tunrelated\t0\t0\t0\t0\t0\t0.00\t0.00\t0.00\t0.00\t0.00\tNA\tNA\t0\n");
  EXPECT_EQ(mixed.error, "");
  EXPECT_TRUE(mixed.named);
  // The first 8 characters are the two people, which is the part that depends on names or numbers.
  EXPECT_EQ(mixed.rows[1].substr(0, 8), "1/1 1/2 ");
}

TEST(ResultReader, MalformedTablesNameTheProblem) {
  const std::string header = kTableHeader;
  const std::string row =
      "1\t1\t1\t2\tunrelated\thalf sibs\t0\t1\t6\t5\t12\t-9.68\t-0.97\t-0.07\t0.00\t-0.16\t0.0312\t4\t0.083333\n";
  std::string noFam2 = header;
  // The renamed column is itself passed over as unknown, so what remains to complain about is the
  // absent fam2.
  noFam2.replace(noFam2.find("fam2"), 4, "famx");
  std::string twice = header;
  // kinship is overwritten rather than a column added, so the header keeps its 19 columns and only
  // the duplicate is wrong.
  twice.replace(twice.find("kinship"), 7, "ibs0");
  std::string flag2 = row;
  // The search text spans flagged, ibs0 and ibs1 to find the right place; only the three
  // characters around the flag are replaced.
  flag2.replace(flag2.find("\t0\t1\t6"), 3, "\t2\t");
  // Extended relationships in a table without their columns, and some of
  // their columns without the others.
  std::string extendedInFive = row;
  extendedInFive.replace(extendedInFive.find("half sibs"), 9, "half first cousins");
  std::string someExtended = header;
  someExtended.replace(someExtended.find("kinship"), 7, "lod_grandparent");
  struct Case {
    std::string text;
    const char* error;
  };
  // substr(2) drops the leading "1," of a row so that a badly quoted first field can take its
  // place, and substr(1) drops just the digit so that "A" becomes the family. noFam2 appears twice
  // to check two parts of one message.
  const Case cases[] = {
      {noFam2 + row, "line 1: wrong header: expected \",,,,putative"},
      {noFam2 + row, "which has no column fam2"},
      {twice + row, "line 1: the header names the column ibs0 twice"},
      {header + row + "1\t1\n", "line 3: expected 19 fields as the header has, found 2"},
      {header + flag2, "line 2: flagged is neither 1 nor 0: \"2\""},
      {header + extendedInFive, "line 2: unknown inferred relationship \"half first cousins\""},
      {someExtended + row,
       "line 1: the header has 1 of the 6 extended relationships' LOD columns, but no column "
       "lod_great_grandparent"},
      {header + row + "\n" + row, "line 3: an empty line in a table of named columns"},
      {header + row + row.substr(0, 20), "line 3: last line has no line end"},
      {commas(header) + "\"1,1,1,2\n", "line 2: a quoted field is not closed on its line"},
      {commas(header) + std::string("\"1\"x,") + commas(row).substr(2), "line 2: text after the closing quote"},
      {commas(header) + std::string("1\",") + commas(row).substr(2), "line 2: a quote inside a field"},
      // Integers in the first row: pedtally's numbers, which a name later cannot be.
      {header + row + std::string("A") + row.substr(1), "line 3: fam1 is not an integer: \"A\""},
      {std::string(kHead) + "F1,a,F1,b,unrelated,half sibs,1,6,5,12,-9.68,-0.97,-0.07,0.00,-0.16\n\n",
       "line 4: expected 15 fields each followed by a comma"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Rows got = readRows(c.text);
    // An accepted file leaves the error empty, and no expected text is found in that, so it fails
    // here too.
    EXPECT_NE(got.error.find(c.error), std::string::npos) << got.error;
  }
}

}  // namespace
}  // namespace pedtally::report
