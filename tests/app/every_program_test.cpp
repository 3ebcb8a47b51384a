// What every program of the suite shares on its command line: --version
// with the one version, -o/--out with the older spellings kept, and a
// mistyped long option refused with the options it was likely meant to be,
// exit status 1 and nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_harness.h"

using namespace pedtally_test;

namespace {

const std::string kTests = PEDTALLY_TESTS_DIR;

struct Program {
  std::string name, path;
};

// The programs this build made (pedtally-prep and pedtally-mpi are
// optional).
std::vector<Program> programs() {
  std::vector<Program> all = {{"pedtally", PEDTALLY_BIN}, {"pedtally-report", REPORT_BIN},
                              {"pedtally-prep", PREP_BIN}, {"pedtally-mpi", MPI_BIN}};
  std::erase_if(all, [](const Program& p) { return p.path.empty(); });
  return all;
}

// `program` run in `dir`; pedtally-mpi as a job of one process, whose MPI
// keeps allocations to the end on purpose.
RunResult run(const Program& program, const std::string& dir, std::vector<std::string> args) {
  if (program.name != "pedtally-mpi") return runProgram(program.path, dir, args);
  args.insert(args.begin(), {"ASAN_OPTIONS=detect_leaks=0", program.path});
  return runProgram("/usr/bin/env", dir, args);
}

// Every file below `dir` with its bytes.
std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = std::filesystem::relative(entry.path(), dir).string();
    out[name] = entry.is_regular_file() ? readFile(entry.path().string()) : "(directory)";
  }
  return out;
}

// A directory with the example's run files and its result.
void writeExample(const Scratch& s) {
  for (const char* name : {"pedtally.map", "pedtally.gen", "pedtally_out.csv"}) {
    writeFile(s.path(name), readFile(kTests + "/data/runs/example/" + name));
  }
}

TEST(EveryProgram, VersionAndHelp) {
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.name);
    Scratch s("version");
    const RunResult version = run(p, s.dir(), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, p.name + " " + PEDTALLY_VERSION + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(s.dir()));
    const RunResult help = run(p, s.dir(), {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--version", "--help", "-o,", "--out "}) {
      EXPECT_NE(help.output.find(option), std::string::npos) << option << " in\n" << help.output;
    }
  }
}

// Each spelling of the output option writes the same file where it says.
TEST(EveryProgram, OutputOptionUnderEverySpelling) {
  struct Case {
    std::string program;
    std::vector<std::string> args;           // the output's name follows
    std::vector<std::string> spellings;
    std::string written;                     // a file the output holds, or "" for the output itself
  };
  const std::string fam = kTests + "/prep/data/plink/fam";
  const Case cases[] = {
      {"pedtally", {"--all-pairs"}, {"-o", "--out"}, ""},
      {"pedtally-report", {"pedtally_out.csv"}, {"-o", "--out", "--output"}, ""},
      {"pedtally-prep", {"--file", fam}, {"-o", "--out"}, "pedtally.gen"},
  };
  for (const Program& p : programs()) {
    for (const Case& c : cases) {
      if (c.program != p.name) continue;
      std::string first;
      for (const std::string& spelling : c.spellings) {
        SCOPED_TRACE(p.name + " " + spelling);
        Scratch s("out");
        writeExample(s);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {spelling, "named"});
        const RunResult r = run(p, s.dir(), args);
        ASSERT_EQ(r.status, 0) << r.output << r.errors;
        const std::string got = readFile(s.path(c.written.empty() ? "named" : "named/" + c.written));
        EXPECT_FALSE(got.empty());
        if (first.empty()) first = got;
        EXPECT_EQ(got, first);
      }
    }
  }
}

TEST(EveryProgram, MistypedLongOptions) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string message;  // the whole of what the program prints
  };
  const std::string see = " (see pedtally --help)\n";
  const std::string seePrep = " (see pedtally-prep --help)\n";
  const std::string seeReport = "\n(pedtally-report --help lists the options)\n";
  const Case cases[] = {
      {"pedtally", {"--all-pair"}, "pedtally: unknown option --all-pair (did you mean --all-pairs?)" + see},
      {"pedtally", {"--kep", "flagged"}, "pedtally: unknown option --kep (did you mean --keep?)" + see},
      {"pedtally", {"-all-pairs"}, "pedtally: unknown option -all-pairs (did you mean --all-pairs?)" + see},
      {"pedtally", {"--outt=r.csv"}, "pedtally: unknown option --outt (did you mean --out?)" + see},
      // The conversion's options, which pedtally takes with --bfile.
      {"pedtally", {"--bfile", "study", "--thin-cn", "1"},
       "pedtally: unknown option --thin-cn (did you mean --thin-cm?)" + see},
      {"pedtally", {"--ld", "0.2"},
       "pedtally: unknown option --ld (did you mean --ld-prune, --ld-window or --ld-step?)" + see},
      {"pedtally", {"--colour"}, "pedtally: unknown option --colour" + see},
      {"pedtally-mpi", {"--all-pairs", "--treads", "2"},
       "pedtally: unknown option --treads (did you mean --threads?)" + see},
      {"pedtally-report", {"--outptu", "r.html"},
       "pedtally-report: unknown option \"--outptu\" (did you mean --output?)" + seeReport},
      {"pedtally-report", {"--max-point", "5"},
       "pedtally-report: unknown option \"--max-point\" (did you mean --max-points?)" + seeReport},
      {"pedtally-report", {"--versoin"}, "pedtally-report: unknown option \"--versoin\" (did you mean --version?)" + seeReport},
      {"pedtally-report", {"--no-ids=yes"}, "pedtally-report: unknown option \"--no-ids=yes\"" + seeReport},
      // Named before what it leaves missing (here --out).
      {"pedtally-prep", {"--file", "pedtally", "--ou", "run"},
       "pedtally-prep: unknown option --ou (did you mean --out?)" + seePrep},
      {"pedtally-prep", {"--vcf", "a.vcf", "--snp-only", "-o", "run"},
       "pedtally-prep: unknown option --snp-only (did you mean --snps-only?)" + seePrep},
      {"pedtally-prep", {"-bfile", "study", "-o", "run"},
       "pedtally-prep: unknown option -bfile (did you mean --bfile?)" + seePrep},
      {"pedtally-prep", {"--file", "pedtally", "-o", "run", "--freq-flor=0.01"},
       "pedtally-prep: unknown option --freq-flor=0.01 (did you mean --freq-floor?)" + seePrep},
  };
  for (const Program& p : programs()) {
    for (const Case& c : cases) {
      if (c.program != p.name) continue;
      SCOPED_TRACE(p.name + " " + c.args[0]);
      Scratch s("mistyped");
      writeExample(s);
      const auto before = contents(s.dir());
      const RunResult r = run(p, s.dir(), c.args);
      EXPECT_EQ(r.status, 1);
      // pedtally's messages go to standard output, the companions' to
      // standard error.
      EXPECT_EQ(p.name == "pedtally-report" || p.name == "pedtally-prep" ? r.errors : r.output, c.message);
      EXPECT_EQ(contents(s.dir()), before);
    }
  }
}

}  // namespace
