// Where a failed run says why. The modern form prints its message on
// standard output as it always did and the same message on standard error,
// so that `pedtally ... > log.txt` still shows the failure; the classic form
// keeps its message on standard output alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/run_harness.h"

using namespace pedtally_test;

namespace {

const std::string kProgram = PEDTALLY_BIN;
const std::string kEarlierResult = "fam1,ind1\nresult of an earlier run\n";
const std::string kMap = "1\n2\n10\n2 0.5 0.5\n3 0.2 0.3 0.5\n";
const std::string kGen = "1 0\n7 2\n1 0 0 1  1 2  1 3\n2 0 0 2  2 2  3 3\n";

std::string lastLine(const std::string& text) {
  if (text.empty()) return text;
  const std::size_t start = text.rfind('\n', text.size() - 2);
  return text.substr(start == std::string::npos ? 0 : start + 1);
}

struct FailingRun {
  const char* name;
  std::string map, gen;                      // the inputs in the directory ("" for none)
  std::vector<std::string> args;             // the modern command line, run in the directory
  bool classicToo;                           // the classic form fails alike on the same files
  std::string reason;                        // a line of the system's reason before the message
};

// In the scratch directory: "blocked" a directory where the result would go.
const std::vector<FailingRun> kFailingRuns = {
    {"no_map", "", kGen, {"-t", "1"}, true, ""},
    {"no_genotypes", kMap, "", {"-t", "1"}, true, ""},
    {"word_in_genotypes", kMap, "1 0\n7 2\n1 0 0 1 x 1 3\n2 0 0 2  2 2  3 3\n", {"-t", "1"}, true, ""},
    {"map_cut_short", "1\n2\n10\n2 0.5 0.5\n", kGen, {"--all-pairs"}, true, ""},
    {"refused_value", kMap, kGen, {"--threads", "many"}, false, ""},
    {"unknown_option", kMap, kGen, {"--no-such-option"}, false, ""},
    {"result_on_an_input", kMap, kGen, {"-o", "pedtally.map"}, false, ""},
    {"missing_key", kMap, kGen, {"--ids", "no_such_key.csv"}, false, ""},
    {"missing_bfile", "", "", {"--bfile", "no_such_set"}, false, ""},
    {"unwritable_result", kMap, kGen, {"-o", "blocked"}, false,
     "pedtally: cannot write blocked: Is a directory\n"},
};

TEST(FailureMessages, ModernFormAlsoOnStandardError) {
  for (const FailingRun& c : kFailingRuns) {
    SCOPED_TRACE(c.name);
    Scratch s(c.name);
    if (!c.map.empty()) writeFile(s.path("pedtally.map"), c.map);
    if (!c.gen.empty()) writeFile(s.path("pedtally.gen"), c.gen);
    writeFile(s.path("pedtally_out.csv"), kEarlierResult);
    ASSERT_EQ(mkdir(s.path("blocked").c_str(), 0755), 0);

    const RunResult r = runProgram(kProgram, s.dir(), c.args);
    EXPECT_EQ(r.status, 1) << r.output << r.errors;
    const std::string message = lastLine(r.output);
    ASSERT_FALSE(message.empty());
    // Every stderr line besides the message is the system's reason, and
    // the message is the last line of both streams.
    EXPECT_EQ(r.errors, c.reason + message) << r.output;
    EXPECT_EQ(readFile(s.path("pedtally_out.csv")), kEarlierResult);

    if (c.classicToo) {
      // The same standard output as the classic form's, whose standard
      // error stays empty.
      const RunResult classic = runProgram(kProgram, s.dir(), {});
      EXPECT_EQ(classic.status, 1);
      EXPECT_EQ(classic.output, r.output);
      EXPECT_EQ(classic.errors, "");
    }
  }
}

}  // namespace
