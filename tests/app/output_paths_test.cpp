// How pedtally, pedtally-report and pedtally-prep open what they write:
// links and FIFOs another user planted in a directory anyone may write to,
// outputs that are inputs of the same run, temporaries of runs that were
// killed, and the system's reason when a write fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/leftover_files.h"
#include "support/run_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace pedtally_test;

const std::string kRunData = std::string(PEDTALLY_TEST_DATA) + "/runs/two_families";
const std::string kPrepData = std::string(PREP_TEST_DATA) + "/plink";

constexpr uid_t kCaller = 65534;   // who runs the program
constexpr uid_t kPlanter = 65533;  // another user

std::string binary(const std::string& program) {
  if (program == "pedtally-report") return REPORT_BIN;
  return program == "pedtally-prep" ? PREP_BIN : PEDTALLY_BIN;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void copyInto(const std::string& from, const std::string& dir, mode_t mode = 0644) {
  const std::string to = dir + "/" + fs::path(from).filename().string();
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  ::chmod(to.c_str(), mode);
}

// A run's inputs in `dir`: the map, the genotypes and a result of
// two_families, and a PLINK text fileset (fam.ped, fam.map).
void writeInputs(const std::string& dir) {
  for (const char* name : {"pedtally.map", "pedtally.gen", "pedtally_out.csv"}) copyInto(kRunData + "/" + name, dir);
  for (const char* name : {"fam.ped", "fam.map"}) copyInto(kPrepData + "/" + name, dir);
}

// Everything the other user's runs need, readable by them: the programs
// (the build tree may be closed to them), the inputs, a shared directory
// (sticky, writable by all, owned by root) and a directory of the caller's
// with a file the planted entries aim at.
struct SharedDirectory {
  Scratch base{"shared_dir"};
  std::string bin = base.path("bin"), in = base.path("in"), shared = base.path("shared");
  std::string victim = base.path("victim"), secret = base.path("victim/secret.txt");

  SharedDirectory() {
    ::chmod(base.dir().c_str(), 0755);
    for (const std::string& d : {bin, in, shared, victim, victim + "/dir"}) fs::create_directory(d);
    for (const char* program : {"pedtally", "pedtally-prep", "pedtally-report"}) copyInto(binary(program), bin, 0755);
    writeInputs(in);
    ::chmod(shared.c_str(), 01777);
    writeFile(secret, "secret\n");
    for (const std::string& p : {victim, victim + "/dir", secret}) EXPECT_EQ(::chown(p.c_str(), kCaller, kCaller), 0);
  }

  // `program` run as the caller, ended after 30 s should it wait for ever.
  RunResult runAsCaller(const std::string& program, const std::vector<std::string>& args) const {
    std::vector<std::string> all{"30", "setpriv", "--reuid=" + std::to_string(kCaller),
                                 "--regid=" + std::to_string(kCaller), "--clear-groups", bin + "/" + program};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram("/usr/bin/timeout", base.dir(), all);
  }
};

enum class Plant { kLinkToSecret, kLinkToDirectory, kFifo };

// Plants `kind` at `path`, owned by `owner`.
void plant(const SharedDirectory& s, const std::string& path, Plant kind, uid_t owner) {
  if (kind == Plant::kFifo) {
    // Writable by all, so that only the rule keeps the caller from waiting on it.
    ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  } else {
    fs::create_symlink(kind == Plant::kLinkToSecret ? s.secret : s.victim + "/dir", path);
  }
  ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0);
}

#define REQUIRE_ROOT()                                                                       \
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user and plant as a third"

// A link or FIFO of another user in a shared directory is neither followed
// nor opened, wherever it stands in the path: the caller's file keeps its
// bytes, nothing lands in the caller's directory, and the run ends at once
// with a message naming the entry.
TEST(SharedDirectory, PlantedLinkOrFifoIsRefused) {
  REQUIRE_ROOT();
  struct Case {
    const char* name;
    const char* planted;  // in the shared directory
    Plant kind;
    const char* program;
    std::vector<std::string> args;  // "S/" stands for the shared directory, "I/" for the inputs
  };
  const Case cases[] = {
      {"result_link", "out.csv", Plant::kLinkToSecret, "pedtally", {"-C", "I/", "-o", "S/out.csv"}},
      {"result_fifo", "out.csv", Plant::kFifo, "pedtally", {"-C", "I/", "-o", "S/out.csv"}},
      {"result_below_directory_link", "d", Plant::kLinkToDirectory, "pedtally", {"-C", "I/", "-o", "S/d/out.csv"}},
      {"page_link", "page.html", Plant::kLinkToSecret, "pedtally-report", {"-o", "S/page.html", "I/pedtally_out.csv"}},
      {"csv_fifo", "flagged.csv", Plant::kFifo, "pedtally-report",
       {"-o", "S/page.html", "--csv", "S/flagged.csv", "I/pedtally_out.csv"}},
      {"prep_directory_link", "run1", Plant::kLinkToDirectory, "pedtally-prep", {"--file", "I/fam", "--out", "S/run1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedDirectory s;
    const std::string planted = s.shared + "/" + c.planted;
    plant(s, planted, c.kind, kPlanter);
    std::vector<std::string> args;
    for (std::string a : c.args) {
      if (a.rfind("S/", 0) == 0) a = s.shared + a.substr(1);
      if (a.rfind("I/", 0) == 0) a = s.in + a.substr(1);
      args.push_back(a);
    }
    const RunResult r = s.runAsCaller(c.program, args);
    EXPECT_EQ(r.status, 1) << r.output << r.errors;  // 124: it waited on the FIFO
    EXPECT_TRUE(contains(r.output + r.errors, "not followed: " + planted + " is a symbolic link") ||
                contains(r.output + r.errors, "not opened: " + planted + " is a FIFO")) << r.output << r.errors;
    EXPECT_TRUE(contains(r.output + r.errors, "a directory anyone may write to")) << r.output << r.errors;
    EXPECT_EQ(readFile(s.secret), "secret\n");
    EXPECT_TRUE(fs::is_empty(s.victim + "/dir"));
    EXPECT_TRUE(c.kind == Plant::kFifo ? fs::is_fifo(fs::symlink_status(planted))
                                       : fs::is_symlink(fs::symlink_status(planted)));
  }
}

// Where the rule allows it, a link is followed as before: its target gets
// the result and the link stays.
TEST(SharedDirectory, LinkOfTheCallerOrTheDirectoryOwnerIsFollowed) {
  REQUIRE_ROOT();
  struct Case {
    const char* name;
    uid_t linkOwner;
    mode_t directoryMode;
  };
  const Case cases[] = {
      {"callers_link", kCaller, 01777},
      {"directory_owners_link", 0, 01777},
      {"not_sticky", kPlanter, 0777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedDirectory s;
    ::chmod(s.shared.c_str(), c.directoryMode);
    const std::string link = s.shared + "/out.csv";
    plant(s, link, Plant::kLinkToSecret, c.linkOwner);
    const RunResult r = s.runAsCaller("pedtally", {"-C", s.in, "-o", link});
    EXPECT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_EQ(readFile(s.secret), readFile(kRunData + "/pedtally_out.csv"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  }
}

// An output that is an input of the run, or another of its outputs, by
// whatever path, is refused before anything is read; the input keeps its
// bytes.
TEST(OutputIsInput, RefusedBeforeReading) {
  struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> args;  // in a directory holding the inputs in "D/"
    const char* message;
    const char* kept;  // an input that must keep its bytes
  };
  // D holds the inputs; P a PLINK text fileset named as the run files are.
  const Case cases[] = {
      {"genotypes", "pedtally", {"-C", "D", "-o", "D/pedtally.gen"},
       "will not write D/pedtally.gen: it is also D/pedtally.gen, an input", "D/pedtally.gen"},
      {"map_through_link", "pedtally", {"-C", "D", "-o", "map_link"},
       "will not write map_link: it is also D/pedtally.map, an input", "D/pedtally.map"},
      {"genotypes_hard_link", "pedtally", {"-C", "D", "-o", "gen_hard_link"},
       "will not write gen_hard_link: it is also D/pedtally.gen, an input", "D/pedtally.gen"},
      {"report_page_is_result", "pedtally-report", {"-o", "D/../D/pedtally_out.csv", "D/pedtally_out.csv"},
       "will not write D/../D/pedtally_out.csv: it is also D/pedtally_out.csv, an input", "D/pedtally_out.csv"},
      {"report_csv_is_page_through_directory_link", "pedtally-report",
       {"-o", "D/new.html", "--csv", "dir_link/new.html", "D/pedtally_out.csv"},
       "will not write dir_link/new.html: it is also D/new.html, another output", "D/pedtally_out.csv"},
      {"prep_run_file_is_input", "pedtally-prep", {"--file", "P/pedtally", "--out", "P"},
       "will not write P/pedtally.map: it is also P/pedtally.map, an input", "P/pedtally.map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s(c.name);
    fs::create_directory(s.path("D"));
    writeInputs(s.path("D"));
    fs::create_symlink("D/pedtally.map", s.path("map_link"));
    fs::create_hard_link(s.path("D/pedtally.gen"), s.path("gen_hard_link"));
    fs::create_directory_symlink("D", s.path("dir_link"));
    fs::create_directory(s.path("P"));
    fs::copy_file(kPrepData + "/fam.ped", s.path("P/pedtally.ped"));
    fs::copy_file(kPrepData + "/fam.map", s.path("P/pedtally.map"));
    const std::string before = readFile(s.path(c.kept));
    const RunResult r = runProgram(binary(c.program), s.dir(), c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.output + r.errors, c.message)) << r.output << r.errors;
    EXPECT_FALSE(contains(r.output, "Loading")) << r.output;
    EXPECT_EQ(readFile(s.path(c.kept)), before);
    EXPECT_FALSE(fileExists(s.path("D/new.html")));
  }
}

// What a killed run of this host left beside an output goes at the next
// run; a live run's and another host's stay.
TEST(LeftoverTemporaries, GoneRunsOfThisHostRemovedWhenTheOutputIsOpened) {
  const std::string self = pedtally::processTag();
  const std::string host = self.substr(0, self.rfind('-'));
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* output;
  };
  const Case cases[] = {
      {"pedtally", {"-C", "."}, "pedtally_out.csv"},
      {"pedtally-report", {"-o", "page.html", "pedtally_out.csv"}, "page.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    Scratch s(c.program);
    writeInputs(s.dir());
    const std::string stem = std::string(".") + c.output + ".tmp-";
    const std::string gone = stem + host + "-999999999-Ab12Cd";
    const std::string live = stem + self + "-Ab12Cd";
    const std::string elsewhere = stem + host + "x-999999999-Ab12Cd";
    for (const std::string& name : {gone, live, elsewhere}) writeFile(s.path(name), "left over");
    EXPECT_EQ(runProgram(binary(c.program), s.dir(), c.args).status, 0);
    EXPECT_FALSE(fileExists(s.path(gone)));
    EXPECT_TRUE(fileExists(s.path(live)));
    EXPECT_TRUE(fileExists(s.path(elsewhere)));
  }
}

// A result that cannot be written says why: the message stays as it was
// on standard output and the system's reason follows on standard error.
TEST(WriteFailure, ReasonOnStandardError) {
  struct Case {
    const char* out;
    const char* reason;
  };
  const Case cases[] = {
      {"/dev/full", "No space left on device"},
      {"a_directory", "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    Scratch s("write_failure");
    writeInputs(s.dir());
    fs::create_directory(s.path("a_directory"));
    const RunResult r = runProgram(PEDTALLY_BIN, s.dir(), {"-o", c.out});
    EXPECT_EQ(r.status, 1);
    const std::string tail = std::string("Cannot write to ") + c.out + "\n";
    ASSERT_GE(r.output.size(), tail.size());
    EXPECT_EQ(r.output.substr(r.output.size() - tail.size()), tail);
    EXPECT_TRUE(contains(r.errors, std::string("cannot write ") + c.out + ": " + c.reason)) << r.errors;
  }
}

}  // namespace
