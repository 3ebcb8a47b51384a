// Whole runs on input that a new user might try: files cut short, words and
// fractions where numbers belong, absurd counts, missing, unreadable or
// binary files, NUL bytes and tokens longer than the reader's block, even
// one that never ends. Each
// must end with status 1 and one message that names the file and the place,
// shows no raw control byte, and leaves a result file of an earlier run as it
// was. Line ends and the final newline must not matter, and allele numbers
// outside a marker's range must not reach outside a table.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/run_harness.h"

using namespace pedtally_test;

namespace {

const std::string kProgram = PEDTALLY_BIN;
const std::string kData = PEDTALLY_TEST_DATA;
const std::string kEarlierResult = "fam1,ind1\nresult of an earlier run\n";

const std::string kMap = "1\n2\n10\n2 0.5 0.5\n3 0.2 0.3 0.5\n";
const std::string kGen = "1 0\n7 2\n1 0 0 1  1 2  1 3\n2 0 0 2  2 2  3 3\n";

// How one input file is laid out in the scratch directory.
struct Input {
  enum Kind { kText, kMissing, kDirectory, kUnreadable, kLink } kind = kText;
  std::string text;  // the content, or where the link points
};
Input text(std::string t) { return {Input::kText, std::move(t)}; }
Input missing() { return {Input::kMissing, ""}; }
Input directory() { return {Input::kDirectory, ""}; }
Input unreadable(std::string t) { return {Input::kUnreadable, std::move(t)}; }
Input link(std::string target) { return {Input::kLink, std::move(target)}; }

void put(const Scratch& s, const std::string& name, const Input& in) {
  const std::string p = s.path(name);
  switch (in.kind) {
    case Input::kText: writeFile(p, in.text); break;
    case Input::kMissing: break;
    case Input::kDirectory: ASSERT_EQ(mkdir(p.c_str(), 0755), 0); break;
    case Input::kUnreadable:
      writeFile(p, in.text);
      ASSERT_EQ(chmod(p.c_str(), 0), 0);
      break;
    case Input::kLink: ASSERT_EQ(symlink(in.text.c_str(), p.c_str()), 0); break;
  }
}

// The output must end with exactly one message, on its last line, matching
// `pattern`; no other line may hold one, and no byte of it may be a control
// byte other than the line ends.
void expectOneMessage(const std::string& output, const std::string& pattern) {
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(output.back(), '\n');
  const std::size_t lastStart = output.find_last_of('\n', output.size() - 2);
  const std::size_t from = lastStart == std::string::npos ? 0 : lastStart + 1;
  const std::string last = output.substr(from, output.size() - 1 - from);
  EXPECT_TRUE(std::regex_search(last, std::regex(pattern))) << "last line: " << last;
  const std::regex anyMessage("Error in |Cannot ");
  const auto found = std::distance(std::sregex_iterator(output.begin(), output.end(), anyMessage),
                                   std::sregex_iterator());
  EXPECT_EQ(found, 1) << output;
  for (unsigned char c : output) {
    if (c == '\n') continue;
    ASSERT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << static_cast<int>(c) << " in\n" << output;
  }
}

struct BadCase {
  BadCase(const char* n, Input m, Input g, std::string p, std::string o = "")
      : name(n), map(std::move(m)), gen(std::move(g)), pattern(std::move(p)), output(std::move(o)) {}
  const char* name;
  Input map;
  Input gen;
  std::string pattern;  // what the message must match (ECMAScript regex); "" for any
  std::string output;   // when given: the whole standard output after the banner
};

const std::string kInMap = "^Error in pedtally\\.map";
const std::string kInGen = "^Error in pedtally\\.gen";
std::string mapEnds(int line, const std::string& what) {
  return kInMap + ": the file ends after line " + std::to_string(line) + "; expected " + what + "$";
}
std::string genEnds(int line, const std::string& what) {
  return kInGen + ": the file ends after line " + std::to_string(line) + "; expected " + what + "$";
}
std::string mapFound(int line, const std::string& what, const std::string& token) {
  return kInMap + ", line " + std::to_string(line) + ": expected " + what + ", found \"" + token +
         "\"$";
}
std::string genFound(int line, const std::string& what, const std::string& token) {
  return kInGen + ", line " + std::to_string(line) + ": expected " + what + ", found \"" + token +
         "\"$";
}
const std::string kInd1 = "individual 1 \\(identifier 1\\) of family 1 \\(identifier 7\\)";
const std::string kInd2 = "individual 2 \\(identifier 2\\) of family 1 \\(identifier 7\\)";

// A map whose third line is longer than the reader's block: 200000 markers
// on one chromosome, every token on that line, the last frequency a word.
std::string mapWithLongLine() {
  const int n = 200000;
  std::string s = "1\n" + std::to_string(n) + "\n";
  for (int k = 1; k < n; ++k) s += "1 ";
  for (int k = 1; k < n; ++k) s += "1 1 ";
  return s + "1 x\n";
}

std::string genMarker2Is(const std::string& allele) {
  return "1 0\n7 2\n1 0 0 1  1 2  " + allele + " 3\n2 0 0 2  2 2  3 3\n";
}

const std::string kLong(std::size_t{1} << 21, '5');  // twice the reader's block


// The exact standard output of the first failures a user meets.
const char kMapLoaded[] =
    " -Loading marker/map information from pedtally.map\n"
    " ---No. chromosomes: 1\n"
    " ---No. markers: 2\n"
    " -Loading genotype information from pedtally.gen\n";

std::string afterMap(const std::string& rest) { return kMapLoaded + rest; }
std::string mapLine(const std::string& rest) {
  return " -Loading marker/map information from pedtally.map\n" + rest;
}

const std::string kNoMap = mapLine("Cannot open file pedtally.map\n");
const std::string kNegChrom = mapLine("Cannot allocate memory for -1 chromosomes\n");
const std::string kZeroMarkers = mapLine(
    " ---No. chromosomes: 2\n ---No. markers: 0\n"
    "Error in pedtally.map, line 2: chromosome 1 has 0 markers; every chromosome needs at least one\n");
const std::string kZeroMarkersLater = mapLine(
    " ---No. chromosomes: 2\n ---No. markers: 1 -4Cannot allocate memory for -4 markers on chr 2\n");
const std::string kNegAlleles = mapLine(
    " ---No. chromosomes: 1\n ---No. markers: 2Cannot allocate mem for -2 alle. for mar. 2 on chr 1\n");
const std::string kNoGen = afterMap("Cannot open file pedtally.gen\n");
const std::string kNegFamilies =
    afterMap(" ---No. families: -3\n ---Families:Cannot allocate memory for -3 families\n");
const std::string kNegInd = afterMap(
    " ---No. families: 2\n ---Families: 7Cannot allocate memory for -1 individuals in family 1\n");
const std::string kNegIndLater = afterMap(
    " ---No. families: 2\n ---Families: 7 8Cannot allocate memory for -5 individuals in family 2\n");
const std::string kMapEnds = mapLine(
    " ---No. chromosomes: 1\n ---No. markers: 2\n"
    "Error in pedtally.map: the file ends after line 5; expected the frequency of allele 3 of "
    "marker 2 of chromosome 1\n");
const std::string kMapEmpty = mapLine(
    "Error in pedtally.map: the file is empty; expected the number of chromosomes\n");
const std::string kMapWord = mapLine(
    " ---No. chromosomes: 1\n ---No. markers: 2\n"
    "Error in pedtally.map, line 3: expected a number for the distance between markers 1 and 2 "
    "of chromosome 1, found \"ten\"\n");
const std::string kMapFraction = mapLine(
    " ---No. chromosomes: 1\n ---No. markers: 2\n"
    "Error in pedtally.map, line 4: expected an integer for the number of alleles of marker 1 of "
    "chromosome 1, found \"2.5\"\n");
const std::string kMapHuge = mapLine(
    "Error in pedtally.map, line 1: expected an integer for the number of chromosomes, found "
    "\"99999999999\"\n");
const std::string kMapNan = mapLine(
    " ---No. chromosomes: 1\n ---No. markers: 2\n"
    "Error in pedtally.map, line 4: expected a number for the frequency of allele 2 of marker 1 "
    "of chromosome 1, found \"nan\"\n");
const std::string kGenEnds = afterMap(
    " ---No. families: 1\n ---Families: 7\n"
    "Error in pedtally.gen: the file ends after line 4; expected allele 2 at marker 1:2 of "
    "individual 2 (identifier 2) of family 1 (identifier 7)\n");
const std::string kGenWord = afterMap(
    " ---No. families: 1\n ---Families: 7\n"
    "Error in pedtally.gen, line 3: expected an integer for allele 1 at marker 1:2 of individual 1 "
    "(identifier 1) of family 1 (identifier 7), found \"NA\"\n");
const std::string kGenFather = afterMap(
    " ---No. families: 1\n ---Families: 7\n"
    "Error in pedtally.gen, line 4: expected an integer for the father of individual 2 "
    "(identifier 2) of family 1 (identifier 7), found \"1,5\"\n");
const std::string kGenFamilyEnds = afterMap(
    " ---No. families: 2\n ---Families: 7\n"
    "Error in pedtally.gen: the file ends after line 4; expected the identifier of family 2\n");

const std::vector<BadCase> kBadCases = {
    // The whole output of the commonest failures.
    {"no_map", missing(), text(kGen), "", kNoMap},
    {"negative_chromosomes", text("-1\n"), text(kGen), "", kNegChrom},
    {"zero_markers", text("2\n0\n"), text(kGen), "", kZeroMarkers},
    {"negative_markers_later", text("2\n1\n2 0.5 0.5\n-4\n"), text(kGen), "", kZeroMarkersLater},
    {"negative_alleles", text("1\n2\n10\n2 0.5 0.5\n-2\n"), text(kGen), "", kNegAlleles},
    {"no_gen", text(kMap), missing(), "", kNoGen},
    {"negative_families", text(kMap), text("-3 0\n"), "", kNegFamilies},
    {"negative_individuals", text(kMap), text("2 0\n7 -1\n"), "", kNegInd},
    {"negative_individuals_later", text(kMap), text("2 0\n7 0\n8 -5\n"), "", kNegIndLater},
    {"map_ends_early", text("1\n2\n10\n2 0.5 0.5\n3 0.2 0.3\n"), text(kGen), "", kMapEnds},
    {"map_empty_lines", text(" \n\n"), text(kGen), "", kMapEmpty},
    {"map_word", text("1\n2\nten\n2 0.5 0.5\n3 0.2 0.3 0.5\n"), text(kGen), "", kMapWord},
    {"map_fraction_count", text("1\n2\n10\n2.5 0.5 0.5\n"), text(kGen), "", kMapFraction},
    {"map_out_of_range", text("99999999999\n"), text(kGen), "", kMapHuge},
    {"map_nan", text("1\n2\n10\n2 0.5 nan\n3 0.2 0.3 0.5\n"), text(kGen), "", kMapNan},
    {"gen_ends_early", text(kMap), text("1 0\n7 2\n1 0 0 1  1 2  1 3\n2 0 0 2  2 2  3\n"), "", kGenEnds},
    {"gen_word", text(kMap), text("1 0\n7 2\n1 0 0 1  1 2  NA 3\n2 0 0 2  2 2  3 3\n"), "", kGenWord},
    {"gen_comma", text(kMap), text("1 0\n7 2\n1 0 0 1  1 2  1 3\n2 1,5 0 2  2 2  3 3\n"), "", kGenFather},
    {"gen_family_missing", text(kMap), text("2 0\n7 2\n1 0 0 1  1 2  1 3\n2 0 0 2  2 2  3 3\n"), "", kGenFamilyEnds},
    // Files cut short at every level.
    {"map_empty", text(""), text(kGen), kInMap + ": the file is empty; expected the number of chromosomes$"},
    {"map_blank", text(" \r\n\t\n"), text(kGen), kInMap + ": the file is empty; expected the number of chromosomes$"},
    {"map_cut_in_counts", text("1\n"), text(kGen), mapEnds(1, "the number of markers of chromosome 1")},
    {"map_cut_in_distances", text("2\n2 10\n2 0.5 0.5\n2 0.5 0.5\n3\n10"), text(kGen),
     mapEnds(6, "the distance between markers 2 and 3 of chromosome 2")},
    {"map_cut_in_allele_count", text("1\n2\n10\n2 0.5 0.5\n"), text(kGen),
     mapEnds(4, "the number of alleles of marker 2 of chromosome 1")},
    {"map_cut_in_frequencies", text("1\n2\n10\n2 0.5"), text(kGen),
     mapEnds(4, "the frequency of allele 2 of marker 1 of chromosome 1")},
    {"gen_empty", text(kMap), text(""), kInGen + ": the file is empty; expected the number of families$"},
    {"gen_cut_in_counts", text(kMap), text("1"), genEnds(1, "the second number of the file")},
    {"gen_cut_in_family_header", text(kMap), text("1 0\n7"),
     genEnds(2, "the number of individuals of family 1 \\(identifier 7\\)")},
    {"gen_cut_in_individual", text(kMap), text("1 0\n7 2\n1 0"), genEnds(3, "the mother of " + kInd1)},
    {"gen_cut_before_fourth", text(kMap), text("1 0\n7 2\n1 0 0\n"),
     genEnds(3, "the fourth number of " + kInd1)},
    {"gen_cut_in_allele", text(kMap), text("1 0\n7 2\n1 0 0 1  1"),
     genEnds(3, "allele 2 at marker 1:1 of " + kInd1)},
    {"gen_cut_before_individual", text(kMap), text("1 0\n7 2\n1 0 0 1  1 2  1 3\n"),
     genEnds(3, "the identifier of individual 2 of family 1 \\(identifier 7\\)")},
    // A word, "NA" or a decimal comma where a number belongs.
    {"map_word_count", text("two\n"), text(kGen), mapFound(1, "an integer for the number of chromosomes", "two")},
    {"map_na_frequency", text("1\n2\n10\n2 NA 0.5\n"), text(kGen),
     mapFound(4, "a number for the frequency of allele 1 of marker 1 of chromosome 1", "NA")},
    {"map_comma_distance", text("1\n2\n1,5\n"), text(kGen),
     mapFound(3, "a number for the distance between markers 1 and 2 of chromosome 1", "1,5")},
    {"gen_word_families", text(kMap), text("one 0\n"), genFound(1, "an integer for the number of families", "one")},
    {"gen_na_allele", text(kMap), text(genMarker2Is("NA")),
     genFound(3, "an integer for allele 1 at marker 1:2 of " + kInd1, "NA")},
    {"gen_comma_mother", text(kMap), text("1 0\n7 2\n1 0 1,5 1\n"),
     genFound(3, "an integer for the mother of " + kInd1, "1,5")},
    // A fraction or an exponent where an integer belongs.
    {"map_fraction_markers", text("1\n2.0\n"), text(kGen),
     mapFound(2, "an integer for the number of markers of chromosome 1", "2\\.0")},
    {"map_exponent_count", text("1e3\n"), text(kGen), mapFound(1, "an integer for the number of chromosomes", "1e3")},
    {"gen_fraction_allele", text(kMap), text(genMarker2Is("1.5")),
     genFound(3, "an integer for allele 1 at marker 1:2 of " + kInd1, "1\\.5")},
    {"gen_fraction_family", text(kMap), text("1 0\n7.0 2\n"),
     genFound(2, "an integer for the identifier of family 1", "7\\.0")},
    // Integers outside the 32-bit range.
    {"map_count_2147483648", text("2147483648\n"), text(kGen),
     mapFound(1, "an integer for the number of chromosomes", "2147483648")},
    {"gen_allele_below_range", text(kMap), text(genMarker2Is("-2147483649")),
     genFound(3, "an integer for allele 1 at marker 1:2 of " + kInd1, "-2147483649")},
    {"gen_identifier_20_digits", text(kMap), text("1 0\n99999999999999999999 2\n"),
     genFound(2, "an integer for the identifier of family 1", "99999999999999999999")},
    // Negative counts at every level.
    {"map_negative_markers", text("2\n1\n2 0.5 0.5\n-1\n"), text(kGen),
     " ---No\\. markers: 1 -1Cannot allocate memory for -1 markers on chr 2$"},
    {"map_negative_alleles", text("1\n2\n10\n2 0.5 0.5\n-1\n"), text(kGen),
     "Cannot allocate mem for -1 alle\\. for mar\\. 2 on chr 1$"},
    {"gen_negative_families", text(kMap), text("-1 0\n"), "Families:Cannot allocate memory for -1 families$"},
    {"gen_negative_individuals", text(kMap), text("2 0\n7 0\n8 -1\n"),
     "Families: 7 8Cannot allocate memory for -1 individuals in family 2$"},
    // Files that are not there, not files, or not readable.
    {"map_directory", directory(), text(kGen), "^Cannot open file pedtally\\.map$"},
    {"gen_directory", text(kMap), directory(), "^Cannot open file pedtally\\.gen$"},
    {"map_unreadable", unreadable(kMap), text(kGen), "^Cannot open file pedtally\\.map$"},
    {"gen_link_to_dev_null", text(kMap), link("/dev/null"),
     kInGen + ": the file is empty; expected the number of families$"},
    {"gen_unreadable", text(kMap), unreadable(kGen), "^Cannot open file pedtally\\.gen$"},
    // Binary noise, control bytes and NUL bytes are shown escaped.
    {"map_binary", text(std::string("\x7f" "ELF\x02\x01\x01\0\0\0\n\x03\0>\0", 15)), text(kGen),
     mapFound(1, "an integer for the number of chromosomes", "\\\\x7FELF\\\\x02\\\\x01\\\\x01\\\\x00\\\\x00\\\\x00")},
    {"gen_escape_sequence", text(kMap), text("1 0\n\x1b[2J\x1b[31m 2\n"),
     genFound(2, "an integer for the identifier of family 1", "\\\\x1B\\[2J\\\\x1B\\[31m")},
    {"map_nul_after_digit", text(std::string("1\n2\0\n", 5)), text(kGen),
     mapFound(2, "an integer for the number of markers of chromosome 1", "2\\\\x00")},
    {"gen_nul_token", text(kMap), text(std::string("1 0\n7 2\n1 0 0 1  \0 2\n", 21)),
     genFound(3, "an integer for allele 1 at marker 1:1 of " + kInd1, "\\\\x00")},
    // Long lines and tokens longer than the reader's block: the token is cut.
    {"map_long_line", text(mapWithLongLine()), text(kGen),
     mapFound(3, "a number for the frequency of allele 1 of marker 200000 of chromosome 1", "x")},
    {"map_link_to_dev_zero", link("/dev/zero"), text(kGen),
     mapFound(1, "an integer for the number of chromosomes", "(\\\\x00){40}\\.\\.\\.")},
    {"map_token_longer_than_block", text("1\n" + kLong + "\n"), text(kGen),
     mapFound(2, "an integer for the number of markers of chromosome 1", std::string(40, '5') + "\\.\\.\\.")},
    {"gen_control_token_longer_than_block", text(kMap),
     text("1 0\n7 2\n1 0 0 " + std::string(std::size_t{3} << 20, '\x01') + "\n"),
     genFound(3, "an integer for the fourth number of " + kInd1, "(\\\\x01){40}\\.\\.\\.")},
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, OneMessageStatusOneResultFileUntouched) {
  const BadCase& c = GetParam();
  const bool unreadable = c.map.kind == Input::kUnreadable || c.gen.kind == Input::kUnreadable;
  if (unreadable && geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  Scratch s(c.name);
  put(s, "pedtally.map", c.map);
  put(s, "pedtally.gen", c.gen);
  writeFile(s.path("pedtally_out.csv"), kEarlierResult);
  RunResult r = runProgram(kProgram, s.dir(), {});
  EXPECT_EQ(r.status, 1) << r.output;
  if (!c.output.empty()) {
    EXPECT_EQ(r.output, kBanner + c.output);
  }
  expectOneMessage(r.output, c.pattern.empty() ? "." : c.pattern);
  EXPECT_EQ(readFile(s.path("pedtally_out.csv")), kEarlierResult);
}

INSTANTIATE_TEST_SUITE_P(Runs, BadInput, ::testing::ValuesIn(kBadCases),
                         [](const auto& tpi) { return std::string(tpi.param.name); });

// Both files cut after every byte: wherever the cut falls before the last
// token, the run ends with the message that the file ends early.
TEST(CutShort, AnywhereBeforeTheLastToken) {
  struct File {
    const char* name;
    const std::string& content;
  };
  for (const File& f : {File{"pedtally.map", kMap}, File{"pedtally.gen", kGen}}) {
    const std::size_t lastToken = f.content.find_last_of(" \n", f.content.size() - 2) + 1;
    for (std::size_t cut = 0; cut < lastToken; ++cut) {
      SCOPED_TRACE(std::string(f.name) + " cut after " + std::to_string(cut) + " bytes");
      Scratch s("cut");
      writeFile(s.path("pedtally.map"), kMap);
      writeFile(s.path("pedtally.gen"), kGen);
      writeFile(s.path(f.name), f.content.substr(0, cut));
      writeFile(s.path("pedtally_out.csv"), kEarlierResult);
      RunResult r = runProgram(kProgram, s.dir(), {});
      EXPECT_EQ(r.status, 1);
      expectOneMessage(r.output, std::string("^Error in ") + f.name +
                                     ": the file (is empty|ends after line [0-9]+); expected ");
      EXPECT_EQ(readFile(s.path("pedtally_out.csv")), kEarlierResult);
    }
  }
}

// Counts that are valid but absurd end at once, with the reader's allocation
// message or the message that the file ends early, within a gigabyte of
// address space. Counts whose whole tables would not fit that limit, while
// the data present would, must not be refused for memory: the tables grow
// with what is read, so such a file ends early.
#ifndef PEDTALLY_SANITIZED  // the sanitizers reserve terabytes of address space
TEST(AbsurdCounts, EndQuicklyWithinOneGigabyte) {
  struct Case {
    const char* name;
    std::string map, gen, pattern;
  };
  const std::string kEither = "Cannot allocate mem(ory)? for 2147483647 |the file ends after line";
  const std::string kEnds = "the file ends after line";
  const std::vector<Case> cases = {
      {"chromosomes", "2147483647\n1\n1 1\n", kGen, kEither},
      {"markers", "1\n2147483647\n10 10\n", kGen, kEither},
      {"alleles", "1\n1\n2147483647 0.5 0.5\n", kGen, kEither},
      {"families", kMap, "2147483647 0\n7 0\n8 0\n", kEither},
      {"individuals", kMap, "1 0\n7 2147483647\n1 0 0 1  1 2  1 3\n", kEither},
      {"markers_beyond_the_limit", "1\n50000000\n10 10\n", kGen, kEnds},
      {"families_beyond_the_limit", kMap, "20000000 0\n7 0\n", kEnds},
      {"individuals_beyond_the_limit", kMap, "1 0\n7 20000000\n1 0 0 1  1 2  1 3\n", kEnds},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s(c.name);
    writeFile(s.path("pedtally.map"), c.map);
    writeFile(s.path("pedtally.gen"), c.gen);
    writeFile(s.path("pedtally_out.csv"), kEarlierResult);
    const auto start = std::chrono::steady_clock::now();
    RunResult r = runProgram("/bin/sh", s.dir(), {"-c", "ulimit -v 1000000; exec " + kProgram});
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(r.status, 1) << r.output;
    expectOneMessage(r.output, c.pattern);
    EXPECT_LT(seconds.count(), 5.0);
    EXPECT_EQ(readFile(s.path("pedtally_out.csv")), kEarlierResult);
  }
}
#endif

// Runs that must match a golden run of tests/data/runs: the odd_alleles
// fixture as it is (alleles above their marker's count, negative, at the ends
// of the 32-bit range and on a marker without alleles), and other fixtures
// with CRLF line ends, without a final newline, or both, which must read as
// the plain files do.
std::string crlf(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}
std::string noFinalNewline(const std::string& s) {
  std::size_t end = s.find_last_not_of("\r\n");
  return s.substr(0, end + 1);
}
std::string asIs(const std::string& s) { return s; }
std::string crlfNoFinalNewline(const std::string& s) { return noFinalNewline(crlf(s)); }

struct VariantCase {
  const char* name;
  const char* fixture;
  std::string (*transform)(const std::string&);
};

void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

class GoldenVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(GoldenVariant, MatchesTheFixturesOutputs) {
  const VariantCase& c = GetParam();
  const std::string src = kData + "/runs/" + c.fixture;
  Scratch s(c.name);
  writeFile(s.path("pedtally.map"), c.transform(readFile(src + "/pedtally.map")));
  writeFile(s.path("pedtally.gen"), c.transform(readFile(src + "/pedtally.gen")));
  RunResult r = runProgram(kProgram, s.dir(), {});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, readFile(src + "/stdout"));
  EXPECT_EQ(readFile(s.path("pedtally_out.csv")), readFile(src + "/pedtally_out.csv"));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, GoldenVariant,
    ::testing::Values(VariantCase{"odd_alleles", "odd_alleles", asIs},
                      VariantCase{"odd_alleles_crlf", "odd_alleles", crlf},
                      VariantCase{"two_families_crlf", "two_families", crlf},
                      VariantCase{"two_families_no_final_newline", "two_families", noFinalNewline},
                      VariantCase{"reader_examples_crlf_no_final_newline", "reader_examples",
                                  crlfNoFinalNewline},
                      VariantCase{"low_frequency_crlf_no_final_newline", "low_frequency",
                                  crlfNoFinalNewline}),
    [](const auto& tpi) { return std::string(tpi.param.name); });

}  // namespace
