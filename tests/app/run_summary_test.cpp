// What a modern run says it did and where its result goes: the summary's
// counts against the rows of the whole result (screened and not), read by
// Python's json module; the closing line; gzip results that gzip reads
// back as the plain result; -o - and its failure; the summary as one of a
// --bfile run's set; hostile names in the summary.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/run_summary.h"
#include "support/run_harness.h"

namespace {

using namespace pedtally_test;

const std::string kProgram = PEDTALLY_BIN;
const std::string kPedsim = PEDSIM_BIN;

bool havePython() { return std::system("python3 -c 'import json' >/dev/null 2>&1") == 0; }

// (putative, inferred) -> {pairs, flagged}
using Classes = std::map<std::pair<std::string, std::string>, std::pair<long long, long long>>;

struct Summary {
  long long considered = 0, evaluated = 0, compared = 0, written = 0, flagged = 0;
  Classes classes;
  std::string screen;  // "null" or "screened passed"
};

// The summary at `path` as Python's json module reads it.
Summary readSummary(const std::string& path) {
  const std::string script =
      "import json,sys\n"
      "d=json.load(open(sys.argv[1],encoding='utf-8',errors='surrogateescape'))\n"
      "p=d['pairs']\n"
      "print(p['considered'],p['evaluated'],p['compared'],p['written'],p['flagged'])\n"
      "s=d['screen']\n"
      "print('null' if s is None else '%d %d' % (s['screened'], s['passed']))\n"
      "for c in d['by_class']: print('%s\\t%s\\t%d\\t%d' % (c['putative'],c['inferred'],c['pairs'],c['flagged']))\n";
  std::string out;
  EXPECT_TRUE(captureCommand("python3 -c " + shellWord(script) + " " + shellWord(path), out)) << path;
  Summary s;
  std::istringstream in(out);
  in >> s.considered >> s.evaluated >> s.compared >> s.written >> s.flagged;
  in.ignore(1);
  std::getline(in, s.screen);
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string putative, inferred, pairs, flagged;
    std::getline(f, putative, '\t');
    std::getline(f, inferred, '\t');
    f >> pairs >> flagged;
    s.classes[{putative, inferred}] = {std::stoll(pairs), std::stoll(flagged)};
  }
  return s;
}

// The classes of a classic result's rows.
Classes classesOfRows(const std::string& result, long long& rows) {
  Classes classes;
  rows = 0;
  std::istringstream in(result);
  std::string line;
  std::getline(in, line);
  std::getline(in, line);  // the two header lines
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::istringstream cells(line);
    for (std::string c; std::getline(cells, c, ',');) f.push_back(c);
    auto& k = classes[{f.at(4), f.at(5)}];
    ++k.first;
    k.second += line.size() >= 4 && line.compare(line.size() - 4, 4, "<<<<") == 0;
    ++rows;
  }
  return classes;
}

long long totalFlagged(const Classes& c) {
  long long n = 0;
  for (const auto& [k, v] : c) n += v.second;
  return n;
}

// A simulated set in `dir`: enough two-allele markers (5,200) for the
// screen to clear pairs of different families, and recorded errors.
void simulate(const std::string& dir, const std::string& extra = "") {
  ASSERT_EQ(std::system((kPedsim + " --seed 14 --families 12 --chromosomes 10 --markers 520 --spacing-cm 0.6"
                         " --missing 0.01 --errors " + extra + " " + dir + " >/dev/null").c_str()),
            0);
}

class RunSummaryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_ = new Scratch("summary-data");
    simulate(data_->dir());
  }
  static void TearDownTestSuite() {
    delete data_;
    data_ = nullptr;
  }
  void SetUp() override {
    if (!havePython()) GTEST_SKIP() << "no python3 to read the summaries";
  }
  static RunResult run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-C", data_->dir()};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(kProgram, data_->dir(), all);
  }
  static Scratch* data_;
};
Scratch* RunSummaryTest::data_ = nullptr;

// The counts of a --keep flagged run, screened or not, are those of the
// rows of the whole result; so are the closing line's.
TEST_F(RunSummaryTest, CountsAreThoseOfTheWholeResult) {
  Scratch out("summary");
  const std::vector<std::vector<std::string>> modes = {{"--all-pairs"}, {"--err", "0.01"}};
  for (const std::vector<std::string>& base : modes) {
    SCOPED_TRACE(base[0]);
    std::vector<std::string> all = base;
    all.insert(all.end(), {"-o", out.path("all.csv")});
    const RunResult whole = run(all);
    ASSERT_EQ(whole.status, 0) << whole.output;
    long long rows = 0;
    const Classes want = classesOfRows(readFile(out.path("all.csv")), rows);
    const Summary s = readSummary(out.path("all.csv.summary.json"));
    EXPECT_EQ(s.classes, want);
    EXPECT_EQ(s.compared, rows);
    EXPECT_EQ(s.written, rows);
    EXPECT_EQ(s.flagged, totalFlagged(want));
    EXPECT_EQ(s.screen, "null");
    EXPECT_GE(s.considered, s.compared);
    EXPECT_GT(s.flagged, 0);

    for (const char* screen : {"on", "off"}) {
      SCOPED_TRACE(screen);
      std::vector<std::string> flagged = base;
      flagged.insert(flagged.end(), {"--keep", "flagged", "--screen", screen, "-o", out.path("f.csv")});
      const RunResult r = run(flagged);
      ASSERT_EQ(r.status, 0) << r.output;
      const Summary f = readSummary(out.path("f.csv.summary.json"));
      EXPECT_EQ(f.classes, want);
      EXPECT_EQ(f.compared, rows);
      EXPECT_EQ(f.considered, s.considered);
      EXPECT_EQ(f.flagged, s.flagged);
      EXPECT_EQ(f.written, f.flagged);
      long long flaggedRows = 0;
      classesOfRows(readFile(out.path("f.csv")), flaggedRows);
      EXPECT_EQ(flaggedRows, f.written);
      const bool screened = base[0] == "--all-pairs" && std::string(screen) == "on";
      if (screened) {
        long long screenedPairs = 0, passed = 0;
        std::istringstream(f.screen) >> screenedPairs >> passed;
        EXPECT_LT(passed * 2, screenedPairs) << "the screen cleared too few pairs to test: " << f.screen;
        EXPECT_EQ(f.evaluated, f.considered - (screenedPairs - passed));
      } else {
        EXPECT_EQ(f.screen, "null");
        EXPECT_EQ(f.evaluated, f.considered);
      }
      // The closing line: the counts, then the flagged ones by class.
      const std::string closing = r.output.substr(withoutClosingLine(r.output).size());
      const std::string count = std::to_string(rows) + " pairs compared";
      EXPECT_EQ(closing.rfind(count, 0), 0u) << closing;
      EXPECT_NE(closing.find(", " + std::to_string(f.flagged) + " flagged: "), std::string::npos) << closing;
      EXPECT_EQ(closing.find(" cleared by the kinship screen") != std::string::npos, screened) << closing;
      for (const auto& [k, v] : want) {
        if (v.second == 0) continue;
        const std::string phrase = std::to_string(v.second) + " " + k.first + " inferred " + k.second;
        EXPECT_NE(closing.find(phrase), std::string::npos) << phrase << " in " << closing;
      }
    }
  }
}

// gzip reads a .gz result back as the plain result of the same run, in
// every form of the walk; the summary names the compressed bytes.
TEST_F(RunSummaryTest, GzipResultIsThePlainResult) {
  Scratch out("summary-gz");
  const std::vector<std::vector<std::string>> forms = {
      {}, {"--all-pairs"}, {"--all-pairs", "--keep", "flagged"}, {"--part", "2/3"}};
  for (const auto& form : forms) {
    std::vector<std::string> plain = form, packed = form;
    plain.insert(plain.end(), {"-o", out.path("r.csv")});
    packed.insert(packed.end(), {"-o", out.path("r.csv.gz")});
    ASSERT_EQ(run(plain).status, 0);
    ASSERT_EQ(run(packed).status, 0);
    std::string unpacked;
    ASSERT_TRUE(captureCommand("gzip -dc " + out.path("r.csv.gz"), unpacked));
    EXPECT_TRUE(unpacked == readFile(out.path("r.csv"))) << form.size();
    std::string said;
    ASSERT_TRUE(captureCommand("python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))[\"result\"];"
                        " print(r[\"compressed\"], r[\"bytes\"])' " + out.path("r.csv.gz.summary.json"),
                        said));
    EXPECT_EQ(said, "True " + std::to_string(readFile(out.path("r.csv.gz")).size()) + "\n");
  }
}

// A run that fails or is stopped while writing a .gz result leaves the
// earlier one, and no temporary.
TEST_F(RunSummaryTest, FailedGzipRunLeavesTheEarlierResult) {
  Scratch out("summary-gz-fail");
  const std::string path = out.path("r.csv.gz");
  writeFile(path, "earlier");
  RunConditions big;
  big.fileSizeLimit = 20000;  // the compressed rows pass it
  RunResult r = run({"--all-pairs", "-o", path});
  ASSERT_EQ(r.status, 0);
  const std::string done = readFile(path);
  writeFile(path, "earlier");
  r = runProgram(kProgram, data_->dir(), {"-C", data_->dir(), "--all-pairs", "-o", path}, big);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Cannot write to " + path + "\n"), std::string::npos) << r.output;
  RunConditions stopped;
  stopped.signal = SIGTERM;
  stopped.signalOnFile = ".r.csv.gz.tmp";
  r = runProgram(kProgram, out.dir(), {"-C", data_->dir(), "--all-pairs", "-o", path}, stopped);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(readFile(path), "earlier");
  std::string left;
  captureCommand("ls -A " + out.dir(), left);
  EXPECT_EQ(left, "r.csv.gz\nr.csv.gz.summary.json\n");
  EXPECT_GT(done.size(), 20000u);
}

// -o -: the result on standard output, the run's lines on standard error;
// no summary unless --summary names one; a failed write is one message.
TEST_F(RunSummaryTest, ResultToStandardOutput) {
  Scratch out("summary-stdout");
  ASSERT_EQ(run({"--all-pairs", "-o", out.path("r.csv")}).status, 0);
  const RunResult plain = run({"--all-pairs", "-o", out.path("r.csv")});
  const RunResult r = runProgram(kProgram, out.dir(), {"-C", data_->dir(), "--all-pairs", "-o", "-"});
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_TRUE(r.output == readFile(out.path("r.csv")));
  // The run's lines as a run to a file prints them, but for the name.
  std::string lines = plain.output, printed;
  lines.replace(lines.find(out.path("r.csv")), out.path("r.csv").size(), "-");
  std::istringstream errors(r.errors);
  for (std::string line; std::getline(errors, line);) {
    if (line.rfind("pedtally: calibration: ", 0) != 0) printed += line + "\n";
  }
  EXPECT_EQ(printed, lines);
  std::string left;
  captureCommand("ls -A " + out.dir(), left);
  EXPECT_EQ(left, "r.csv\nr.csv.summary.json\n");
  const RunResult named = runProgram(kProgram, out.dir(),
                                     {"-C", data_->dir(), "--all-pairs", "-o", "-", "--summary", "s.json"});
  ASSERT_EQ(named.status, 0);
  EXPECT_EQ(readSummary(out.path("s.json")).classes, readSummary(out.path("r.csv.summary.json")).classes);
  // A summary is JSON text whatever its name: one ending in .gz too.
  ASSERT_EQ(runProgram(kProgram, out.dir(), {"-C", data_->dir(), "--all-pairs", "-o", "-", "--summary", "s.json.gz"})
                .status,
            0);
  EXPECT_EQ(readSummary(out.path("s.json.gz")).classes, readSummary(out.path("s.json")).classes);

  // Standard output a full device.
  const RunResult full = runProgram("/bin/sh", out.dir(), {"-c", shellWord(kProgram) + " -C " + shellWord(data_->dir()) +
                                                           " --all-pairs -o - > /dev/full"});
  EXPECT_EQ(full.status, 1);
  const std::string message = "Cannot write the result to standard output: No space left on device\n";
  EXPECT_NE(full.errors.find(message), std::string::npos) << full.errors;
  EXPECT_EQ(full.errors.find("Cannot write"), full.errors.rfind("Cannot write"));
  EXPECT_EQ(full.errors.find(" pairs compared"), std::string::npos);

  // --bfile puts its key and report beside the result: refused.
  const RunResult bfile = runProgram(kProgram, out.dir(), {"--bfile", "set", "-o", "-"});
  EXPECT_EQ(bfile.status, 1);
  EXPECT_NE(bfile.errors.find("- is not a regular file"), std::string::npos) << bfile.errors;
}

// Names that JSON must escape, and bytes that are no UTF-8: Python reads
// the summary and gets the bytes back (surrogateescape).
TEST_F(RunSummaryTest, HostileNamesReadBack) {
  Scratch out("summary-names");
  const std::string name = std::string("r \"q\" \\ \t\x01 \xc3\xa9 \xff\xfe \xed\xa0\x80.csv");
  const RunResult r = run({"-o", out.path(name)});
  ASSERT_EQ(r.status, 0) << r.output;
  std::string got;
  ASSERT_TRUE(captureCommand("python3 -c 'import json,os,sys; d=json.load(open(sys.argv[1],encoding=\"utf-8\"));"
                      " sys.stdout.buffer.write(os.fsencode(d[\"result\"][\"path\"]))' " +
                          shellWord(out.path(name + ".summary.json")),
                      got));
  EXPECT_EQ(got, out.path(name));
}

// --bfile: the summary is one of the set with the result, key and report.
TEST_F(RunSummaryTest, SummaryIsOneOfABfileSet) {
  Scratch set("summary-bfile");
  simulate(set.dir(), "--plink-binary " + set.path("study"));
  const RunResult r = runProgram(kProgram, set.dir(), {"--bfile", "study", "--all-pairs", "--keep", "flagged"});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string record = readFile(set.path("pedtally_set.txt"));
  const std::string summary = readFile(set.path("pedtally_out.csv.summary.json"));
  EXPECT_NE(record.find("summary " + std::to_string(summary.size()) + " "), std::string::npos) << record;
  EXPECT_NE(record.find(" pedtally_out.csv.summary.json\n"), std::string::npos) << record;
  std::string roles;
  ASSERT_TRUE(captureCommand("python3 -c 'import json,sys; print(*[i[\"role\"] for i in json.load(open(sys.argv[1]))[\"inputs\"]])' " +
                          set.path("pedtally_out.csv.summary.json"),
                      roles));
  EXPECT_EQ(roles, "bed bim fam\n");
}

// The closing line's wording: singular, none flagged, the classes with the
// most flagged first (ties in the relationship table's order), the screen.
TEST(ClosingLine, Wording) {
  using pedtally::RunCounts;
  const auto counts = [](long long compared, std::vector<std::tuple<int, int, long long, long long>> classes) {
    RunCounts c;
    c.compared = c.evaluated = compared;
    for (const auto& [p, i, pairs, flagged] : classes) {
      c.pairs[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)] = pairs;
      c.flagged[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)] = flagged;
    }
    return c;
  };
  // Codes of the relationship table: 0 MZ twins, 1 parent/offspring,
  // 2 full sibs, 3 half sibs, 4 unrelated, 5 other.
  RunCounts screened = counts(500, {{4, 4, 498, 0}, {4, 1, 2, 2}});
  screened.screen = true;
  screened.considered = 500;  // the 30 walked and the 470 the screen cleared
  screened.evaluated = 30;
  screened.screened = 490;
  screened.passed = 20;
  const struct {
    RunCounts counts;
    std::string line;
  } cases[] = {
      {counts(0, {}), "0 pairs compared, 0 flagged"},
      {counts(1, {{4, 4, 1, 0}}), "1 pair compared, 0 flagged"},
      {counts(9, {{2, 3, 3, 1}, {1, 4, 3, 3}, {4, 2, 2, 1}, {2, 2, 1, 0}}),
       "9 pairs compared, 5 flagged: 3 parent/offspring inferred unrelated, 1 full sibs inferred half sibs, "
       "1 unrelated inferred full sibs"},
      {screened, "500 pairs compared (30 evaluated in full, 470 cleared by the kinship screen), 2 flagged: "
                 "2 unrelated inferred parent/offspring"},
  };
  for (const auto& c : cases) EXPECT_EQ(pedtally::closingLine(c.counts), c.line);
}

}  // namespace
