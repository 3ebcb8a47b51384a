// The progress bar as a user at a terminal sees it, on every path of the
// walk: run under script(1), so that standard error is a terminal, and
// redrawn every few milliseconds (PEDTALLY_PROGRESS_MS), so that even a
// short run shows many frames. Its frames must start at once, rise and never
// fall back, and be erased at the end; standard output and the result must
// be the bytes of the same run without a terminal.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/run_harness.h"

using namespace pedtally_test;

namespace {

const std::string kProgram = PEDTALLY_BIN;
const std::string kPedsim = PEDSIM_BIN;
const std::string kScript = "/usr/bin/script";

struct Frame {
  int percent;
  long long done, total;
  std::string what;  // "pairs", or what the bar counts instead
};

// What a terminal was sent: its frames, in order, and what came after the
// last frame (the erasing sequence first).
struct Screen {
  std::vector<Frame> frames;
  std::vector<std::string> statuses;  // status lines that are not frames
  std::string afterLast;
};

Screen readScreen(const std::string& sent) {
  // The terminal turns each line end into CR LF.
  std::string text;
  for (std::size_t k = 0; k < sent.size(); ++k) {
    if (sent[k] != '\r' || k + 1 == sent.size() || sent[k + 1] != '\n') text += sent[k];
  }
  static const std::regex frame(
      R"(^ *([0-9]+)% \[[#.]{30}\] ([0-9]+) of ([0-9]+) ([a-z ]+?)(, [0-9.e+]+ pairs/s, [0-9]+:[0-5][0-9]:[0-5][0-9] left)?\x1b\[K)");
  static const std::regex status(R"(^([a-z][a-z ]+)\x1b\[K)");
  Screen screen;
  std::size_t at = 0;
  while ((at = text.find('\r', at)) != std::string::npos) {
    ++at;
    std::smatch m;
    const std::string rest = text.substr(at);
    if (std::regex_search(rest, m, frame)) {
      screen.frames.push_back({std::stoi(m[1]), std::stoll(m[2]), std::stoll(m[3]), m[4]});
      screen.afterLast = rest.substr(static_cast<std::size_t>(m.length(0)));
    } else if (std::regex_search(rest, m, status)) {
      screen.statuses.push_back(m[1]);
    }
  }
  return screen;
}

struct Path {
  const char* name;
  std::vector<std::string> args;
  const char* counted;  // what the frames count
  bool manyFrames;      // the walk is long enough for frames between start and end
};

const std::vector<Path> kPaths = {
    {"one_thread", {"--all-pairs", "-t", "1"}, "pairs", true},
    {"threads", {"--all-pairs", "-t", "3"}, "pairs", true},
    {"within_families", {"-t", "2"}, "pairs", false},
    {"part", {"--all-pairs", "--part", "2/3", "-t", "1"}, "pairs", true},
    {"bfile", {"--bfile", "study", "--all-pairs", "-t", "1"}, "pairs", true},
    {"screened", {"--all-pairs", "--keep", "flagged", "-t", "2"}, "pairs past the screen", false},
};

std::string commandText(const std::vector<std::string>& args) {
  std::string text = kProgram;
  for (const std::string& a : args) text += " " + a;
  return text;
}

class ProgressBarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_ = new Scratch("progress_data");
    // Some 77,000 pairs over 2,000 markers; and the same people as PLINK files.
    const std::vector<std::string> sim{"--seed", "3", "--families", "60", "--chromosomes", "4",
                                       "--markers", "500"};
    std::vector<std::string> plink = sim;
    plink.insert(plink.end(), {"--plink-binary", data_->path("study"), data_->path("plink")});
    std::vector<std::string> text = sim;
    text.push_back(data_->dir());
    ASSERT_EQ(runProgram(kPedsim, data_->dir(), text).status, 0);
    ASSERT_EQ(runProgram(kPedsim, data_->dir(), plink).status, 0);
  }
  static void TearDownTestSuite() {
    delete data_;
    data_ = nullptr;
  }
  static Scratch* data_;
};
Scratch* ProgressBarTest::data_ = nullptr;

TEST_F(ProgressBarTest, RedrawnAsPairsCompleteOnEveryPath) {
  if (!fileExists(kScript)) GTEST_SKIP() << "no script(1) to give the run a terminal";
  for (const Path& p : kPaths) {
    SCOPED_TRACE(p.name);
    std::vector<std::string> args = p.args;
    for (std::string& a : args) {
      if (a == "study") a = data_->path("study");
    }
    args.insert(args.end(), {"-C", data_->dir(), "-o", "result.csv"});
    Scratch s(p.name);
    const RunResult piped = runProgram(kProgram, s.dir(), args);
    ASSERT_EQ(piped.status, 0) << piped.output << piped.errors;
    EXPECT_EQ(piped.errors.find('\r'), std::string::npos) << "a bar without a terminal";
    const std::string result = readFile(s.path("result.csv"));

    const RunResult tty = runProgram(
        kScript, s.dir(),
        {"-qfec", "env PEDTALLY_PROGRESS_MS=2 " + commandText(args) + " > stdout.txt", "/dev/null"});
    ASSERT_EQ(tty.status, 0) << tty.output;
    EXPECT_EQ(readFile(s.path("stdout.txt")), piped.output);
    EXPECT_EQ(readFile(s.path("result.csv")), result);

    const Screen screen = readScreen(tty.output);
    ASSERT_FALSE(screen.frames.empty()) << tty.output;
    EXPECT_EQ(screen.frames.front().done, 0);  // drawn as the walk starts
    long long between = 0;
    for (std::size_t k = 0; k < screen.frames.size(); ++k) {
      const Frame& f = screen.frames[k];
      EXPECT_EQ(f.what, p.counted);
      EXPECT_EQ(f.total, screen.frames.front().total);
      EXPECT_LE(f.done, f.total);
      EXPECT_EQ(f.percent, static_cast<int>(static_cast<double>(f.done) / static_cast<double>(f.total) * 100));
      if (k > 0) {
        EXPECT_GE(f.done, screen.frames[k - 1].done) << "the bar went back";
      }
      if (f.done > 0 && f.done < f.total && (k == 0 || f.done != screen.frames[k - 1].done)) ++between;
    }
    if (p.manyFrames) {
      EXPECT_GE(between, 3) << tty.output;
    }
    // Erased at the end: nothing of the bar is left before what follows.
    EXPECT_EQ(screen.afterLast.rfind("\r\x1b[K", 0), 0u) << screen.afterLast;
    if (std::string(p.counted) != "pairs") {
      ASSERT_FALSE(screen.statuses.empty());
      EXPECT_EQ(screen.statuses.front(), "screening the pairs of different families");
    }
  }
}

// --progress draws the bar where standard error is no terminal (as under
// mpirun); standard output and the result are those of a run without it.
TEST_F(ProgressBarTest, ProgressOptionDrawsWithoutATerminal) {
  Scratch s("progress_option");
  const std::vector<std::string> args{"-C", data_->dir(), "-o", "result.csv", "--all-pairs", "-t", "1"};
  const RunResult plain = runProgram(kProgram, s.dir(), args);
  ASSERT_EQ(plain.status, 0);
  const std::string result = readFile(s.path("result.csv"));
  std::vector<std::string> withBar = args;
  withBar.push_back("--progress");
  const RunResult r = runProgram(kProgram, s.dir(), withBar);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.output, plain.output);
  EXPECT_EQ(readFile(s.path("result.csv")), result);
  const Screen screen = readScreen(r.errors);
  ASSERT_FALSE(screen.frames.empty()) << r.errors;
  EXPECT_EQ(screen.afterLast.rfind("\r\x1b[K", 0), 0u);
}

}  // namespace
