/*
 * Checks how CSV text is read and written, and how the flagged-pairs CSV built on top of it turns
 * out. Most tests parse a literal text through an in-memory stream and compare whole records, or
 * compare the message of the CsvError it raises. The tests of the flagged output go a full circle:
 * a key and some result rows are parsed, written through FlaggedCsv, and read back with the same
 * CSV reader, so they compare field values rather than quoting. Quoting itself is pinned down
 * separately, on single fields.
 */
#include "files/csv.h"

#include <gtest/gtest.h>

#include <sstream>

#include "report/flagged_csv.h"
#include "report/result_file.h"
#include "report/sex_check.h"

namespace pedtally::report {
namespace {

using Records = std::vector<std::vector<std::string>>;

// Reads until next() returns an empty optional. A CsvError from a bad record passes through to the
// caller, which is how errorOf gets to see it.
Records readCsv(const std::string& text) {
  std::istringstream in(text);
  CsvReader csv(in);
  Records out;
  while (auto rec = csv.next()) out.push_back(*rec);
  return out;
}

// Gives an empty string when f throws nothing, so a comparison with an expected message also fails
// if the error never came. Exceptions of other types are not caught here and fail the test.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CsvError& e) {
    return e.what();
  }
  return "";
}

TEST(CsvReader, QuotingAsRfc4180) {
  struct Case {
    std::string text;
    Records want;
  };
  // Inside quotes a line end is data and keeps its bytes, \r\n included; outside, \n or \r\n ends
  // the record. Two commas alone make three empty fields, and """" is a field holding one quote.
  const Case cases[] = {
      {"a,b,c\n", {{"a", "b", "c"}}},
      {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"a,b", {{"a", "b"}}},  // no line end after the last record
      {",,\n", {{"", "", ""}}},
      {"\"x, y\",\"say \"\"hi\"\"\"\n", {{"x, y", "say \"hi\""}}},
      {"\"two\nlines\",\"crlf\r\nkept\"\r\nnext\n", {{"two\nlines", "crlf\r\nkept"}, {"next"}}},
      {"\"\",\"\"\"\"\n", {{"", "\""}}},
      {"<b>&amp;,'q'\n", {{"<b>&amp;", "'q'"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readCsv(c.text), c.want);
  }
  EXPECT_EQ(errorOf([] { readCsv("a\n\"open\nstill open"); }),
            "line 2: a quoted field is not closed before the end of the file");
  EXPECT_EQ(errorOf([] { readCsv("a\nb\"c\n"); }),
            "line 2: a quote inside an unquoted field, or text after a closing quote");
  EXPECT_EQ(errorOf([] { readCsv("\"a\"b\n"); }),
            "line 1: a quote inside an unquoted field, or text after a closing quote");
}

TEST(CsvWriter, QuotesOnlyWhatNeedsItAndReadsBack) {
  EXPECT_EQ(csvField("plain"), "plain");
  EXPECT_EQ(csvField(""), "");
  EXPECT_EQ(csvField("a,b"), "\"a,b\"");
  EXPECT_EQ(csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(csvField("x\ny"), "\"x\ny\"");
  // A leading space is enough for quotes, though the field holds no comma, quote or line end.
  EXPECT_EQ(csvField(" pad"), "\" pad\"");

  const std::vector<std::string> nasty = {"", "a,b", "\"", "line\nbreak", "cr\r\nlf", "<&>", " x ", "\xc3\xa9"};
  std::ostringstream out;
  writeCsvRecord(out, nasty);
  writeCsvRecord(out, {"end"});
  // The record before "end" must close with \r\n too, not only the last one.
  EXPECT_TRUE(out.str().ends_with("\r\nend\r\n"));
  EXPECT_EQ(readCsv(out.str()), (Records{nasty, {"end"}}));
}

// Three records on four lines after the header, because the name in the second holds a line end.
// Tests that count entries or look up (1, 2) depend on that.
constexpr const char* kKey =
    "family,individual,source_family,source_individual\r\n"
    "1,1,\"Smith, J.\",\"<b>Bob</b> & \"\"Al\"\"\"\r\n"
    "1,2,\"Smith, J.\",\"Ann\nsecond line\"\r\n"
    "2,7,F2,'x'\r\n";

TEST(IdKey, ReadsSourceIdentifiers) {
  std::istringstream in(kKey);
  IdKey key = IdKey::read(in);
  EXPECT_EQ(key.size(), 3u);
  ASSERT_NE(key.find(1, 1), nullptr);
  EXPECT_EQ(key.find(1, 1)->family, "Smith, J.");
  EXPECT_EQ(key.find(1, 1)->individual, "<b>Bob</b> & \"Al\"");
  EXPECT_EQ(key.find(1, 2)->individual, "Ann\nsecond line");
  EXPECT_EQ(key.find(2, 7)->individual, "'x'");
  // Both numbers have to match: family 2 is in the key, but only with individual 7.
  EXPECT_EQ(key.find(2, 1), nullptr);
  // A UTF-8 byte order mark before the header must not become part of the first column name.
  std::istringstream withMark("\xEF\xBB\xBF" + std::string(kKey));
  EXPECT_EQ(IdKey::read(withMark).size(), 3u);
  EXPECT_EQ(*key.familyName(2), "F2");
  EXPECT_EQ(key.familyName(3), nullptr);
}

TEST(IdKey, BadKeyFilesNameTheLine) {
  const std::string head = "family,individual,source_family,source_individual\n";
  struct Case {
    std::string text;
    const char* error;
  };
  // Control bytes in a quoted value appear escaped in the message, such as \x0A. The text with a
  // NUL is built with an explicit length of 11, as it would otherwise end at the NUL.
  const Case cases[] = {
      {"", "line 1: expected the header"},
      {"family,individual,source\n", "line 1: expected the header"},
      {head + "1,1,a\n", "line 2: expected 4 fields, found 3"},
      {head + "1,\"x\ny\",a,b\nz,1,a,b\n", "line 2: individual is not an integer: \"x\\x0Ay\""},
      {head + std::string("1,\"7\0\",a,b\n", 11), "line 2: individual is not an integer: \"7\\x00\""},
      {head + "1,\"x\ny\",a,b\n", "line 2: individual is not an integer"},
      {head + "1,1,\"a\nb\",c\nz,1,a,b\n", "line 4: family is not an integer: \"z\""},
      {head + "1,1,a,b\n2,2,c,d\n1,1,e,f\n", "line 4: family 1 individual 1 is listed twice"},
      // A file without line ends, or a quote never closed, stops at the
      // longest record allowed.
      {std::string(3 * kMaxRecordBytes, '\0'), "line 1: a record longer than 1048576 bytes"},
      {head + "1,1,a,b\n1,2,\"" + std::string(kMaxRecordBytes, 'x'), "line 3: a record longer than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    // Compares only the start of the message, so a case may leave out its tail. The failure output
    // parses again from a new stream, since the first has already been read.
    EXPECT_TRUE(errorOf([&] { IdKey::read(in); }).starts_with(c.error)) << errorOf([&] {
      std::istringstream again(c.text);
      IdKey::read(again);
    });
  }
}

// The limit is inclusive: 6 bytes before the identifier, 1048569 in it and 1 for the line end make
// exactly 1048576.
TEST(IdKey, RecordOfTheMostBytesAllowed) {
  // "1,1,a," and the line end around the longest identifier that fits.
  const std::string id(kMaxRecordBytes - 7, 'b');
  std::istringstream in("family,individual,source_family,source_individual\n1,1,a," + id + "\n");
  IdKey key = IdKey::read(in);
  ASSERT_NE(key.find(1, 1), nullptr);
  EXPECT_EQ(key.find(1, 1)->individual, id);
}

TEST(FlaggedCsv, SourceIdentifiersQuoted) {
  std::istringstream in(kKey);
  IdKey key = IdKey::read(in);
  // Both members of the first pair are in kKey; the second pair has 9,9, which is not.
  const PairRow rows[] = {
      parseRow("1,1,1,2,parent/offspring,unrelated,2,5,5,12,-10.11,-3.10,-0.98,-0.45,0.00,<<<<", 4),
      parseRow("1,2,9,9,full sibs,unrelated,2,5,5,12,nan,-inf,-2.50,-0.45,0.00,<<<<", 5)};
  auto write = [&](std::ostream& out, const IdKey* k) {
    FlaggedCsv csv(out, k);
    for (const PairRow& r : rows) csv.add(r);
  };
  std::ostringstream out;
  write(out, &key);
  Records got = readCsv(out.str());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0][2], "source_family1");
  // Each member takes four fields, numbers then source identifiers, so the second member starts at
  // index 4. The row's closing <<<< is not written out.
  EXPECT_EQ(got[1], (std::vector<std::string>{"1", "1", "Smith, J.", "<b>Bob</b> & \"Al\"", "1", "2",
                                              "Smith, J.", "Ann\nsecond line", "parent/offspring",
                                              "unrelated", "2", "5", "5", "12", "-10.11", "-3.10",
                                              "-0.98", "-0.45", "0.00"}));
  // Not in the key: empty source fields. Non-finite LODs as in the result file.
  EXPECT_EQ(std::vector<std::string>(got[2].begin() + 4, got[2].begin() + 8),
            (std::vector<std::string>{"9", "9", "", ""}));
  EXPECT_EQ(std::vector<std::string>(got[2].end() - 5, got[2].end()),
            (std::vector<std::string>{"nan", "-inf", "-2.50", "-0.45", "0.00"}));

  // Without a key the source columns stay in place and are empty, so the later columns do not
  // shift.
  std::ostringstream bare;
  write(bare, nullptr);
  EXPECT_EQ(readCsv(bare.str())[1][3], "");
}

// Source identifiers a spreadsheet would run: byte for byte by default;
// with the guard, a ' before them and only them, the numbers and LODs
// (negative ones too) untouched.
TEST(FlaggedCsv, FormulaGuardOnlyWhenAsked) {
  std::istringstream in("family,individual,source_family,source_individual\n"
                        "1,1,\"=HYPERLINK(\"\"http://x\"\")\",+1\n1,2,-2,@SUM(A1)\n2,1,\"\tx\",a=b\n");
  IdKey key = IdKey::read(in);
  const PairRow rows[] = {parseRow("1,1,1,2,full sibs,unrelated,2,5,5,12,-10.11,-3.10,-0.98,-0.45,0.00,<<<<", 4),
                          parseRow("2,1,1,1,full sibs,unrelated,2,5,5,12,-10.11,-3.10,-0.98,-0.45,0.00,<<<<", 5)};
  for (bool guard : {false, true}) {
    SCOPED_TRACE(guard ? "guarded" : "as they are");
    std::ostringstream out;
    FlaggedCsv csv(out, &key, guard);
    for (const PairRow& r : rows) csv.add(r);
    const Records got = readCsv(out.str());
    ASSERT_EQ(got.size(), 3u);
    const std::string q = guard ? "'" : "";
    EXPECT_EQ(got[1], (std::vector<std::string>{"1", "1", q + "=HYPERLINK(\"http://x\")", q + "+1", "1", "2",
                                                q + "-2", q + "@SUM(A1)", "full sibs", "unrelated", "2", "5",
                                                "5", "12", "-10.11", "-3.10", "-0.98", "-0.45", "0.00"}));
    // A leading tab is guarded as well, but an = further in is not, so a=b stays as it is.
    EXPECT_EQ(got[2][2], q + "\tx");
    EXPECT_EQ(got[2][3], "a=b");
  }
}

// With a sex check, a last column names the members of uncertain sex, by
// the key's identifiers where there is a key and by the numbers where not.
TEST(FlaggedCsv, UncertainSexOfEachMember) {
  std::istringstream keyText("family,individual,source_family,source_individual\n1,1,F,a\n1,2,F,b\n1,3,F,c\n");
  const IdKey key = IdKey::read(keyText);
  // a: recorded male, female by genotype; b: no call; c: as recorded.
  std::istringstream sexText("FID IID PEDSEX SNPSEX STATUS F\nF a 1 2 PROBLEM 0.01\nF b 2 0 PROBLEM 0.5\n"
                             "F c 1 1 OK 0.99\n1 3 1 2 PROBLEM 0.02\n");
  const SexCheck check = SexCheck::read(sexText);
  const std::string lods = ",unrelated,2,5,5,12,-10.11,-3.10,-0.98,-0.45,0.00,<<<<";
  const PairRow rows[] = {parseRow("1,1,1,2,full sibs" + lods, 4), parseRow("1,1,1,3,full sibs" + lods, 5),
                          parseRow("1,3,1,2,full sibs" + lods, 6), parseRow("1,3,9,9,full sibs" + lods, 7)};
  // With the key, individuals 1 and 2 become F a and F b, both uncertain, and 3 becomes F c, which
  // is not; the pair 1,3 thus gives "1". Without it only the sex check's own entry "1 3" matches,
  // so the same pair gives "2", its second member.
  const struct {
    const IdKey* key;
    std::vector<std::string> want;
  } cases[] = {{&key, {"both", "1", "2", ""}}, {nullptr, {"", "2", "1", "1"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key ? "key" : "numbers");
    std::ostringstream out;
    FlaggedCsv csv(out, c.key, false, kLodColumns, &check);
    for (const PairRow& r : rows) csv.add(r);
    const Records got = readCsv(out.str());
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].back(), "uncertain_sex");
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      // The last column is there even when its value is empty, so each row is as long as the
      // header.
      EXPECT_EQ(got[i + 1].size(), got[0].size());
      EXPECT_EQ(got[i + 1].back(), c.want[i]) << i;
    }
  }
}

}  // namespace
}  // namespace pedtally::report
