// --format tsv and csv as whole runs: the rows hold the values of the
// classic rows of the same run, on the bundled example and on simulated
// SNPs, both modes, under --keep and --ids; the parts of --part join into
// the whole table; the kinship column agrees with plink2's; identifiers a
// tsv cannot hold are refused before the result is touched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files/csv.h"
#include "files/result_table.h"
#include "support/run_harness.h"

using namespace pedtally_test;

namespace {

const std::string kProgram = PEDTALLY_BIN;
const std::string kPedsim = PEDSIM_BIN;
const std::string kExamples = EXAMPLES_DIR;
const std::string kToPlink = TO_PLINK_SH;
const std::string kPlink2 = PLINK2_BIN;

using Row = std::vector<std::string>;

// The records of a CSV text from line `from` (1-based) on, empty lines
// left out.
std::vector<Row> csvRecords(const std::string& text, int from) {
  std::istringstream in(text);
  pedtally::CsvReader reader(in);
  std::vector<Row> rows;
  while (auto record = reader.next()) {
    if (reader.recordLine() < from || (record->size() == 1 && record->front().empty())) continue;
    rows.push_back(*record);
  }
  return rows;
}

// A table's header and rows, checked for one line end each, no empty line
// and the field count of the header.
std::vector<Row> tableRows(const std::string& text, pedtally::ResultFormat format) {
  const char separator = pedtally::separatorOf(format);
  EXPECT_TRUE(text.empty() || text.back() == '\n');
  EXPECT_EQ(text.find("\n\n"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  std::vector<Row> rows = format == pedtally::ResultFormat::kTsv ? tsvRecords(text) : csvRecords(text, 1);
  EXPECT_FALSE(rows.empty());
  if (rows.empty()) return rows;
  const Row header = tsvRecords(pedtally::tableHeader('\t')).front();
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), pedtally::tableHeader(separator));
  rows.erase(rows.begin());
  for (const Row& r : rows) EXPECT_EQ(r.size(), header.size());
  return rows;
}

// The table's row in the classic layout's fields: identifiers, putative,
// inferred, the IBS counts and markers typed, the LODs, "<<<<" or "".
Row asClassic(const Row& t) {
  Row c(t.begin(), t.begin() + 6);
  c.insert(c.end(), t.begin() + 7, t.begin() + 16);
  c.push_back(t[6] == "1" ? "<<<<" : t[6] == "0" ? "" : "flag " + t[6]);
  return c;
}

// Data sets for the runs, written once: the bundled example (6 to 12
// alleles a marker, so no kinship) and simulated SNPs with missing
// genotypes and pedigree errors, each with a key of source identifiers
// that need quoting in csv.
class TableFormat : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sets_ = new Scratch("table_sets");
    const std::string example = sets_->path("example");
    std::filesystem::create_directory(example);
    for (const char* f : {"pedtally.map", "pedtally.gen"}) {
      writeFile(example + "/" + f, readFile(kExamples + "/" + f));
    }
    const RunResult sim = runProgram(kPedsim, sets_->dir(),
                                     {"--seed", "21", "--families", "14", "--chromosomes", "4",
                                      "--markers", "150", "--missing", "0.03", "--unrelated", "3",
                                      "--errors", "snps"});
    ASSERT_EQ(sim.status, 0) << sim.errors;
    for (const char* set : {"example", "snps"}) writeKey(sets_->path(set));
  }
  static void TearDownTestSuite() {
    delete sets_;
    sets_ = nullptr;
  }

  // ids.csv: every individual of DIR/pedtally.gen as family "F<fam>, x"
  // and individual "I <id>".
  static void writeKey(const std::string& dir) {
    std::istringstream gen(readFile(dir + "/pedtally.gen"));
    std::string key = "family,individual,source_family,source_individual\n", line, fam;
    int left = 0;
    std::getline(gen, line);
    while (std::getline(gen, line)) {
      const std::vector<std::string> words = splitWords(line);
      if (words.empty()) continue;
      if (left == 0) {
        fam = words[0];
        left = std::atoi(words[1].c_str());
        continue;
      }
      key += fam + "," + words[0] + ",\"F" + fam + ", x\",\"I " + words[0] + "\"\n";
      --left;
    }
    writeFile(dir + "/ids.csv", key);
  }

  // Runs pedtally in a copy of set's directory with `args` and -o NAME;
  // the result's text.
  static std::string run(const std::string& set, std::vector<std::string> args, const std::string& name) {
    args.insert(args.end(), {"-C", sets_->path(set), "-o", sets_->path(set) + "/" + name});
    const RunResult r = runProgram(kProgram, sets_->dir(), args);
    EXPECT_EQ(r.status, 0) << r.output << r.errors;
    return readFile(sets_->path(set) + "/" + name);
  }

  static Scratch* sets_;
};
Scratch* TableFormat::sets_ = nullptr;

TEST_F(TableFormat, RowsHoldTheClassicRowsValues) {
  const struct {
    const char* set;
    std::vector<std::string> args;
  } cases[] = {
      {"example", {}},
      {"example", {"--all-pairs"}},
      {"example", {"--all-pairs", "--keep", "related", "--ids", "ids.csv"}},
      {"snps", {"--err", "0.02", "-t", "3"}},
      {"snps", {"--all-pairs", "--ids", "ids.csv", "-t", "2"}},
      {"snps", {"--all-pairs", "--keep", "flagged"}},
      {"snps", {"--all-pairs", "--keep", "related", "--screen", "off"}},
      {"snps", {"--keep", "flagged", "--ids", "ids.csv"}},
  };
  for (const auto& c : cases) {
    std::string shown = c.set;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE(shown);
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
      if (a == "ids.csv") a = sets_->path(c.set) + "/ids.csv";
    }
    const std::vector<Row> classic = csvRecords(run(c.set, args, "classic.csv"), 3);
    args.insert(args.end(), {"--format", "classic"});
    EXPECT_EQ(run(c.set, args, "named.csv"), readFile(sets_->path(c.set) + "/classic.csv"));
    args.pop_back();
    for (auto format : {pedtally::ResultFormat::kTsv, pedtally::ResultFormat::kCsv}) {
      args.push_back(pedtally::formatName(format));
      const std::vector<Row> table = tableRows(run(c.set, args, "table"), format);
      args.pop_back();
      ASSERT_EQ(table.size(), classic.size()) << pedtally::formatName(format);
      for (std::size_t k = 0; k < table.size(); ++k) {
        ASSERT_EQ(asClassic(table[k]), classic[k]) << pedtally::formatName(format) << " row " << k + 1;
        // The kinship columns: the degree of the estimate, the rate of
        // the counts. No two-allele marker in the example: no estimate.
        const Row& t = table[k];
        if (std::string(c.set) == "example") {
          EXPECT_EQ(t[16] + t[17], "NANA");
        } else {
          EXPECT_EQ(std::to_string(pedtally::kinshipDegree(std::stod(t[16]))), t[17]);
        }
        EXPECT_NEAR(std::stod(t[18]), std::stod(t[7]) / std::stod(t[10]), 5e-7);
      }
    }
  }
}

TEST_F(TableFormat, ScreenedRowsEqualTheRowsOfTheWholeWalk) {
  // The screened walk takes the kinship from the screen's planes, the
  // unscreened one builds its own: the same text for the same pair.
  const std::string whole = run("snps", {"--all-pairs", "--format", "tsv"}, "whole.tsv");
  const std::string flagged =
      run("snps", {"--all-pairs", "--keep", "flagged", "--format", "tsv", "--screen", "0.04"}, "flagged.tsv");
  std::istringstream in(flagged);
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    EXPECT_NE(whole.find(line + "\n"), std::string::npos) << line;
    ++rows;
  }
  EXPECT_GT(rows, 2) << "the set's pedigree errors are flagged";
}

TEST_F(TableFormat, PartsJoinIntoTheWholeTable) {
  for (const char* format : {"tsv", "csv"}) {
    for (const std::vector<std::string>& mode : {std::vector<std::string>{"--all-pairs"}, {}}) {
      std::vector<std::string> args = mode;
      args.insert(args.end(), {"--format", format});
      const std::string whole = run("snps", args, "whole");
      std::string joined;
      for (const char* part : {"1/3", "2/3", "3/3"}) {
        std::vector<std::string> partArgs = args;
        partArgs.insert(partArgs.end(), {"--part", part});
        joined += run("snps", partArgs, "part");
      }
      EXPECT_EQ(joined, whole) << format << (mode.empty() ? " within families" : " all pairs");
    }
  }
}

TEST_F(TableFormat, KinshipAndDegreeAgreeWithPlink2) {
  if (kPlink2.empty() || access(kPlink2.c_str(), X_OK) != 0) GTEST_SKIP() << "plink2 is not installed";
  Scratch s("table_king");
  const RunResult sim = runProgram(kPedsim, s.dir(),
                                   {"--seed", "22", "--families", "10", "--chromosomes", "3",
                                    "--markers", "400", "--missing", "0.02", "--unrelated", "4",
                                    "--errors", "sim"});
  ASSERT_EQ(sim.status, 0) << sim.errors;
  ASSERT_EQ(runProgram("/bin/bash", s.dir(), {kToPlink, "sim", "sim"}).status, 0);
  const RunResult king =
      runProgram(kPlink2, s.dir(), {"--pedmap", "sim", "--make-king-table", "counts", "--out", "king"});
  ASSERT_EQ(king.status, 0) << king.output;
  const RunResult ours =
      runProgram(kProgram, s.dir(), {"-C", "sim", "--all-pairs", "--format", "tsv", "-o", "ours.tsv"});
  ASSERT_EQ(ours.status, 0) << ours.output;

  // plink2's rows by pair: NSNP, IBS0 count and KINSHIP.
  const std::vector<Row> theirs = tsvRecords(readFile(s.path("king.kin0")));
  ASSERT_EQ(theirs.front(), (Row{"#FID1", "IID1", "FID2", "IID2", "NSNP", "HETHET", "IBS0", "KINSHIP"}));
  std::map<std::string, Row> byPair;
  for (std::size_t k = 1; k < theirs.size(); ++k) {
    const Row& r = theirs[k];
    byPair[r[0] + " " + r[1] + " " + r[2] + " " + r[3]] = r;
    byPair[r[2] + " " + r[3] + " " + r[0] + " " + r[1]] = r;
  }
  const std::vector<Row> rows = tableRows(readFile(s.path("ours.tsv")), pedtally::ResultFormat::kTsv);
  ASSERT_EQ(rows.size(), theirs.size() - 1);
  int degreesCompared = 0;
  for (const Row& r : rows) {
    const auto it = byPair.find(r[0] + " " + r[1] + " " + r[2] + " " + r[3]);
    ASSERT_NE(it, byPair.end()) << r[0] << " " << r[1] << " " << r[2] << " " << r[3];
    const Row& p = it->second;
    SCOPED_TRACE(p[0] + " " + p[1] + " " + p[2] + " " + p[3]);
    EXPECT_EQ(r[10], p[4]);  // markers typed in both
    EXPECT_EQ(r[7], p[6]);   // opposite homozygotes
    // Within the two printed roundings: ours at 6 decimals, plink2's at
    // 6 significant digits.
    const double k = std::stod(p[7]);
    const double theirsUlp = std::pow(10.0, std::floor(std::log10(std::fabs(k))) - 5);
    const double slack = 0.5e-6 + 0.5 * theirsUlp;
    EXPECT_NEAR(std::stod(r[16]), k, slack);
    bool nearCutoff = false;
    for (double cutoff : pedtally::kDegreeCutoffs) nearCutoff |= std::fabs(k - cutoff) <= slack;
    if (!nearCutoff) {
      EXPECT_EQ(r[17], std::to_string(pedtally::kinshipDegree(k)));
      ++degreesCompared;
    }
  }
  // The errors and the families give pairs of every degree.
  std::map<std::string, int> degrees;
  for (const Row& r : rows) ++degrees[r[17]];
  for (const char* d : {"0", "1", "2", "4"}) EXPECT_GT(degrees[d], 0) << "degree " << d;
  EXPECT_GT(degreesCompared, static_cast<int>(rows.size()) * 9 / 10);
}

TEST_F(TableFormat, IdentifiersARowCannotHoldAreRefusedBeforeTheResultIsTouched) {
  Scratch s("table_refused");
  for (const char* f : {"pedtally.map", "pedtally.gen"}) writeFile(s.path(f), readFile(kExamples + "/" + f));
  const std::string key = readFile(sets_->path("example/ids.csv"));
  const struct {
    const char* from;
    const char* to;
    const char* says;
    bool csvHolds;  // a tab, which csv quotes; a line break no format holds
  } cases[] = {
      {"\"I 3\"", "\"I\t3\"", "holds a tab", true},
      {"\"F102, x\",\"I 2\"", "\"F102,\r\nx\",\"I 2\"", "holds a carriage return", false},
  };
  for (const auto& c : cases) {
    std::string bad = key;
    bad.replace(bad.find(c.from), std::string(c.from).size(), c.to);
    writeFile(s.path("ids.csv"), bad);
    writeFile(s.path("out.tsv"), "an earlier result\n");
    const RunResult tsv = runProgram(kProgram, s.dir(), {"--ids", "ids.csv", "--format", "tsv", "-o", "out.tsv"});
    EXPECT_EQ(tsv.status, 1);
    EXPECT_NE(tsv.output.find("Error in ids.csv: the identifier of family "), std::string::npos) << tsv.output;
    EXPECT_NE(tsv.output.find(c.says), std::string::npos) << tsv.output;
    EXPECT_EQ(readFile(s.path("out.tsv")), "an earlier result\n");
    const RunResult csv = runProgram(kProgram, s.dir(), {"--ids", "ids.csv", "--format", "csv", "-o", "out.csv"});
    EXPECT_EQ(csv.status, c.csvHolds ? 0 : 1) << csv.output;
  }
  const RunResult bad = runProgram(kProgram, s.dir(), {"--format", "json"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.output.find("--format \"json\": expected classic, tsv or csv"), std::string::npos) << bad.output;
}

}  // namespace
