// Whole runs: pedtally on a small simulated pedigree, then pedtally-report on
// its result file, and the page as headless Chromium renders it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files/content_digest.h"
#include "files/file_set.h"
#include "slurp.h"

namespace fs = std::filesystem;

namespace {

// Closes the quotes around an embedded single quote, adds it escaped and opens them again, so a'b
// becomes 'a'\''b' and the shell passes the text on as one word.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Counts matches that do not overlap, since the search resumes behind each match. `what` must not
// be empty, or the search would stay in one place.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

// Gives one field more than there are separators, so the result always has at least one: "a,b,"
// yields "a", "b" and an empty string. isFlagged() relies on that last empty field.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == sep) {
      out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
}

// The data rows of a result file, each split at the commas.
std::vector<std::vector<std::string>> dataRows(const std::string& csv) {
  std::vector<std::vector<std::string>> rows;
  auto lines = split(csv, '\n');
  // Indexes 0 to 2 are the two header lines and the empty line below them.
  for (std::size_t i = 3; i < lines.size(); ++i) {
    // Empty lines separate the family blocks, and the final line end leaves one more empty piece
    // after the split.
    if (!lines[i].empty()) rows.push_back(split(lines[i], ','));
  }
  return rows;
}

// A row that is not flagged ends in a comma, so its last field is empty rather than a LOD.
bool isFlagged(const std::vector<std::string>& row) { return row.back() == "<<<<"; }

// The best LOD minus the putative relationship's, from a row of fields.
double shortfall(const std::vector<std::string>& row) {
  // In the order of the LOD columns, because the index found here also picks the column.
  const char* names[] = {"MZ twins", "parent/offspring", "full sibs", "half sibs", "unrelated"};
  for (int k = 0; k < 5; ++k) {
    // Fields 0 to 3 are the two individuals, 4 and 5 the relationships, 6 to 9 the IBS counts and
    // n_typed, and 10 to 14 the LODs. These are relative to the best one, which is 0.00, so full
    // sibs with -3.10 in field 12 fall short by 3.10.
    if (row[4] == names[k]) return -std::stod(row[10 + static_cast<std::size_t>(k)]);
  }
  // A relationship without a LOD column sorts below a shortfall of zero.
  return -1;
}

// A scratch directory with the result file of an all-pairs run of pedtally
// on the simulated pedigree.
class ReportRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "pedtally-report-XXXXXX").string();
    // mkdtemp() replaces the X's in the string itself, so the directory's real name is known only
    // after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The command below names no input file: pedtally finds both in the working directory, which
    // run() sets to dir_.
    for (const char* f : {"pedtally.map", "pedtally.gen"}) fs::copy_file(fs::path(REPORT_TEST_DATA) / f, dir_ / f);
    ASSERT_EQ(run(shellQuote(PEDTALLY_BIN) + " 0.01 1"), 0) << output_;
    // Kept byte for byte, so that tests can check later that pedtally-report left its input alone.
    result_ = slurp(dir_ / "pedtally_out.csv");
    rows_ = dataRows(result_);
    // Also keeps the subtraction of 100 in PointLimitIsHard from wrapping around.
    ASSERT_GT(rows_.size(), 500u);
  }
  // GoogleTest calls this after a failed or skipped SetUp too. dir_ may then still be empty, which
  // names nothing to remove.
  void TearDown() override { fs::remove_all(dir_); }

  // Runs a command in the scratch directory; keeps what it printed.
  int run(const std::string& command) {
    // The redirection binds to the last command of the line only, so a sequence has to come in
    // parentheses for all its output to be kept. If the cd fails, the command does not run.
    std::string line = "cd " + shellQuote(dir_.string()) + " && " + command + " >out.txt 2>&1";
    int status = std::system(line.c_str());
    output_ = slurp(dir_ / "out.txt");
    // Removed so that files() lists only what the programs and the tests themselves left behind.
    fs::remove(dir_ / "out.txt");
    // system() returns a wait status, not an exit code. A shell that did not exit normally gives
    // -1, which matches neither the 0 nor the 1 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The arguments reach the shell as they are, so one string can hold several options, and special
  // characters in it need quoting by the caller.
  int report(const std::string& args) { return run(shellQuote(PEDTALLY_REPORT_BIN) + " " + args); }

  // A table of --relationships extended (`format` tsv or csv) of
  // three-generation families with planted errors, in the directory ext;
  // its name from the scratch directory.
  std::string extendedTable(const std::string& format) {
    if (!fs::exists(dir_ / "ext/pedtally.gen")) {
      fs::create_directories(dir_ / "ext");
      EXPECT_EQ(run("cd ext && " + shellQuote(PEDSIM_BIN) +
                    " --seed 2 --families 12 --chromosomes 6 --markers 150 --spacing-cm 1 --missing 0.01"
                    " --untyped 0.15 --errors ."),
                0)
          << output_;
    }
    EXPECT_EQ(run("cd ext && " + shellQuote(PEDTALLY_BIN) + " --format " + format +
                  " --relationships extended -o e." + format),
              0)
        << output_;
    return "ext/e." + format;
  }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // A directory iterator promises no order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  // Each run() replaces this, so a test has to look at it before starting the next command.
  std::string output_;
  std::string result_;
  std::vector<std::vector<std::string>> rows_;
};

TEST_F(ReportRun, WritesPageAndFlaggedCsv) {
  // No input or page is named here, so this also covers the defaults, pedtally_out.csv and
  // pedtally_report.html.
  ASSERT_EQ(report("--csv flagged.csv"), 0) << output_;
  std::size_t flagged = std::count_if(rows_.begin(), rows_.end(), isFlagged);
  // Without a flagged pair the checks of the CSV below would say little.
  ASSERT_GT(flagged, 0u);
  EXPECT_NE(output_.find(std::to_string(rows_.size()) + " pairs, " + std::to_string(flagged) + " flagged"),
            std::string::npos)
      << output_;
  // The complete listing is compared, so a temporary file left behind fails the test as well.
  EXPECT_EQ(files(), (std::vector<std::string>{"flagged.csv", "pedtally.gen", "pedtally.map",
                                               "pedtally_out.csv", "pedtally_report.html"}));
  // One header line and one line for each flagged pair, all ended by CR LF.
  EXPECT_EQ(count(slurp(dir_ / "flagged.csv"), "\r\n"), flagged + 1);
  EXPECT_EQ(slurp(dir_ / "pedtally_out.csv"), result_);
}

TEST_F(ReportRun, FailuresWriteNothing) {
  const std::vector<std::string> before = files();
  struct Case {
    std::string args;
    std::string message;
  };
  std::string broken = result_;
  broken.replace(broken.find("unrelated,"), 10, "cousins,");
  std::ofstream(dir_ / "broken.csv", std::ios::binary) << broken;
  std::ofstream(dir_ / "cut.csv", std::ios::binary) << result_.substr(0, result_.size() - 1);
  std::ofstream(dir_ / "bad_ids.csv", std::ios::binary) << "family,individual\n";
  std::ofstream(dir_ / "bad.map", std::ios::binary) << "1\n2\nx\n";
  std::ofstream(dir_ / "bad_sex.tsv", std::ios::binary) << "FID IID PEDSEX SNPSEX STATUS F\n1 1 1 1 fine 0.99\n";
  const Case cases[] = {
      {"broken.csv", "broken.csv: line 4: unknown putative relationship \"cousins\""},
      {"cut.csv", "cut.csv: line " + std::to_string(count(result_, "\n") - 1) + ": file ends inside a family block"},
      {"--ids bad_ids.csv", "bad_ids.csv: line 1: expected the header"},
      {"missing.csv", "cannot open missing.csv: No such file or directory"},
      {"-o pedtally_out.csv", "will not write pedtally_out.csv: it is also pedtally_out.csv"},
      {"-o ./pedtally_out.csv", "will not write ./pedtally_out.csv"},
      {"--csv pedtally_report.html", "will not write pedtally_report.html: it is also pedtally_report.html"},
      {"--max-points lots", "--max-points wants a whole number"},
      {"--map bad.map", "bad.map: Error in bad.map, line 3: expected a number for the distance"},
      {"--map none.map", "none.map: Cannot open file none.map: No such file or directory"},
      {"--no-ids --ids bad_ids.csv", "--ids and --no-ids exclude each other"},
      {"--sex-check bad_sex.tsv", "bad_sex.tsv: line 2: STATUS wants OK or PROBLEM, not \"fine\""},
      {"--sex-check none.tsv", "cannot open none.tsv: No such file or directory"},
      {"--sex-check bad_sex.tsv --no-sex-check", "--sex-check and --no-sex-check exclude each other"},
      {"--sex-check bad_sex.tsv -o bad_sex.tsv", "will not write bad_sex.tsv: it is also bad_sex.tsv"},
      {"--color", "unknown option \"--color\""},
      {"-o no/such/dir/r.html", "cannot create a file beside no/such/dir/r.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(report(c.args), 1);
    EXPECT_NE(output_.find("pedtally-report: " + c.message), std::string::npos) << output_;
  }
  // A write that fails says why (here the file size limit, its signal ignored).
  EXPECT_EQ(run("(trap '' XFSZ; ulimit -f 1; exec " + shellQuote(PEDTALLY_REPORT_BIN) + ")"), 1);
  EXPECT_NE(output_.find("pedtally-report: writing pedtally_report.html failed: File too large"),
            std::string::npos)
      << output_;
  std::vector<std::string> expected = before;
  for (const char* f : {"bad.map", "bad_ids.csv", "bad_sex.tsv", "broken.csv", "cut.csv"}) expected.push_back(f);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files(), expected);  // no page, no CSV, no temporary file
  EXPECT_EQ(slurp(dir_ / "pedtally_out.csv"), result_);
}

// The key and the map beside the result file are found without options.
TEST_F(ReportRun, KeyAndMapBesideTheResultFile) {
  fs::create_directory(dir_ / "run");
  // pedtally.map stays behind in the working directory. The first case therefore also shows that a
  // map is looked for beside the result file and not where the program was started.
  fs::rename(dir_ / "pedtally_out.csv", dir_ / "run" / "pedtally_out.csv");
  std::ofstream(dir_ / "run" / "pedtally_ids.csv", std::ios::binary)
      << "family,individual,source_family,source_individual\n101,1,F1,Alice\n";
  struct Case {
    std::string args;
    // Whether the page must show the names from the key; if false, they must be absent.
    bool key;
    std::string guides;
  };
  const Case cases[] = {
      {"run/pedtally_out.csv", true, "at the mean of the pairs whose putative and inferred relationships agree"},
      {"--no-ids run/pedtally_out.csv", false, "at the mean of the pairs"},
      {"--map pedtally.map run/pedtally_out.csv", true, "from the allele frequencies in pedtally.map."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(report(c.args + " -o page.html"), 0) << output_;
    std::string page = slurp(dir_ / "page.html");
    // Comparing with c.key checks both directions: the names are there when the key is used and
    // missing under --no-ids.
    EXPECT_EQ(page.find("identifiers from <code>run/pedtally_ids.csv</code> (1 individuals)") != std::string::npos, c.key);
    // The name may stand at the start of a quoted string or in the joined form "F1 / Alice";
    // either counts.
    EXPECT_EQ(page.find("\"Alice") != std::string::npos || page.find("F1 / Alice") != std::string::npos, c.key);
    EXPECT_NE(page.find("Crosses: where each relationship is expected, " + c.guides), std::string::npos);
  }
  // Only now, since the first two cases need a directory without a map.
  fs::copy_file(dir_ / "pedtally.map", dir_ / "run" / "pedtally.map");
  ASSERT_EQ(report("run/pedtally_out.csv -o page.html"), 0) << output_;
  EXPECT_NE(slurp(dir_ / "page.html").find("from the allele frequencies in run/pedtally.map."), std::string::npos);
}

// Fields of a line as pedtally writes them: split at `sep`, and with a
// comma, quoted fields as csvField quotes them.
std::vector<std::string> fieldsOf(const std::string& line, char sep) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (std::size_t k = 0; k < line.size(); ++k) {
    const char c = line[k];
    if (sep == ',' && c == '"') {
      if (quoted && k + 1 < line.size() && line[k + 1] == '"') {
        out.back() += '"';
        ++k;
      } else {
        quoted = !quoted;
      }
    } else if (c == sep && !quoted) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

std::string csvQuoted(const std::string& s) {
  if (s.find_first_of(",\"") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// A classic result's rows as a table of named columns (the layout of
// pedtally --format tsv or csv, the columns the report does not read
// filled in as placeholders).
std::string asTable(const std::string& classic, char sep) {
  std::string out;
  for (const char* name : {"fam1", "ind1", "fam2", "ind2", "putative", "inferred", "flagged", "ibs0", "ibs1",
                           "ibs2", "n_typed", "lod_mz_twins", "lod_parent_offspring", "lod_full_sibs",
                           "lod_half_sibs", "lod_unrelated", "kinship", "degree", "ibs0_rate"}) {
    if (!out.empty()) out += sep;
    out += name;
  }
  out += "\n";
  const auto lines = split(classic, '\n');
  for (std::size_t i = 3; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const std::vector<std::string> f = fieldsOf(lines[i], ',');
    std::vector<std::string> row(f.begin(), f.begin() + 6);
    row.push_back(f[15] == "<<<<" ? "1" : "0");
    row.insert(row.end(), f.begin() + 6, f.begin() + 15);
    row.insert(row.end(), {"NA", "NA", "0.000000"});
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (k) out += sep;
      out += sep == ',' && k < 4 ? csvQuoted(row[k]) : row[k];
    }
    out += "\n";
  }
  return out;
}

// The flagged CSV without pedtally's numbers, for a result that names
// people only by the study's identifiers.
std::string withoutNumbers(const std::string& csv) {
  std::string out;
  for (const std::string& line : split(csv, '\n')) {
    if (line.empty()) continue;
    std::vector<std::string> f = fieldsOf(line.substr(0, line.size() - 1), ',');
    if (out.empty()) {
      out += line + "\n";
      continue;
    }
    for (std::size_t k : {0, 1, 4, 5}) f[k].clear();
    for (std::size_t k = 0; k < f.size(); ++k) {
      if (k) out += ',';
      out += csvQuoted(f[k]);
    }
    out += "\r\n";
  }
  return out;
}

// One run's result in every form pedtally writes it (classic, tsv, csv,
// each also gzip-compressed), with pedtally's integers and with the
// study's identifiers from --ids, gives the same flagged pairs; a key
// beside an integer result names them as before, and a result that names
// them needs none.
TEST_F(ReportRun, EveryFormOfOneRunGivesTheSameFlaggedPairs) {
  // A key for every individual of the rows, one name with a comma, a quote
  // and blanks in it.
  std::set<std::pair<std::string, std::string>> people;
  for (const auto& r : rows_) people.insert({{r[0], r[1]}, {r[2], r[3]}});
  std::string key = "family,individual,source_family,source_individual\n";
  const auto firstFlagged = *std::find_if(rows_.begin(), rows_.end(), isFlagged);
  const std::pair<std::string, std::string> odd{firstFlagged[0], firstFlagged[1]};
  for (const auto& [f, i] : people) {
    const std::string name = std::pair{f, i} == odd ? "\"a, \"\"b\"\" c\"" : "P" + i;
    key += f + "," + i + ",S" + f + "," + name + "\n";
  }
  std::ofstream(dir_ / "key.csv", std::ios::binary) << key;
  // Every form as pedtally writes it, each with its run's summary beside it.
  for (const char* format : {"classic", "tsv", "csv"}) {
    for (const char* gz : {"", ".gz"}) {
      for (const bool named : {false, true}) {
        const std::string name = std::string(named ? "named." : "r.") + format + gz;
        ASSERT_EQ(run(shellQuote(PEDTALLY_BIN) + " --all-pairs --format " + format +
                      (named ? " --ids key.csv" : "") + " -o " + name),
                  0)
            << output_;
      }
    }
  }
  const std::string named = slurp(dir_ / "named.classic");
  const std::string special = "S" + odd.first + ",\"a, \"\"b\"\" c\",";
  ASSERT_NE(named.find("\n" + special), std::string::npos) << named.substr(0, 400);
  ASSERT_EQ(report("--no-ids --csv want.csv -o want.html"), 0) << output_;
  const std::string want = slurp(dir_ / "want.csv");
  ASSERT_EQ(report("--ids key.csv --csv want_named.csv -o want.html"), 0) << output_;
  const std::string wantNamed = withoutNumbers(slurp(dir_ / "want_named.csv"));
  ASSERT_GT(count(want, "\r\n"), 2u);
  ASSERT_NE(wantNamed.find("," + special), std::string::npos) << wantNamed.substr(0, 400);
  // What the report says of a run with its summary, the same for every form.
  ASSERT_EQ(report("--no-ids --csv got.csv -o got.html r.classic"), 0) << output_;
  const std::string line = output_;
  ASSERT_NE(line.find(std::to_string(rows_.size()) + " pairs compared"), std::string::npos) << line;
  for (const char* format : {"classic", "tsv", "csv"}) {
    for (const char* gz : {"", ".gz"}) {
      for (const bool isNamed : {false, true}) {
        const std::string file = std::string(isNamed ? "named." : "r.") + format + gz;
        SCOPED_TRACE(file);
        ASSERT_EQ(report("--no-ids --csv got.csv -o got.html " + file), 0) << output_;
        EXPECT_EQ(slurp(dir_ / "got.csv"), isNamed ? wantNamed : want);
        EXPECT_EQ(output_.substr(0, output_.find(" drawn;")), line.substr(0, line.find(" drawn;")));
        const std::string page = slurp(dir_ / "got.html");
        EXPECT_NE(page.find("<div class=\"value\">" + std::to_string(rows_.size()) +
                            "</div><div class=\"caption\">pairs compared"),
                  std::string::npos);
        EXPECT_EQ(page.find("identifiers from the result (") != std::string::npos, isNamed);
      }
    }
  }
  // The classic form's result, with no summary, compressed by gzip itself.
  ASSERT_EQ(run("(gzip -c pedtally_out.csv > pedtally_out.csv.gz)"), 0) << output_;
  ASSERT_EQ(report("--no-ids --csv got.csv -o got.html pedtally_out.csv.gz"), 0) << output_;
  EXPECT_EQ(slurp(dir_ / "got.csv"), want);
  // An integer table with a key beside it: the key's names, as for the classic form.
  fs::create_directory(dir_ / "run");
  fs::copy_file(dir_ / "key.csv", dir_ / "run/pedtally_ids.csv");
  fs::copy_file(dir_ / "r.tsv.gz", dir_ / "run/r.tsv.gz");
  ASSERT_EQ(report("--csv got.csv -o got.html run/r.tsv.gz"), 0) << output_;
  EXPECT_EQ(slurp(dir_ / "got.csv"), slurp(dir_ / "want_named.csv"));
}

// A table of the extended relationships as pedtally writes it, tab- and
// comma-separated, of three-generation families with planted errors: the
// CSV has its flagged rows, field for field with all eleven LODs, among
// them pairs recorded or inferred as extended relationships; the page has
// the eleven LOD columns.
TEST_F(ReportRun, ExtendedTableGivesItsFlaggedPairs) {
  for (const char* format : {"tsv", "csv"}) {
    SCOPED_TRACE(format);
    const std::string table = extendedTable(format);
    // The flagged rows as the report's CSV writes them, from the columns by name.
    const std::vector<std::string> lines = split(slurp(dir_ / table), '\n');
    const std::vector<std::string> head = split(lines[0], *format == 't' ? '\t' : ',');
    const auto at = [&](const std::string& name) {
      return static_cast<std::size_t>(std::find(head.begin(), head.end(), name) - head.begin());
    };
    const std::vector<std::string> lods = {"lod_mz_twins", "lod_parent_offspring", "lod_full_sibs",
                                           "lod_half_sibs", "lod_unrelated", "lod_grandparent",
                                           "lod_great_grandparent", "lod_avuncular", "lod_half_avuncular",
                                           "lod_first_cousins", "lod_half_first_cousins"};
    std::string want = "family1,individual1,source_family1,source_individual1,family2,individual2,"
                       "source_family2,source_individual2,putative,inferred,ibs0,ibs1,ibs2,n_typed";
    for (const std::string& l : lods) want += "," + l;
    want += "\r\n";
    std::size_t flagged = 0, extendedFlagged = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::vector<std::string> f = split(lines[i], *format == 't' ? '\t' : ',');
      if (f.size() != head.size() || f[at("flagged")] != "1") continue;
      ++flagged;
      const auto extended = [](const std::string& r) {
        return r.find("grand") != std::string::npos || r.find("avuncular") != std::string::npos ||
               r.find("cousins") != std::string::npos;
      };
      extendedFlagged += extended(f[at("putative")]) || extended(f[at("inferred")]);
      want += f[at("fam1")] + "," + f[at("ind1")] + ",,," + f[at("fam2")] + "," + f[at("ind2")] + ",,";
      for (const char* c : {"putative", "inferred", "ibs0", "ibs1", "ibs2", "n_typed"}) want += "," + f[at(c)];
      for (const std::string& l : lods) want += "," + f[at(l)];
      want += "\r\n";
    }
    ASSERT_GT(extendedFlagged, 2u) << "the simulation plants no error the extended relationships see";
    ASSERT_EQ(report("--no-ids --csv ext/flagged.csv -o ext/page.html " + table), 0) << output_;
    EXPECT_NE(output_.find(std::to_string(flagged) + " flagged"), std::string::npos) << output_;
    EXPECT_EQ(slurp(dir_ / "ext/flagged.csv"), want);
    EXPECT_NE(slurp(dir_ / "ext/page.html").find("\"lodColumns\":11,"), std::string::npos);
  }
}

// The run's summary beside the result gives the cards the pairs compared
// and flagged, where it is of the file read (plain or compressed); else a
// warning, and the counts of the rows.
TEST_F(ReportRun, SummaryCountsWhenOfTheFileRead) {
  ASSERT_EQ(run(shellQuote(PEDTALLY_BIN) + " --all-pairs --keep flagged -o kept.csv"), 0) << output_;
  ASSERT_EQ(run("(gzip -c kept.csv > kept.csv.gz)"), 0);
  const std::size_t flagged = std::count_if(rows_.begin(), rows_.end(), isFlagged);
  ASSERT_GT(flagged, 0u);
  ASSERT_LT(flagged, rows_.size());
  const auto summary = [&](const std::string& file, const pedtally::FileDigest& of) {
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(of.digest));
    std::ofstream(dir_ / (file + ".summary.json"), std::ios::binary)
        << "{\"program\": \"pedtally\", \"result\": {\"path\": \"" << file << "\", \"format\": \"classic\", \"bytes\": "
        << of.size << ", \"digest\": \"" << digest << "\"}, \"keep\": \"flagged\", \"pairs\": {\"considered\": "
        << rows_.size() << ", \"evaluated\": " << rows_.size() << ", \"compared\": " << rows_.size()
        << ", \"written\": " << flagged << ", \"flagged\": " << flagged << "}, \"by_class\": []}\n";
  };
  const auto digestOf = [&](const std::string& file) {
    pedtally::FileDigest d;
    EXPECT_TRUE(pedtally::digestOf((dir_ / file).string(), d));
    return d;
  };
  const std::string compared = std::to_string(rows_.size()) + " pairs compared, " + std::to_string(flagged) + " flagged; " +
                               std::to_string(flagged) + " rows";
  for (const std::string file : {"kept.csv", "kept.csv.gz"}) {
    SCOPED_TRACE(file);
    summary(file, digestOf(file));
    ASSERT_EQ(report(file + " -o page.html"), 0) << output_;
    EXPECT_NE(output_.find("pedtally-report: " + compared), std::string::npos) << output_;
    const std::string page = slurp(dir_ / "page.html");
    EXPECT_NE(page.find("<div class=\"value\">" + std::to_string(rows_.size()) + "</div><div class=\"caption\">pairs compared"),
              std::string::npos);
    EXPECT_NE(page.find("<div class=\"value\">" + std::to_string(flagged) + "</div><div class=\"caption\">rows in the result (--keep flagged)"),
              std::string::npos);
    EXPECT_NE(page.find("from the run's summary <code>" + file + ".summary.json</code>"), std::string::npos);
  }
  // Of other bytes (an earlier run's), or not a summary: one warning line.
  const std::string rowsOnly = "pedtally-report: " + std::to_string(flagged) + " pairs, " + std::to_string(flagged) + " flagged";
  summary("kept.csv", pedtally::digestOfBytes("an earlier result\n"));
  ASSERT_EQ(report("kept.csv -o page.html"), 0) << output_;
  EXPECT_EQ(output_.substr(0, output_.find('\n') + 1),
            "pedtally-report: warning: kept.csv.summary.json is not of kept.csv as it is now (its size or digest "
            "differs): the counts are those of the rows\n");
  EXPECT_NE(output_.find(rowsOnly), std::string::npos) << output_;
  EXPECT_EQ(slurp(dir_ / "page.html").find("from the run's summary"), std::string::npos);
  std::ofstream(dir_ / "kept.csv.summary.json", std::ios::binary) << "{\"result\": {\"bytes\": 12,";
  ASSERT_EQ(report("kept.csv -o page.html"), 0) << output_;
  EXPECT_EQ(output_.substr(0, output_.find('\n') + 1),
            "pedtally-report: warning: kept.csv.summary.json not used: byte 25: expected a member's name in "
            "quotes; the counts are those of the rows\n");
  EXPECT_NE(output_.find(rowsOnly), std::string::npos) << output_;
}

// A table of a --bfile run names people by the study's identifiers even
// where they are numbers, as its summary says: the key beside it, whose
// entries have those numbers as pedtally's, does not rename them.
TEST_F(ReportRun, SummarySaysTheRowsNameThePeople) {
  fs::create_directory(dir_ / "run");
  std::ofstream(dir_ / "run/r.tsv", std::ios::binary) << asTable(result_, '\t');
  std::ofstream(dir_ / "run/pedtally_ids.csv", std::ios::binary)
      << "family,individual,source_family,source_individual\n" << rows_[0][0] << "," << rows_[0][1] << ",K,K\n";
  pedtally::FileDigest d;
  ASSERT_TRUE(pedtally::digestOf((dir_ / "run/r.tsv").string(), d));
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(d.digest));
  const auto summary = [&](const char* mode) {
    std::ofstream(dir_ / "run/r.tsv.summary.json", std::ios::binary)
        << "{\"command_line\": [\"pedtally\", \"" << mode << "\", \"study\", \"--format\", \"tsv\"], \"result\": "
        << "{\"format\": \"tsv\", \"bytes\": " << d.size << ", \"digest\": \"" << digest
        << "\"}, \"pairs\": {\"compared\": " << rows_.size() << ", \"flagged\": 0}}";
  };
  const std::string keyed = "identifiers from <code>run/pedtally_ids.csv</code>";
  summary("--bfile");
  ASSERT_EQ(report("run/r.tsv -o page.html"), 0) << output_;
  std::string page = slurp(dir_ / "page.html");
  EXPECT_NE(page.find("identifiers from the result ("), std::string::npos);
  EXPECT_EQ(page.find(keyed), std::string::npos);
  EXPECT_EQ(page.find("\"K / K\""), std::string::npos);
  summary("--dir");
  ASSERT_EQ(report("run/r.tsv -o page.html"), 0) << output_;
  page = slurp(dir_ / "page.html");
  EXPECT_NE(page.find(keyed), std::string::npos);
  EXPECT_NE(page.find("\"K / K\""), std::string::npos);
}

// A compressed result that is damaged or cut short is refused with the
// reason, and nothing is written.
TEST_F(ReportRun, DamagedCompressedResultsWriteNothing) {
  ASSERT_EQ(run("(gzip -c pedtally_out.csv > r.csv.gz)"), 0);
  const std::string packed = slurp(dir_ / "r.csv.gz");
  std::string flipped = packed;
  flipped[packed.size() / 2] = static_cast<char>(flipped[packed.size() / 2] ^ 0x5a);
  std::ofstream(dir_ / "cut.csv.gz", std::ios::binary) << packed.substr(0, packed.size() / 2);
  std::ofstream(dir_ / "flipped.csv.gz", std::ios::binary) << flipped;
  fs::copy_file(dir_ / "pedtally_out.csv", dir_ / "plain.csv.gz");
  const std::vector<std::string> before = files();
  const struct {
    const char* file;
    const char* message;
  } cases[] = {
      {"cut.csv.gz", "cut.csv.gz: the compressed data ends before its last block (file cut short?)"},
      {"flipped.csv.gz", "flipped.csv.gz: damaged compressed data ("},
      {"plain.csv.gz", "plain.csv.gz: the name ends in .gz but the file is not gzip-compressed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(report(std::string("--csv flagged.csv ") + c.file), 1);
    EXPECT_NE(output_.find(std::string("pedtally-report: ") + c.message), std::string::npos) << output_;
    EXPECT_EQ(files(), before);
  }
}

// ---- The sex check beside a result, or named, and plink's own. ----

using Person = std::pair<std::string, std::string>;  // pedtally's numbers

std::set<Person> peopleOf(const std::vector<std::vector<std::string>>& rows) {
  std::set<Person> people;
  for (const auto& r : rows) people.insert({{r[0], r[1]}, {r[2], r[3]}});
  return people;
}

// The study's identifiers the tests' keys give a person.
Person sourceOf(const Person& p) { return {"S" + p.first, "P" + p.second}; }

std::string keyOf(const std::set<Person>& people) {
  std::string key = "family,individual,source_family,source_individual\n";
  for (const Person& p : people) key += p.first + "," + p.second + "," + sourceOf(p).first + "," + sourceOf(p).second + "\n";
  return key;
}

// Three people of uncertain sex: the first member of the first flagged
// pair, the second of the last, and one in no flagged pair.
std::vector<Person> uncertainPeople(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::vector<std::string>> flagged;
  std::copy_if(rows.begin(), rows.end(), std::back_inserter(flagged), isFlagged);
  std::set<Person> inFlagged;
  for (const auto& r : flagged) inFlagged.insert({{r[0], r[1]}, {r[2], r[3]}});
  const std::set<Person> people = peopleOf(rows);
  const auto outside = std::find_if(people.begin(), people.end(), [&](const Person& p) { return !inFlagged.count(p); });
  EXPECT_NE(outside, people.end());
  return {{flagged.front()[0], flagged.front()[1]}, {flagged.back()[2], flagged.back()[3]}, *outside};
}

// A sex check of every person in pedtally's layout, by the names `name`
// gives: men and women in turn with an X as theirs would be, and the
// uncertain ones: the first recorded male with a woman's X, the second
// recorded female with no X calls, the third with no recorded sex.
std::string sexCheckOf(const std::set<Person>& people, const std::vector<Person>& doubt,
                       const std::function<Person(const Person&)>& name) {
  std::string text = "FID\tIID\tPEDSEX\tSNPSEX\tSTATUS\tF\tX_CALLS\tX_HET\n";
  int n = 0;
  for (const Person& p : people) {
    const Person id = name(p);
    const auto planted = std::find(doubt.begin(), doubt.end(), p) - doubt.begin();
    const bool man = ++n % 2;
    const char* fields = planted == 0   ? "1\t2\tPROBLEM\t0.0100\t300\t101"
                         : planted == 1 ? "2\t0\tPROBLEM\tnan\t0\t0"
                         : planted == 2 ? "0\t1\tPROBLEM\t0.9900\t300\t1"
                         : man          ? "1\t1\tOK\t0.9800\t300\t2"
                                        : "2\t2\tOK\t-0.0300\t300\t104";
    text += id.first + "\t" + id.second + "\t" + fields + "\n";
  }
  return text;
}

// What the flagged CSV's uncertain_sex column says of each flagged row, in
// file order, for the people `doubt`.
std::vector<std::string> wantMarks(const std::vector<std::vector<std::string>>& rows, const std::vector<Person>& doubt) {
  std::vector<std::string> marks;
  for (const auto& r : rows) {
    if (!isFlagged(r)) continue;
    const bool a = std::count(doubt.begin(), doubt.end(), Person{r[0], r[1]});
    const bool b = std::count(doubt.begin(), doubt.end(), Person{r[2], r[3]});
    marks.push_back(a && b ? "both" : a ? "1" : b ? "2" : "");
  }
  return marks;
}

// The last field of each record of a flagged CSV, header first.
std::vector<std::string> lastFields(const std::string& csv) {
  std::vector<std::string> out;
  for (const std::string& line : split(csv, '\n')) {
    if (line.empty()) continue;
    out.push_back(line.substr(line.rfind(',') + 1, line.size() - line.rfind(',') - 2));
  }
  return out;
}

// The sex check is found beside the result or named by --sex-check, or
// not used under --no-sex-check (the page and CSV then those of no sex
// check, byte for byte); its samples meet the pairs through the key, the
// result's own identifiers or, with no key, the rows' numbers; one beside
// that is not a sex check stops the report with one line, writing nothing
// (the refusals of a named one: FailuresWriteNothing).
TEST_F(ReportRun, SexCheckBesideNamedOrNot) {
  const std::set<Person> people = peopleOf(rows_);
  const std::vector<Person> doubt = uncertainPeople(rows_);
  fs::create_directories(dir_ / "run");
  fs::create_directories(dir_ / "named");
  fs::copy_file(dir_ / "pedtally_out.csv", dir_ / "run/pedtally_out.csv");
  std::ofstream(dir_ / "run/pedtally_ids.csv", std::ios::binary) << keyOf(people);
  ASSERT_EQ(run(shellQuote(PEDTALLY_BIN) + " --all-pairs --format tsv --ids run/pedtally_ids.csv -o named/named.tsv"), 0)
      << output_;
  ASSERT_EQ(report("--csv plain.csv -o plain.html run/pedtally_out.csv"), 0) << output_;
  const std::string bySource = sexCheckOf(people, doubt, sourceOf);
  std::ofstream(dir_ / "run/sex_check.tsv", std::ios::binary) << bySource;
  std::ofstream(dir_ / "named/sex_check.tsv", std::ios::binary) << bySource;
  std::ofstream(dir_ / "numbers.tsv", std::ios::binary) << sexCheckOf(people, doubt, [](const Person& p) { return p; });

  const struct {
    std::string args;
    bool panel, marks;
  } cases[] = {
      {"run/pedtally_out.csv", true, true},                               // beside, through the key
      {"--no-ids --sex-check numbers.tsv run/pedtally_out.csv", true, true},  // no key: the numbers
      {"--sex-check numbers.tsv run/pedtally_out.csv", true, false},     // the key's names are not numbers
      {"named/named.tsv", true, true},                                    // the result's identifiers
      {"--no-sex-check run/pedtally_out.csv", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(report("--csv got.csv -o got.html " + c.args), 0) << output_;
    const std::string page = slurp(dir_ / "got.html"), csv = slurp(dir_ / "got.csv");
    const std::vector<std::string> last = lastFields(csv);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(page.find("<section id=\"sex-check\">") != std::string::npos, c.panel);
    EXPECT_EQ(last[0] == "uncertain_sex", c.panel);
    if (!c.panel) {
      EXPECT_EQ(page, slurp(dir_ / "plain.html"));
      EXPECT_EQ(csv, slurp(dir_ / "plain.csv"));
      continue;
    }
    EXPECT_NE(page.find("<h2>Sex check (" + std::to_string(people.size()) + " samples)</h2>"), std::string::npos);
    EXPECT_NE(page.find("<h3>Samples of uncertain sex (3)</h3>"), std::string::npos);
    EXPECT_EQ(std::vector<std::string>(last.begin() + 1, last.end()), wantMarks(rows_, c.marks ? doubt : std::vector<Person>{}));
  }

  // One beside the result names the study's samples, which the rows'
  // numbers are not: without a key it marks no one, even where its
  // identifiers are numbers too.
  std::ofstream(dir_ / "run/sex_check.tsv", std::ios::binary) << sexCheckOf(people, doubt, [](const Person& p) { return p; });
  ASSERT_EQ(report("--no-ids --csv got.csv -o got.html run/pedtally_out.csv"), 0) << output_;
  {
    const std::vector<std::string> last = lastFields(slurp(dir_ / "got.csv"));
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(std::vector<std::string>(last.begin() + 1, last.end()), wantMarks(rows_, {}));
    EXPECT_NE(slurp(dir_ / "got.html").find("matched to the pairs by none"), std::string::npos);
  }

  std::ofstream(dir_ / "run/sex_check.tsv", std::ios::binary) << "FID\tIID\tSEX\nS1\tP1\t1\n";
  const std::vector<std::string> before = files();
  EXPECT_EQ(report("--csv got.csv -o got.html run/pedtally_out.csv"), 1);
  EXPECT_EQ(output_, "pedtally-report: run/sex_check.tsv: line 1: no column PEDSEX: a sex check's header names the "
                     "columns FID IID PEDSEX SNPSEX STATUS F (\"FID\\x09IID\\x09SEX\")\n");
  EXPECT_EQ(files(), before);

  // A set record that names the sex check: read where it is the file named,
  // refused where it is another run's.
  std::ofstream(dir_ / "run/sex_check.tsv", std::ios::binary) << bySource;
  const auto record = [&](const std::string& text) {
    pedtally::SetRecord r;
    r.members.push_back({"sex_check", "sex_check.tsv", pedtally::digestOfBytes(text)});
    std::ofstream(dir_ / "run/pedtally_set.txt", std::ios::binary) << pedtally::formatSetRecord(r);
  };
  record(bySource);
  EXPECT_EQ(report("-o got.html run/pedtally_out.csv"), 0) << output_;
  // A record without a sex check (the last run had none): the one beside
  // is an earlier run's and is not read; one named by --sex-check is.
  {
    pedtally::SetRecord r;
    r.members.push_back({"result", "pedtally_out.csv", pedtally::digestOfBytes(slurp(dir_ / "run/pedtally_out.csv"))});
    std::ofstream(dir_ / "run/pedtally_set.txt", std::ios::binary) << pedtally::formatSetRecord(r);
  }
  ASSERT_EQ(report("--csv got.csv -o got.html run/pedtally_out.csv"), 0) << output_;
  EXPECT_EQ(slurp(dir_ / "got.html"), slurp(dir_ / "plain.html"));
  ASSERT_EQ(report("--sex-check run/sex_check.tsv -o got.html run/pedtally_out.csv"), 0) << output_;
  EXPECT_NE(slurp(dir_ / "got.html").find("<section id=\"sex-check\">"), std::string::npos);
  record(bySource + "S1\tP0\t1\t1\tOK\t0.99\t300\t1\n");
  EXPECT_EQ(report("-o got.html run/pedtally_out.csv"), 1);
  EXPECT_NE(output_.find("pedtally-report: run/sex_check.tsv is not the file that run/pedtally_set.txt names"),
            std::string::npos)
      << output_;
}

// plink1.9's own .sexcheck, of the study's X markers: read as plink writes
// it (padded, no X counts), its problems listed and their flagged pairs
// marked as for pedtally's file.
TEST_F(ReportRun, PlinkSexcheckOfTheStudy) {
  if (std::string(PLINK_BIN).empty()) GTEST_SKIP() << "no plink1.9";
  const std::set<Person> people = peopleOf(rows_);
  const std::vector<Person> doubt = uncertainPeople(rows_);
  std::ofstream(dir_ / "pedtally_ids.csv", std::ios::binary) << keyOf(people);
  // 400 markers on X outside the pseudo-autosomal regions; a man's calls
  // homozygous, a woman's drawn at the marker's frequency. Planted: the
  // first uncertain recorded male with a woman's X, the second a man with a
  // quarter of his calls heterozygous (F between the thresholds: no call),
  // the third with no recorded sex.
  constexpr int kMarkers = 400;
  std::uint64_t state = 20261230;
  const auto draw = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  std::vector<double> frequency(kMarkers);
  std::ofstream map(dir_ / "study.map", std::ios::binary);
  for (int m = 0; m < kMarkers; ++m) {
    frequency[static_cast<std::size_t>(m)] = 0.2 + 0.6 * draw();
    map << "23 x" << m << " 0 " << 3000000 + 100000 * m << "\n";
  }
  map.close();
  std::ofstream ped(dir_ / "study.ped", std::ios::binary);
  int n = 0;
  for (const Person& p : people) {
    const auto planted = std::find(doubt.begin(), doubt.end(), p) - doubt.begin();
    const bool man = planted == 0 ? false : planted == 1 ? true : planted == 2 ? true : ++n % 2 == 1;
    const int recorded = planted == 0 ? 1 : planted == 2 ? 0 : man ? 1 : 2;
    ped << sourceOf(p).first << ' ' << sourceOf(p).second << " 0 0 " << recorded << " -9";
    for (int m = 0; m < kMarkers; ++m) {
      const double q = frequency[static_cast<std::size_t>(m)];
      const char a = draw() < q ? 'A' : 'C';
      const char b = planted == 1 ? (m % 4 ? a : a == 'A' ? 'C' : 'A') : man ? a : (draw() < q ? 'A' : 'C');
      ped << ' ' << a << ' ' << b;
    }
    ped << "\n";
  }
  ped.close();
  ASSERT_EQ(run(shellQuote(PLINK_BIN) + " --file study --check-sex --out study"), 0) << output_;
  const std::string sexcheck = slurp(dir_ / "study.sexcheck");
  ASSERT_EQ(count(sexcheck, "PROBLEM"), 3u) << sexcheck;
  ASSERT_EQ(report("--sex-check study.sexcheck --csv got.csv -o got.html"), 0) << output_;
  const std::string page = slurp(dir_ / "got.html");
  EXPECT_NE(page.find("<h3>Samples of uncertain sex (3)</h3>"), std::string::npos);
  for (const Person& p : doubt) {
    EXPECT_NE(page.find("<tr><td>" + sourceOf(p).first + "</td><td><a class=\"who\" href=\"#ind=" + p.first + "%2F" +
                        p.second + "\""),
              std::string::npos)
        << p.first << "/" << p.second;
  }
  const std::vector<std::string> last = lastFields(slurp(dir_ / "got.csv"));
  EXPECT_EQ(std::vector<std::string>(last.begin() + 1, last.end()), wantMarks(rows_, doubt));
}

TEST_F(ReportRun, HelpListsTheOptions) {
  // Asking for help counts as success and exits with 0, unlike a wrong option, which exits with 1.
  ASSERT_EQ(report("--help"), 0);
  EXPECT_NE(output_.find("Usage: pedtally-report"), std::string::npos);
  EXPECT_NE(output_.find("--max-points"), std::string::npos);
}

// Chromium from PEDTALLY_CHROMIUM, else from PATH; empty when there is none.
std::string findChromium() {
  // A variable that is set but empty counts as not set. Otherwise its value is returned without a
  // look at whether the file exists.
  if (const char* set = std::getenv("PEDTALLY_CHROMIUM"); set && *set) return set;
  const char* path = std::getenv("PATH");
  for (const std::string& d : split(path ? path : "", ':')) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      // An empty entry in PATH stands for the current directory. An unset PATH splits into one
      // such entry.
      fs::path p = fs::path(d.empty() ? "." : d) / name;
      if (::access(p.c_str(), X_OK) == 0) return p.string();
    }
  }
  return "";
}

// Loads report pages in headless Chromium and examines the resulting DOM as text. A test writes a
// page with report(), gets its DOM from dumpDom() and picks it apart with tableRows() and drawn().
// Without a browser the tests are skipped, not failed.
class ReportBrowser : public ReportRun {
 protected:
  // The page's DOM after its script has run.
  std::string dumpDom(const std::string& page, const std::string& hash = "") {
    // Every call gets a new profile and removes it afterwards, so no browser state passes from one
    // page load to the next.
    std::string profile = (dir_ / "profile-XXXXXX").string();
    EXPECT_NE(::mkdtemp(profile.data()), nullptr);
    // Chromium refuses to run as root with its sandbox on, hence the switch for user 0. The
    // virtual time budget lets the page's timers run ahead before the DOM is dumped. File access
    // is needed by measure.html, which reads into a frame holding another file. The hash is inside
    // the quotes because an & in it would otherwise split the command.
    std::string cmd = shellQuote(chromium_) +
                      " --headless --disable-gpu --disable-quic --no-first-run"
                      " --disable-background-networking --disable-component-update --disable-sync"
                      " --user-data-dir=" + shellQuote(profile) +
                      (::geteuid() == 0 ? " --no-sandbox" : "") +
                      " --allow-file-access-from-files --virtual-time-budget=5000 --dump-dom " +
                      shellQuote("file://" + (dir_ / page).string() + hash) + " >dom.html 2>chromium.log";
    // Not through run(), which would mix the DOM and the browser's messages in one file.
    int status = std::system(("cd " + shellQuote(dir_.string()) + " && " + cmd).c_str());
    // An ASSERT is not possible here, as it returns without a value and this function has to
    // return a string.
    EXPECT_EQ(status, 0) << slurp(dir_ / "chromium.log");
    fs::remove_all(profile);
    return slurp(dir_ / "dom.html");
  }

  // The body rows of the table with the given id.
  static std::vector<std::string> tableRows(const std::string& dom, const std::string& id) {
    std::vector<std::string> rows;
    auto start = dom.find("<table id=\"" + id + "\"");
    // A missing table gives the same empty list as a table without rows.
    if (start == std::string::npos) return rows;
    auto body = dom.find("<tbody>", start), end = dom.find("</tbody>", start);
    // When no further row exists, p becomes npos, the largest value, and the loop ends. Rows of
    // later tables lie behind `end`. Each piece stops just before its closing tag.
    for (auto p = dom.find("<tr", body); p < end; p = dom.find("<tr", p + 1)) {
      rows.push_back(dom.substr(p, dom.find("</tr>", p) - p));
    }
    return rows;
  }

  // The number of points the page's script drew.
  static std::size_t drawn(const std::string& dom) {
    auto at = dom.find("data-drawn=\"");
    // The 12 is the length of the searched text, so the conversion starts at the first digit and
    // stops at the closing quote. A page without the attribute counts as 0 points.
    return at == std::string::npos ? 0 : std::stoul(dom.substr(at + 12));
  }

  void SetUp() override {
    chromium_ = findChromium();
    // Leaves SetUp before the base class runs pedtally, and GoogleTest then does not run the test
    // body.
    if (chromium_.empty()) GTEST_SKIP() << "no chromium on PATH (or PEDTALLY_CHROMIUM)";
    ReportRun::SetUp();
  }

  // pedtally_ids.csv for every individual of the result file, the source
  // fields of each made by `names` (CSV text of two fields).
  void writeKey(const std::function<std::string(const std::string&, const std::string&)>& names) {
    // An individual occurs in many pairs, on either side; the set leaves one key line for each.
    std::set<std::pair<std::string, std::string>> people;
    for (const auto& r : rows_) {
      people.insert({r[0], r[1]});
      people.insert({r[2], r[3]});
    }
    std::ofstream key(dir_ / "pedtally_ids.csv", std::ios::binary);
    key << "family,individual,source_family,source_individual\r\n";
    for (const auto& [fam, ind] : people) key << fam << ',' << ind << ',' << names(fam, ind) << "\r\n";
  }

  std::string chromium_;
};

TEST_F(ReportBrowser, PageDrawsEveryPointAndListsFlaggedPairs) {
  // A key whose names would be markup if they were not escaped.
  writeKey([](const std::string& fam, const std::string& ind) {
    // In CSV a doubled quote inside a quoted field is one quote, so family 12 is called Fam <12> &
    // "co".
    return "\"Fam <" + fam + "> & \"\"co\"\"\",\"<img src=x onerror=alert(1)>#" + ind + "\"";
  });
  ASSERT_EQ(report("--ids pedtally_ids.csv"), 0) << output_;
  std::string dom = dumpDom("pedtally_report.html");
  // Checked first, because the counts below mean nothing on a half-built page.
  ASSERT_NE(dom.find("data-ready=\"yes\""), std::string::npos) << "the script did not finish";
  // No name may have turned into an element; the next check makes sure the names are there as
  // text, so that a page without them cannot pass.
  EXPECT_EQ(count(dom, "<img"), 0u);
  EXPECT_GT(count(dom, "&lt;img src=x onerror=alert(1)&gt;"), 0u);

  // Under the default limit every pair is a point.
  EXPECT_EQ(drawn(dom), rows_.size());
  std::vector<std::vector<std::string>> flagged;
  std::copy_if(rows_.begin(), rows_.end(), std::back_inserter(flagged), isFlagged);
  // The table comes sorted by shortfall, largest first.
  std::stable_sort(flagged.begin(), flagged.end(), [](const auto& x, const auto& y) {
    // The sort is stable, so equal shortfalls keep the order of the file. The page has to break
    // ties the same way, as the rows are compared by index.
    return shortfall(x) > shortfall(y);
  });

  auto table = tableRows(dom, "flagged");
  // Has to stop the test on a mismatch, because the loop uses the same index for both lists.
  ASSERT_EQ(table.size(), flagged.size());
  for (std::size_t i = 0; i < flagged.size(); ++i) {
    const auto& f = flagged[i];
    SCOPED_TRACE(table[i]);
    EXPECT_NE(table[i].find("<span class=\"num\"> " + f[0] + "/" + f[1] + "</span>"), std::string::npos);
    EXPECT_NE(table[i].find("<span class=\"num\"> " + f[2] + "/" + f[3] + "</span>"), std::string::npos);
    // In the text of a dumped DOM only <, > and & are written as entities, so the quotes around co
    // appear as they are.
    EXPECT_NE(table[i].find(">Fam &lt;" + f[0] + "&gt; &amp; \"co\" / &lt;img"), std::string::npos);
    EXPECT_NE(table[i].find(f[4]), std::string::npos);
  }
}

TEST_F(ReportBrowser, PointLimitIsHard) {
  std::size_t flagged = std::count_if(rows_.begin(), rows_.end(), isFlagged);
  for (std::size_t limit : {rows_.size() - 100, std::size_t(10)}) {
    ASSERT_EQ(report("--max-points " + std::to_string(limit) + " -o limited.html"), 0) << output_;
    std::string dom = dumpDom("limited.html");
    // Both limits are below the number of pairs, so the page has to use them up exactly.
    EXPECT_EQ(drawn(dom), limit);
    EXPECT_NE(dom.find(std::to_string(limit) + " of " + std::to_string(rows_.size()) + " pairs drawn."),
              std::string::npos);
    // The flagged pairs are a few small classes: drawn whole when the limit
    // leaves them room.
    if (limit > 1000) {
      EXPECT_NE(dom.find("<span>flagged</span><span class=\"count\">" + std::to_string(flagged) + "</span>"),
                std::string::npos);
    }
  }
}

// With few file descriptors left, the run either completes or its message
// names that reason (at the fewest the system cannot start the program).
TEST_F(ReportRun, TooFewFileDescriptorsIsSaidAsSuch) {
#ifdef PEDTALLY_SANITIZED
  GTEST_SKIP() << "the sanitizers' own runtime fails without file descriptors (false vptr reports)";
#endif
  int refused = 0;
  for (int n = 3; n <= 12; ++n) {
    SCOPED_TRACE("ulimit -n " + std::to_string(n));
    const int status = run("(ulimit -n " + std::to_string(n) + "; exec " + shellQuote(PEDTALLY_REPORT_BIN) +
                           " --csv flagged.csv)");
    if (status == 127 || status == 0) continue;
    ++refused;
    EXPECT_EQ(status, 1);
    EXPECT_NE(output_.find("Too many open files"), std::string::npos) << output_;
  }
  EXPECT_GT(refused, 0);
}

// The page's policy in the browser: its own script runs to the end, while a
// script or an inline handler put in beside it does not run at all.
TEST_F(ReportBrowser, PolicyRunsOnlyThePagesOwnScript) {
  ASSERT_EQ(report("-o page.html"), 0) << output_;
  std::string html = slurp(dir_ / "page.html");
  html.insert(html.find("</body>"),
              "<script>document.documentElement.setAttribute('data-injected', 'script')</script>"
              "<img src=x onerror=\"document.documentElement.setAttribute('data-injected', 'handler')\">");
  std::ofstream(dir_ / "injected.html", std::ios::binary) << html;
  const std::string dom = dumpDom("injected.html");
  EXPECT_NE(dom.find("data-ready=\"yes\""), std::string::npos) << "the page's script did not finish";
  EXPECT_EQ(dom.find("data-injected=\""), std::string::npos) << "a script beside the page's ran";
}

// The page of an extended table in the browser: its script finishes with
// eleven LOD columns, draws every pair and lists every flagged one, the
// extended classes among them.
TEST_F(ReportBrowser, ExtendedTableDrawsItsClasses) {
  const std::string table = extendedTable("tsv");
  const std::string text = slurp(dir_ / table);
  const std::size_t rows = count(text, "\n") - 1;
  ASSERT_EQ(report("--no-ids -o ext/page.html " + table), 0) << output_;
  const std::string dom = dumpDom("ext/page.html");
  ASSERT_NE(dom.find("data-ready=\"yes\""), std::string::npos) << "the page's script did not finish";
  EXPECT_EQ(drawn(dom), rows);
  EXPECT_NE(dom.find(">LOD HFC<"), std::string::npos);
  const auto listed = tableRows(dom, "flagged");
  ASSERT_FALSE(listed.empty());
  EXPECT_NE(output_.find(", " + std::to_string(listed.size()) + " flagged"), std::string::npos) << output_;
  EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [](const std::string& r) {
    return r.find("grandparent/grandchild") != std::string::npos || r.find("avuncular") != std::string::npos;
  }));
}

// The bundled example, within families: every individual of its list of
// deliberate errors stands in a row of the page's flagged table.
TEST_F(ReportBrowser, ExampleErrorsAreInTheFlaggedTable) {
  for (const char* f : {"pedtally.map", "pedtally.gen"}) {
    // SetUp has already put files of these names here, and copy_file() would throw without the
    // overwrite option.
    fs::copy_file(fs::path(PEDTALLY_EXAMPLES) / f, dir_ / f, fs::copy_options::overwrite_existing);
  }
  ASSERT_EQ(run(shellQuote(PEDTALLY_BIN)), 0) << output_;
  // rows_ and result_ still describe the run made in SetUp, so this run's rows are read into a
  // variable of their own.
  const auto rows = dataRows(slurp(dir_ / "pedtally_out.csv"));
  ASSERT_EQ(report("-o example.html"), 0) << output_;
  const std::string dom = dumpDom("example.html");
  EXPECT_EQ(drawn(dom), rows.size());
  const auto table = tableRows(dom, "flagged");

  std::istringstream errors(slurp(fs::path(PEDTALLY_EXAMPLES) / "errors.txt"));
  std::string line;
  int listed = 0;
  while (std::getline(errors, line)) {
    std::istringstream words(line);
    std::string fam, ind;
    // Skips empty lines, comments and lines with fewer than two words. Anything after the two
    // identifiers is only shown when the check fails.
    if (line.empty() || line[0] == '#' || !(words >> fam >> ind)) continue;
    ++listed;
    // The link holds the slash in its encoded form: family 12, individual 5 gives
    // href="#ind=12%2F5". The closing quote keeps individual 5 from matching 51.
    const std::string who = "href=\"#ind=" + fam + "%2F" + ind + "\"";
    EXPECT_TRUE(std::any_of(table.begin(), table.end(),
                            [&](const std::string& r) { return r.find(who) != std::string::npos; }))
        << "no flagged row for " << fam << " " << ind << ": " << line;
  }
  // Without this, a list from which nothing was read would pass the loop unnoticed.
  EXPECT_EQ(listed, 4);
}

// Identifiers of 120 characters without a space: the flagged table still
// fits a page 1,400 pixels wide. The page is measured from a frame of a
// second page, whose script writes the figures into its own DOM.
// A compressed table that names people by the study's identifiers, with no
// key: the flagged table lists the example's errors by those names.
TEST_F(ReportBrowser, NamedTableListsTheExampleErrors) {
  for (const char* f : {"pedtally.map", "pedtally.gen"}) {
    fs::copy_file(fs::path(PEDTALLY_EXAMPLES) / f, dir_ / f, fs::copy_options::overwrite_existing);
  }
  ASSERT_EQ(run(shellQuote(PEDTALLY_BIN)), 0) << output_;
  const auto rows = dataRows(slurp(dir_ / "pedtally_out.csv"));
  std::set<std::pair<std::string, std::string>> people;
  for (const auto& r : rows) people.insert({{r[0], r[1]}, {r[2], r[3]}});
  std::ofstream key(dir_ / "key.csv", std::ios::binary);
  key << "family,individual,source_family,source_individual\n";
  for (const auto& [fam, ind] : people) key << fam << ',' << ind << ",S" << fam << ",P" << ind << "\n";
  key.close();
  ASSERT_EQ(run(shellQuote(PEDTALLY_BIN) + " --ids key.csv --format tsv -o named.tsv.gz"), 0) << output_;
  ASSERT_EQ(report("named.tsv.gz -o named.html"), 0) << output_;
  const std::string dom = dumpDom("named.html");
  EXPECT_EQ(drawn(dom), rows.size());
  const auto table = tableRows(dom, "flagged");
  std::istringstream errors(slurp(fs::path(PEDTALLY_EXAMPLES) / "errors.txt"));
  int listed = 0;
  for (std::string line; std::getline(errors, line);) {
    std::istringstream words(line);
    std::string fam, ind;
    if (line.empty() || line[0] == '#' || !(words >> fam >> ind)) continue;
    ++listed;
    const std::string who = "S" + fam + " / P" + ind;
    EXPECT_TRUE(std::any_of(table.begin(), table.end(), [&](const std::string& r) { return r.find(who) != std::string::npos; }))
        << "no flagged row for " << who;
  }
  EXPECT_EQ(listed, 4);
}

// Identifiers of 120 characters without a space: the flagged table still
// fits a page 1,400 pixels wide. The page is measured from a frame of a
// second page, whose script writes the figures into its own DOM.
TEST_F(ReportBrowser, LongIdentifiersStayOnThePage) {
  writeKey([](const std::string& fam, const std::string& ind) { return "F" + fam + "," + std::string(120, 'x') + ind; });
  // The key needs no option, as it lies beside the result file.
  ASSERT_EQ(report(""), 0) << output_;
  std::ofstream(dir_ / "measure.html", std::ios::binary)
      << "<!DOCTYPE html><html><body style=\"margin:0\"><iframe id=\"f\" src=\"pedtally_report.html\" "
         "style=\"width:1400px;height:900px;border:0\"></iframe><script>"
         "document.getElementById('f').addEventListener('load', function () {"
         "  var d = this.contentDocument, t = d.getElementById('flagged');"
         "  document.body.setAttribute('data-right', Math.ceil(t.getBoundingClientRect().right));"
         "  document.body.setAttribute('data-page', d.documentElement.clientWidth);"
         "  document.body.setAttribute('data-scroll', d.documentElement.scrollWidth);"
         "});</script></body></html>";
  const std::string dom = dumpDom("measure.html");
  auto attr = [&](const std::string& name) {
    auto at = dom.find(name + "=\"");
    // The 2 skips the equals sign and the opening quote. A missing attribute gives -1.
    return at == std::string::npos ? -1 : std::stoi(dom.substr(at + name.size() + 2));
  };
  // If the measuring script did not run, all three values are -1 and the two comparisons below
  // would hold by accident.
  ASSERT_GT(attr("data-page"), 0) << dom.substr(0, 400);
  // clientWidth leaves out a vertical scroll bar, so the table's right edge, rounded up, has to
  // lie within the visible part.
  EXPECT_LE(attr("data-right"), attr("data-page"));
  // A scrollWidth above clientWidth would mean that something on the page, not necessarily the
  // table, makes it scroll sideways.
  EXPECT_LE(attr("data-scroll"), attr("data-page"));
}

// The search, the filters and an individual's view, chosen by the address
// as a click on the page would choose them.
TEST_F(ReportBrowser, SearchFiltersAndIndividualView) {
  ASSERT_EQ(report(""), 0) << output_;
  std::vector<std::vector<std::string>> flagged;
  std::copy_if(rows_.begin(), rows_.end(), std::back_inserter(flagged), isFlagged);
  ASSERT_GT(flagged.size(), 3u);
  auto shownRows = [&](const std::string& hash) {
    std::string dom = dumpDom("pedtally_report.html", hash);
    EXPECT_NE(dom.find("data-ready=\"yes\""), std::string::npos) << hash;
    return tableRows(dom, "flagged");
  };
  using Row = std::vector<std::string>;
  struct Case {
    std::string hash;
    // States the filter a second time in terms of the file's fields, so the page's selection is
    // compared with an independent count.
    std::function<bool(const Row&)> keep;
  };
  // Taken from a flagged pair, so the searches for this family and individual have at least one
  // row to find.
  const std::string fam = flagged[0][2], who = flagged[0][2] + "/" + flagged[0][3];
  // The numbers in the address count the relationships from 0 in LOD column order: 1 is
  // parent/offspring, 2 full sibs and 4 unrelated. Conditions joined by & must all hold. The last
  // case searches for part of an identifier, so "12/" would also match 112/3.
  const Case cases[] = {
      {"", [](const Row&) { return true; }},
      {"#putative=1&inferred=4", [](const Row& r) { return r[4] == "parent/offspring" && r[5] == "unrelated"; }},
      {"#inferred=2", [](const Row& r) { return r[5] == "full sibs"; }},
      {"#family=" + fam, [&](const Row& r) { return r[0] == fam || r[2] == fam; }},
      {"#q=" + who, [&](const Row& r) { return r[0] + "/" + r[1] == who || r[2] + "/" + r[3] == who; }},
      {"#q=" + fam + "/&putative=4", [&](const Row& r) {
         return r[4] == "unrelated" && ((r[0] + "/" + r[1]).find(fam + "/") != std::string::npos ||
                                        (r[2] + "/" + r[3]).find(fam + "/") != std::string::npos);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hash);
    auto want = std::count_if(flagged.begin(), flagged.end(), c.keep);
    EXPECT_EQ(shownRows(c.hash).size(), static_cast<std::size_t>(want));
  }

  // An individual's view: every pair it is in (all are drawn here).
  const std::string dom = dumpDom("pedtally_report.html", "#ind=" + who);
  // The individual may be on either side of a pair, and pairs that are not flagged count too.
  auto mine = std::count_if(rows_.begin(), rows_.end(), [&](const Row& r) {
    return r[0] + "/" + r[1] == who || r[2] + "/" + r[3] == who;
  });
  EXPECT_NE(dom.find("<section id=\"individual\" data-pairs=\"" + std::to_string(mine) + "\">"),
            std::string::npos);
  EXPECT_EQ(tableRows(dom, "individual-pairs").size(), static_cast<std::size_t>(mine));
  EXPECT_NE(dom.find("<h2 id=\"individual-title\">Individual " + who + "</h2>"), std::string::npos);
  // Without an individual in the address the section is in the page but hidden.
  EXPECT_NE(dumpDom("pedtally_report.html").find("<section id=\"individual\" hidden=\"\">"), std::string::npos);

  // The colour switch.
  EXPECT_NE(dumpDom("pedtally_report.html", "#colour=inferred").find("<h4>Inferred relationship</h4>"),
            std::string::npos);
}

// The sex-check panel in the browser: its script draws every sample that
// has an F (the one with no X calls cannot be), lists the three of
// uncertain sex, and marks the flagged pairs that have one of them.
TEST_F(ReportBrowser, SexCheckPanelDrawsEverySampleAndMarksItsPairs) {
  const std::set<Person> people = peopleOf(rows_);
  const std::vector<Person> doubt = uncertainPeople(rows_);
  std::ofstream(dir_ / "pedtally_ids.csv", std::ios::binary) << keyOf(people);
  std::ofstream(dir_ / "sex_check.tsv", std::ios::binary) << sexCheckOf(people, doubt, sourceOf);
  ASSERT_EQ(report("-o sex.html"), 0) << output_;
  const std::string dom = dumpDom("sex.html");
  ASSERT_NE(dom.find("data-ready=\"yes\""), std::string::npos) << "the page's script did not finish";
  const auto at = dom.find("<svg id=\"sex-plot\"");
  ASSERT_NE(at, std::string::npos);
  const std::string plot = dom.substr(at, dom.find("</svg>", at) - at);
  EXPECT_EQ(count(plot, "<circle class=\"sample"), people.size() - 1);
  EXPECT_EQ(count(plot, "<circle class=\"sample uncertain\""), 2u);
  EXPECT_NE(plot.find("data-drawn=\"" + std::to_string(people.size() - 1) + "\""), std::string::npos);
  EXPECT_NE(dom.find("1 sample is not drawn: no F."), std::string::npos);

  const auto listed = tableRows(dom, "sex-problems");
  ASSERT_EQ(listed.size(), doubt.size());
  const char* why[] = {"recorded male, genotypes female", "recorded female, no call from the genotypes (no X calls)",
                       "no recorded sex, genotypes male"};
  for (std::size_t k = 0; k < doubt.size(); ++k) {
    const std::string who = "<td>" + sourceOf(doubt[k]).first + "</td>";
    const auto row = std::find_if(listed.begin(), listed.end(), [&](const std::string& r) {
      return r.find(who) != std::string::npos && r.find(">" + sourceOf(doubt[k]).second + "<") != std::string::npos;
    });
    ASSERT_NE(row, listed.end()) << who;
    EXPECT_NE(row->find(why[k]), std::string::npos) << *row;
  }

  const std::vector<std::string> marks = wantMarks(rows_, doubt);
  const auto flagged = tableRows(dom, "flagged");
  ASSERT_EQ(flagged.size(), marks.size());
  std::size_t want = 0;
  for (const std::string& m : marks) want += m.empty() ? 0 : m == "both" ? 2 : 1;
  std::size_t got = 0;
  for (const std::string& r : flagged) got += count(r, "class=\"sex-mark\"");
  EXPECT_EQ(got, want);
  EXPECT_GT(want, 0u);
}

}  // namespace
