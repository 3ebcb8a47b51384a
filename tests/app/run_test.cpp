// Whole runs of the program in a scratch directory: golden standard output
// and result files, the command line, and the result file itself: where it
// cannot be written, and runs that do not finish (a signal, a full disk, too
// little memory), which must leave the earlier result as it was. Loader
// failures are in bad_input_test.cpp.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/run_harness.h"
#include "support/simulated_data.h"

using namespace pedtally_test;

namespace {

const std::string kProgram = PEDTALLY_BIN;
const std::string kData = PEDTALLY_TEST_DATA;


const std::string kHeader =
    ",,,,putative,inferred,,IBS,,,LOD,LOD,LOD,LOD,LOD\n"
    "fam1,ind1,fam2,ind2,relationship,relationship,0,1,2,n_typed,MZtwins,par/off,fullsibs,"
    "halfsibs,unrelated\n\n";

const std::string kEarlierResult = "a result file of an earlier run\n";

// A golden case: tests/data/runs/<name> holds the two input files, the
// expected standard output ("stdout") and the expected result file
// ("pedtally_out.csv"). With PEDTALLY_REGOLD=1 in the environment the
// expected files are rewritten from the run instead (review the diff).
struct GoldenCase {
  const char* name;
  std::vector<std::string> args;
  const char* stdoutFile;
  const char* csvFile;
};

class GoldenRun : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenRun, MatchesExpectedFiles) {
  const GoldenCase& c = GetParam();
  const std::string src = kData + "/runs/" + c.name;
  Scratch s(c.name);
  writeFile(s.path("pedtally.map"), readFile(src + "/pedtally.map"));
  writeFile(s.path("pedtally.gen"), readFile(src + "/pedtally.gen"));
  RunResult r = runProgram(kProgram, s.dir(), c.args);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string csv = readFile(s.path("pedtally_out.csv"));
  if (const char* regold = std::getenv("PEDTALLY_REGOLD"); regold && std::string(regold) == "1") {
    writeFile(src + "/" + c.stdoutFile, r.output);
    writeFile(src + "/" + c.csvFile, csv);
    GTEST_SKIP() << "rewrote the expected files of " << c.name;
  }
  const bool sameOutput = r.output == readFile(src + "/" + c.stdoutFile);
  const bool sameCsv = csv == readFile(src + "/" + c.csvFile);
  EXPECT_TRUE(sameOutput) << "standard output differs from " << src << "/" << c.stdoutFile;
  EXPECT_TRUE(sameCsv) << "result file differs from " << src << "/" << c.csvFile;
  if (!sameOutput || !sameCsv) {
    // What the run wrote, kept for inspection in the test's working
    // directory as FILE.new beside the names of the expected files.
    const std::filesystem::path kept = std::filesystem::path("golden-failures") / c.name;
    std::filesystem::create_directories(kept);
    writeFile((kept / (std::string(c.stdoutFile) + ".new")).string(), r.output);
    writeFile((kept / (std::string(c.csvFile) + ".new")).string(), csv);
    ADD_FAILURE() << "the run's output is kept in " << std::filesystem::absolute(kept).string();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, GoldenRun,
    ::testing::Values(
        GoldenCase{"reader_examples", {}, "stdout", "pedtally_out.csv"},
        GoldenCase{"low_frequency", {}, "stdout", "pedtally_out.csv"},
        GoldenCase{"no_families", {}, "stdout", "pedtally_out.csv"},
        GoldenCase{"two_families", {}, "stdout", "pedtally_out.csv"},
        GoldenCase{"two_families", {"0.05", "1"}, "stdout_0.05_all", "out_0.05_all.csv"},
        GoldenCase{"two_families", {"0", "-1"}, "stdout_0_all", "out_0_all.csv"},
        GoldenCase{"two_families", {"0.5", "0"}, "stdout_0.5_within", "out_0.5_within.csv"},
        GoldenCase{"example", {}, "stdout", "pedtally_out.csv"},
        GoldenCase{"example", {"0", "1"}, "stdout_0_all", "out_0_all.csv"},
        GoldenCase{"example", {"0.05", "1"}, "stdout_0.05_all", "out_0.05_all.csv"},
        GoldenCase{"example", {"0.5", "0"}, "stdout_0.5_within", "out_0.5_within.csv"},
        GoldenCase{"larger", {"0"}, "stdout_0_within", "out_0_within.csv"},
        GoldenCase{"larger", {"0.05"}, "stdout_0.05_within", "out_0.05_within.csv"},
        GoldenCase{"larger", {"0.5", "0"}, "stdout_0.5_within", "out_0.5_within.csv"},
        GoldenCase{"larger", {"0.05", "1"}, "stdout_0.05_all", "out_0.05_all.csv"}),
    [](const auto& tpi) { return std::string(tpi.param.name) + "_" + std::to_string(tpi.index); });

// The settings lines and the comparison mode that each command line gives.
TEST(CommandLine, SettingsAndMode) {
  struct Case {
    std::vector<std::string> args;
    std::string errLine;
    bool allPairs;
  };
  const std::vector<Case> cases = {
      {{}, " ---Using err = 0.010000\n", false},
      {{"0.05"}, " ---Using err = 0.050000\n", false},
      {{"0.05", "1"}, " ---Using err = 0.050000\n", true},
      {{"0.05", "0"}, " ---Using err = 0.050000\n", false},
      {{"0.05", "2"}, " ---Using err = 0.050000\n", true},
      {{"0.05", "-1"}, " ---Using err = 0.050000\n", true},
      {{"0.05", "abc"}, " ---Using err = 0.050000\n", false},
      {{"0.05", "7abc"}, " ---Using err = 0.050000\n", true},
      {{"0.05", "99999999999"}, " ---Using err = 0.050000\n", true},
      {{"abc"}, " ---Using err = 0.000000\n", false},
      {{"  0.25xyz", "0", "extra", "words"}, " ---Using err = 0.250000\n", false},
      {{"1e-3"}, " ---Using err = 0.001000\n", false},
  };
  const std::string src = kData + "/runs/two_families";
  for (const Case& c : cases) {
    Scratch s("cli");
    writeFile(s.path("pedtally.map"), readFile(src + "/pedtally.map"));
    writeFile(s.path("pedtally.gen"), readFile(src + "/pedtally.gen"));
    RunResult r = runProgram(kProgram, s.dir(), c.args);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    ASSERT_EQ(r.status, 0) << label;
    EXPECT_NE(r.output.find(c.errLine), std::string::npos) << label << "\n" << r.output;
    const std::string mode =
        c.allPairs ? " ---Comparing all pairs\n" : " ---Comparing pairs within families\n";
    EXPECT_NE(r.output.find(c.errLine + mode), std::string::npos) << label << "\n" << r.output;
  }
}

// A classic rate that is not a number from 0 to 1 once read would make
// every LOD nan: refused with one line before anything is touched. A first
// argument with no number still reads as 0, with a warning on standard
// error naming it.
TEST(CommandLine, ClassicRatesOutsideZeroToOne) {
  const std::string src = kData + "/runs/two_families";
  for (const char* rate : {"2", "-0.5", "1.0001", "nan", "inf", "-inf", "1e400"}) {
    Scratch s("rate");
    writeFile(s.path("pedtally.map"), readFile(src + "/pedtally.map"));
    writeFile(s.path("pedtally.gen"), readFile(src + "/pedtally.gen"));
    writeFile(s.path("pedtally_out.csv"), "earlier\n");
    RunResult r = runProgram(kProgram, s.dir(), {rate, "1"});
    EXPECT_EQ(r.status, 1) << rate;
    EXPECT_EQ(r.output, std::string("pedtally: the error rate \"") + rate + "\" is not a number from 0 to 1\n")
        << rate;
    EXPECT_EQ(r.errors, "") << rate;  // the classic form's messages are on standard output only
    EXPECT_EQ(readFile(s.path("pedtally_out.csv")), "earlier\n") << rate;
  }
  for (const char* rate : {"0", "1", "0.5", "study.vcf", " 0.25xyz"}) {
    Scratch s("rate");
    writeFile(s.path("pedtally.map"), readFile(src + "/pedtally.map"));
    writeFile(s.path("pedtally.gen"), readFile(src + "/pedtally.gen"));
    RunResult r = runProgram(kProgram, s.dir(), {rate});
    EXPECT_EQ(r.status, 0) << rate;
    const bool word = std::string(rate) == "study.vcf";
    EXPECT_EQ(r.errors, word ? "pedtally: warning: \"study.vcf\" is not a number: the error rate is 0 "
                               "(the first argument is the error rate)\n"
                             : "")
        << rate;
  }
}

const char kGoodMap[] = "1\n2\n10\n2 0.5 0.5\n3 0.2 0.3 0.5\n";
const char kGoodGen[] = "1 0\n7 2\n1 0 0 1  1 2  1 3\n2 0 0 2  2 2  3 3\n";

// The result file cannot be created: the message after the settings, and
// status 1.
TEST(ResultFile, CannotBeCreated) {
  Scratch s("nowrite");
  writeFile(s.path("pedtally.map"), kGoodMap);
  writeFile(s.path("pedtally.gen"), kGoodGen);
  ASSERT_EQ(mkdir(s.path("pedtally_out.csv").c_str(), 0755), 0);
  RunResult r = runProgram(kProgram, s.dir(), {});
  EXPECT_EQ(r.status, 1);
  const std::string tail =
      " ---Comparing pairs within families\nCannot write to pedtally_out.csv\n";
  ASSERT_GE(r.output.size(), tail.size());
  EXPECT_EQ(r.output.substr(r.output.size() - tail.size()), tail);
}

// A full disk: every write and the close are checked.
TEST(ResultFile, WriteFailureIsReported) {
  Scratch s("full");
  writeFile(s.path("pedtally.map"), kGoodMap);
  writeFile(s.path("pedtally.gen"), kGoodGen);
  ASSERT_EQ(symlink("/dev/full", s.path("pedtally_out.csv").c_str()), 0);
  RunResult r = runProgram(kProgram, s.dir(), {});
  EXPECT_EQ(r.status, 1);
  const std::string tail = " ---Family    1 out of    1\nCannot write to pedtally_out.csv\n";
  ASSERT_GE(r.output.size(), tail.size());
  EXPECT_EQ(r.output.substr(r.output.size() - tail.size()), tail) << r.output;
}

// Many small families: the walk prints a progress line for each, more than a
// pipe holds, so a run whose output is not read waits in the middle of its
// walk with its result file half written.
std::pair<std::string, std::string> manyFamilies(int families) {
  std::string map = "1\n12\n";
  for (int k = 1; k < 12; ++k) map += "10 ";
  map += "\n";
  for (int k = 0; k < 12; ++k) map += "2 0.5 0.5\n";
  std::string gen = std::to_string(families) + " 0\n";
  for (int f = 1; f <= families; ++f) {
    gen += std::to_string(f) + " 2\n1 0 0 1";
    for (int k = 0; k < 12; ++k) gen += k % 3 ? "  1 2" : "  2 2";
    gen += "\n2 0 0 2";
    for (int k = 0; k < 12; ++k) gen += k % 2 ? "  1 1" : "  1 2";
    gen += "\n";
  }
  return {map, gen};
}

bool anyTemporaryLeft(const Scratch& s) {
  for (const auto& e : std::filesystem::directory_iterator(s.dir())) {
    if (e.path().filename().string().find(".tmp-") != std::string::npos) return true;
  }
  return false;
}

// A run that does not finish leaves the earlier result as it was: ended by a
// signal in the middle of its walk, or by a full disk (whose reason follows
// the message on standard error); what SIGKILL leaves the next run removes.
TEST(ResultFile, UnfinishedRunKeepsEarlierResult) {
  const auto [map, gen] = manyFamilies(5000);
  struct Case {
    const char* name;
    RunConditions conditions;
    bool temporaryMayStay;  // nothing can remove it after SIGKILL
  };
  const Case cases[] = {
      {"sigterm", {.signal = SIGTERM, .signalOnFile = ".pedtally_out.csv.tmp-"}, false},
      {"sigint", {.signal = SIGINT, .signalOnFile = ".pedtally_out.csv.tmp-"}, false},
      {"sigkill", {.signal = SIGKILL, .signalOnFile = ".pedtally_out.csv.tmp-"}, true},
      {"full_disk", {.fileSizeLimit = 100000, .signalOnFile = ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s(c.name);
    writeFile(s.path("pedtally.map"), map);
    writeFile(s.path("pedtally.gen"), gen);
    writeFile(s.path("pedtally_out.csv"), kEarlierResult);
    RunResult r = runProgram(kProgram, s.dir(), {}, c.conditions);
    if (c.conditions.signal != 0) {
      EXPECT_EQ(r.signal, c.conditions.signal);
    } else {
      EXPECT_EQ(r.status, 1);
      const std::string tail = "\nCannot write to pedtally_out.csv\n";
      ASSERT_GE(r.output.size(), tail.size());
      EXPECT_EQ(r.output.substr(r.output.size() - tail.size()), tail);
      EXPECT_EQ(r.errors, "pedtally: cannot write pedtally_out.csv: File too large\n");
    }
    EXPECT_EQ(readFile(s.path("pedtally_out.csv")), kEarlierResult);
    if (!c.temporaryMayStay) {
      EXPECT_FALSE(anyTemporaryLeft(s));
    } else {
      // The next run removes what the killed one left.
      EXPECT_TRUE(anyTemporaryLeft(s));
      EXPECT_EQ(runProgram(kProgram, s.dir(), {}).status, 0);
      EXPECT_FALSE(anyTemporaryLeft(s));
    }
  }
}

// A link is followed: its target gets the result and the link stays a link.
// Two runs at once in one directory each leave a complete file.
TEST(ResultFile, LinkTargetReplacedAndOverlappingRunsComplete) {
  Scratch s("link");
  writeFile(s.path("pedtally.map"), kGoodMap);
  writeFile(s.path("pedtally.gen"), kGoodGen);
  ASSERT_EQ(runProgram(kProgram, s.dir(), {}).status, 0);
  const std::string expected = readFile(s.path("pedtally_out.csv"));
  ASSERT_EQ(mkdir(s.path("kept").c_str(), 0755), 0);
  writeFile(s.path("kept/result.csv"), kEarlierResult);
  ASSERT_EQ(unlink(s.path("pedtally_out.csv").c_str()), 0);
  ASSERT_EQ(symlink("kept/result.csv", s.path("pedtally_out.csv").c_str()), 0);
  ASSERT_EQ(runProgram(kProgram, s.dir(), {}).status, 0);
  struct stat st;
  ASSERT_EQ(lstat(s.path("pedtally_out.csv").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(readFile(s.path("kept/result.csv")), expected);

  const auto [map, gen] = manyFamilies(3000);
  Scratch both("overlap");
  writeFile(both.path("pedtally.map"), map);
  writeFile(both.path("pedtally.gen"), gen);
  ASSERT_EQ(runProgram(kProgram, both.dir(), {"0.01"}).status, 0);
  const std::string one = readFile(both.path("pedtally_out.csv"));
  ASSERT_EQ(runProgram(kProgram, both.dir(), {"0.2"}).status, 0);
  const std::string other = readFile(both.path("pedtally_out.csv"));
  ASSERT_NE(one, other);
  RunResult a, b;
  std::thread first([&] { a = runProgram(kProgram, both.dir(), {"0.01"}); });
  b = runProgram(kProgram, both.dir(), {"0.2"});
  first.join();
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(b.status, 0);
  const std::string last = readFile(both.path("pedtally_out.csv"));
  EXPECT_TRUE(last == one || last == other);
  EXPECT_FALSE(anyTemporaryLeft(both));
}

// Runs under a limit of the address space (RLIMIT_AS, as `ulimit -v` or a
// cluster scheduler's virtual-memory cap sets it). The workers reserve what
// the run needs, not what the largest run could: a small set passes on one
// thread and on every CPU, 100 MB being a fifth of what one worker used to
// reserve, with the rows of a run without a limit.
TEST(ResultFile, SmallSetRunsUnderAnAddressSpaceLimit) {
#ifdef PEDTALLY_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
#endif
  Scratch s("limit");
  writeFile(s.path("pedtally.map"), readFile(kData + "/runs/example/pedtally.map"));
  writeFile(s.path("pedtally.gen"), readFile(kData + "/runs/example/pedtally.gen"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"0.01", "1"}, {"--all-pairs", "-t", "1"}, {"--all-pairs"}}) {
    SCOPED_TRACE(args.back());
    ASSERT_EQ(runProgram(kProgram, s.dir(), args).status, 0);
    const std::string unlimited = readFile(s.path("pedtally_out.csv"));
    writeFile(s.path("pedtally_out.csv"), kEarlierResult);
    const RunResult r =
        runProgram(kProgram, s.dir(), args, {.addressSpaceLimit = 100LL << 20, .signalOnFile = ""});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(readFile(s.path("pedtally_out.csv")), unlimited);
  }
}

// A limit that holds the loading but not one worker's space (the calls of
// a lone thread on 2,000 people hold 2^18 pairs, some 100 MB with markers
// of several alleles): one message naming the bytes asked for and the
// limit, status 1, and the earlier result kept.
TEST(ResultFile, OutOfMemoryIsOneMessage) {
#ifdef PEDTALLY_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
#endif
  const DataSpec many{.name = "many_people", .markersPerChromosome = {30, 30},
                      .alleleChoices = {2, 5}, .families = 400, .missing = 0.02,
                      .halfMissing = 0.0, .outOfRange = 0.0, .distanceCm = 2.0, .seed = 31};
  Scratch s("oom");
  const DataFiles files = generate(many);
  writeFile(s.path("pedtally.map"), files.map);
  writeFile(s.path("pedtally.gen"), files.gen);
  writeFile(s.path("pedtally_out.csv"), kEarlierResult);
  constexpr long long kLimit = 60LL << 20;
  RunResult r = runProgram(kProgram, s.dir(), {"--all-pairs", "-t", "1"},
                           {.addressSpaceLimit = kLimit, .signalOnFile = ""});
  EXPECT_EQ(r.status, 1);
  const std::size_t lastLine = r.output.rfind('\n', r.output.size() - 2);
  const std::string last = r.output.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
  EXPECT_TRUE(std::regex_match(
      last, std::regex("Cannot allocate memory to compare the pairs: [0-9]+ bytes asked for, "
                       "the address space is limited to " +
                       std::to_string(kLimit) + " bytes \\(RLIMIT_AS, ulimit -v\\)\n")))
      << r.output;
  EXPECT_EQ(r.errors, last);
  EXPECT_EQ(readFile(s.path("pedtally_out.csv")), kEarlierResult);
  EXPECT_FALSE(anyTemporaryLeft(s));
}

}  // namespace
