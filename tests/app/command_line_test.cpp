// The modern command line: help and version, the placement of files, the
// row filters and the source identifiers, each held against the classic
// run of the same data, and every bad option or value refused with one
// message, status 1 and the earlier result untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/run_harness.h"
#include "support/simulated_data.h"

using namespace pedtally_test;

namespace {

const std::string kProgram = PEDTALLY_BIN;
const std::string kData = PEDTALLY_TEST_DATA;
const std::string kEarlierResult = "a result file of an earlier run\n";

struct Files {
  std::string map, gen;
};

Files example() {
  return {readFile(kData + "/runs/example/pedtally.map"),
          readFile(kData + "/runs/example/pedtally.gen")};
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> fields(const std::string& row) {
  std::vector<std::string> out(1);
  for (char c : row) {
    if (c == ',') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// The classic file with only the data rows that --keep WHICH keeps: the
// header, the empty line after it and each family's empty line stay.
std::string filtered(const std::string& classic, const std::string& which) {
  std::string out;
  const std::vector<std::string> all = lines(classic);
  for (std::size_t k = 0; k < all.size(); ++k) {
    const std::string& line = all[k];
    bool keep = k < 3 || line.empty();
    if (!keep) {
      const std::vector<std::string> f = fields(line);
      const bool flagged = f.back() == "<<<<";
      keep = which == "flagged" ? flagged : flagged || f[4] != "unrelated" || f[5] != "unrelated";
    }
    if (keep) out += line + "\n";
  }
  return out;
}

// The program's result in a scratch directory holding `files`.
RunResult runIn(const Scratch& s, const Files& files, const std::vector<std::string>& args) {
  writeFile(s.path("pedtally.map"), files.map);
  writeFile(s.path("pedtally.gen"), files.gen);
  return runProgram(kProgram, s.dir(), args);
}

TEST(ModernCommandLine, HelpAndVersionTouchNoFile) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"0.5", "--help"}, {"--version"}}) {
    SCOPED_TRACE(args[0]);
    Scratch s("help");
    RunResult r = runProgram(kProgram, s.dir(), args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::filesystem::is_empty(s.dir()));
    if (args[0] == "--version") {
      EXPECT_EQ(r.output, "pedtally 0.67\n");
      continue;
    }
    EXPECT_EQ(r.output.rfind("Usage: pedtally [err [allPairs]]\n", 0), 0u) << r.output;
    for (const char* option : {"--help", "--version", "--err RATE", "--all-pairs", "-C, --dir DIR",
                               "-o, --out FILE", "--keep WHICH", "--ids FILE", "-t, --threads N"}) {
      EXPECT_NE(r.output.find(option), std::string::npos) << option;
    }
  }
}

// Each modern line writes the bytes of the classic line it stands for, or
// of that line's file filtered by --keep, wherever --dir and --out put it.
TEST(ModernCommandLine, SameBytesAsTheClassicForm) {
  const DataFiles generated = generate(generatedSet("snps_one_way"));
  const Files sets[] = {example(), {generated.map, generated.gen}};
  for (const Files& files : sets) {
    for (const char* err : {"0", "0.01", "0.2"}) {
      for (bool all : {false, true}) {
        SCOPED_TRACE(std::string(err) + (all ? " all pairs" : " within families"));
        Scratch classic("classic");
        const RunResult c = runIn(classic, files, {err, all ? "1" : "0"});
        ASSERT_EQ(c.status, 0);
        const std::string want = readFile(classic.path("pedtally_out.csv"));
        for (const char* keep : {"all", "flagged", "related"}) {
          SCOPED_TRACE(keep);
          Scratch s("modern");
          ASSERT_EQ(mkdir(s.path("in").c_str(), 0755), 0);
          writeFile(s.path("in/pedtally.map"), files.map);
          writeFile(s.path("in/pedtally.gen"), files.gen);
          // Short options alone make the line modern too, with the
          // classic numbers after them.
          std::vector<std::string> args = {"-C", "in", "-t", "3"};
          if (std::string(keep) == "all") {
            args.push_back(err);
            if (all) args.push_back("1");
          } else {
            args.insert(args.end(), {"--keep", keep, "--err", err});
            if (all) args.push_back("--all-pairs");
          }
          const RunResult m = runProgram(kProgram, s.dir(), args);
          ASSERT_EQ(m.status, 0) << m.output;
          const std::string got = readFile(s.path("in/pedtally_out.csv"));
          EXPECT_EQ(got, std::string(keep) == "all" ? want : filtered(want, keep));
          // The run's lines name the files, not their paths; the modern
          // form closes with its counts.
          EXPECT_EQ(withoutClosingLine(m.output), c.output);
          EXPECT_NE(withoutClosingLine(m.output), m.output);
          // No progress bar where standard error is no terminal: only the
          // calibration check's lines, which the classic form never prints.
          EXPECT_EQ(m.errors.find('\r'), std::string::npos) << m.errors;
          EXPECT_EQ(m.errors.rfind("pedtally: calibration: ", 0), 0u) << m.errors;
          EXPECT_EQ(c.errors, "");
        }
      }
    }
  }
  // --out relative to the working directory; the positional numbers.
  Scratch classic("classic");
  ASSERT_EQ(runIn(classic, example(), {"0.05", "1"}).status, 0);
  Scratch s("out");
  const RunResult r = runIn(s, example(), {"--out", "elsewhere.csv", "--keep", "flagged", "0.05", "1"});
  ASSERT_EQ(r.status, 0);
  EXPECT_FALSE(fileExists(s.path("pedtally_out.csv")));
  EXPECT_EQ(readFile(s.path("elsewhere.csv")),
            filtered(readFile(classic.path("pedtally_out.csv")), "flagged"));
}

// --ids: the four identifier columns hold the key's source identifiers,
// quoted where they need it.
TEST(ModernCommandLine, SourceIdentifiersFromTheKey) {
  Scratch classic("classic");
  ASSERT_EQ(runIn(classic, example(), {"0.01", "1"}).status, 0);
  const std::string want = readFile(classic.path("pedtally_out.csv"));
  // Every individual of the rows, with names that need quoting.
  std::map<std::pair<std::string, std::string>, std::string> names;
  for (const std::string& line : lines(want)) {
    const std::vector<std::string> f = fields(line);
    if (f.size() < 15 || f[0] == "fam1" || f[0].empty()) continue;
    for (int m = 0; m < 2; ++m) {
      const std::string& fam = f[2 * static_cast<std::size_t>(m)];
      const std::string& ind = f[2 * static_cast<std::size_t>(m) + 1];
      names[{fam, ind}] = "\"F,\"\"" + fam + "\"\"\",I " + ind;
    }
  }
  std::string key = "family,individual,source_family,source_individual\n";
  for (const auto& [ids, shown] : names) key += ids.first + "," + ids.second + "," + shown + "\n";
  std::string expected;
  for (const std::string& line : lines(want)) {
    const std::vector<std::string> f = fields(line);
    if (f.size() < 15 || f[0] == "fam1" || f[0].empty()) {
      expected += line + "\n";
      continue;
    }
    expected += names.at({f[0], f[1]}) + "," + names.at({f[2], f[3]}) +
                line.substr(f[0].size() + f[1].size() + f[2].size() + f[3].size() + 3) + "\n";
  }
  Scratch s("ids");
  writeFile(s.path("key.csv"), key);
  const RunResult r = runIn(s, example(), {"--ids", "key.csv", "0.01", "1"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(readFile(s.path("pedtally_out.csv")), expected);

  // A typed individual missing from the key.
  writeFile(s.path("short.csv"), "family,individual,source_family,source_individual\n101,1,a,b\n");
  writeFile(s.path("pedtally_out.csv"), kEarlierResult);
  const RunResult bad = runIn(s, example(), {"--ids", "short.csv"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.output.find("Error in short.csv: no entry for family 101, individual 2 of pedtally.gen\n"),
            std::string::npos)
      << bad.output;
  EXPECT_EQ(readFile(s.path("pedtally_out.csv")), kEarlierResult);
}

TEST(ModernCommandLine, BadOptionsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--err", "2"}, "--err \"2\": the error rate must be a number from 0 to 1"},
      {{"--err", "-1"}, "--err \"-1\": the error rate must be a number from 0 to 1"},
      {{"--err", "nan"}, "--err \"nan\": the error rate must be a number from 0 to 1"},
      {{"--err=abc"}, "--err \"abc\": the error rate must be a number from 0 to 1"},
      {{"--err"}, "--err needs a value"},
      {{"--keep", "some"}, "--keep \"some\": expected all, flagged or related"},
      {{"--threads", "0"}, "--threads \"0\": expected a number of threads, 1 or more"},
      {{"--all-pairs", "-t", "-2"}, "-t \"-2\": expected a number of threads, 1 or more"},
      {{"--threads", "many"}, "--threads \"many\": expected a number of threads, 1 or more"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"--all-pairs", "-x"}, "unknown option -x"},
      {{"-x"}, "unknown option -x"},
      {{"--all-pairs", "--all-pairs"}, "--all-pairs is given more than once"},
      {{"--all-pairs=1"}, "--all-pairs takes no value"},
      {{"--err", "0.1", "0.2"}, "the error rate (--err or the first number) is given more than once"},
      {{"--keep", "flagged", "0.01", "yes"}, "\"yes\": allPairs must be an integer"},
      {{"--keep", "all", "0.01", "1", "2"}, "\"2\": unexpected argument"},
      {{"--dir="}, "--dir: the directory is empty"},
      {{"--relationships", "extended"}, "--relationships extended needs a table: add --format tsv or --format csv"},
      {{"--relationships", "extended", "--format", "classic"},
       "--relationships extended needs a table: add --format tsv or --format csv"},
      {{"--relationships", "all", "--format", "tsv"}, "--relationships \"all\": expected five or extended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Scratch s("bad");
    writeFile(s.path("pedtally_out.csv"), kEarlierResult);
    const RunResult r = runIn(s, example(), c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "pedtally: " + c.message + " (see pedtally --help)\n");
    EXPECT_EQ(readFile(s.path("pedtally_out.csv")), kEarlierResult);
  }
}

// On a terminal, standard error shows a progress bar while the pairs run,
// erased at the end; the result is the same.
TEST(ModernCommandLine, ProgressBarOnATerminalOnly) {
  if (!fileExists("/usr/bin/script")) GTEST_SKIP() << "no script(1) to give the run a terminal";
  const DataSpec d{.name = "progress", .markersPerChromosome = {1000, 1000}, .alleleChoices = {2},
                   .families = 120, .missing = 0.01, .halfMissing = 0.0, .outOfRange = 0.0,
                   .distanceCm = 1.0, .seed = 41, .smallerAlleleFirst = true};
  const DataFiles files = generate(d);
  Scratch s("progress");
  writeFile(s.path("pedtally.map"), files.map);
  writeFile(s.path("pedtally.gen"), files.gen);
  const RunResult piped = runProgram(kProgram, s.dir(), {"--all-pairs", "--keep", "flagged", "-t", "1"});
  ASSERT_EQ(piped.status, 0);
  EXPECT_EQ(piped.errors.find('\r'), std::string::npos) << piped.errors;  // the check's lines only
  const std::string want = readFile(s.path("pedtally_out.csv"));
  const RunResult tty = runProgram(
      "/usr/bin/script", s.dir(),
      {"-qfec", kProgram + " --all-pairs --keep flagged -t 1 >/dev/null", "/dev/null"});
  ASSERT_EQ(tty.status, 0);
  EXPECT_NE(tty.output.find("pairs/s"), std::string::npos) << tty.output;
  EXPECT_NE(tty.output.find("\r\033[K"), std::string::npos);  // erased at the end
  EXPECT_EQ(readFile(s.path("pedtally_out.csv")), want);
}

}  // namespace
