// pedtally --bfile against pedtally-prep --bfile followed by pedtally -C:
// the same result, key and report, the same lines printed, and the same
// messages for broken PLINK binary files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/driver.h"
#include "engine/engine.h"
#include "engine/genotype_store.h"
#include "support/same_store.h"
#include "files/input_files.h"
#include "app/plink_binary_run.h"
#include "prep/prep_harness.h"
#include "support/run_harness.h"
#include "run/run_options.h"

namespace {

using pedtally_test::readFile;
using pedtally_test::writeFile;
using prep_test::Outcome;
using prep_test::ScratchDir;

Outcome pedtally(const std::string& dir, const std::vector<std::string>& args) {
  return prep_test::run(PEDTALLY_BIN, dir, args);
}

// A PLINK binary fileset written directly: families of two founders and
// their children, whose genotypes are inherited from them (one child in
// `swapped` families is someone else's), a father in some families with no
// record of his own, a few missing genotypes, markers on chromosomes 1, 2,
// X and unplaced ones, and a last individual count that leaves the .bed's
// last byte of each marker part-filled. With `shuffled`, the lines of the
// .fam (and the .bed's columns) come in a random order, the members of a
// family scattered over the file; with `oddMarkers`, chromosome 2 begins
// with a marker no one is typed at and one where every founder is
// homozygous A; with `text`, PREFIX.ped and PREFIX.map hold the same
// genotypes as PLINK text.
struct Shape {
  bool shuffled = false;
  bool oddMarkers = false;
  bool text = false;
  double cmApart = 0.7;  // between neighbours, also as base pairs at 1 cM/Mb
};
void writeFileset(const std::string& prefix, unsigned seed, int families, int markersPerChrom,
                  int swapped, const Shape& shape = {}) {
  std::mt19937 rng(seed);
  struct Person {
    std::string fam, id, father, mother;
    int sex;
    int dad = -1, mum = -1;  // indexes of the parents with a record
  };
  std::vector<Person> people;
  for (int f = 1; f <= families; ++f) {
    std::string fam = std::to_string(f);
    fam.insert(0, 1, 'F');
    const bool fatherRecorded = f % 4 != 0;
    const int dad = static_cast<int>(people.size());
    if (fatherRecorded) people.push_back({fam, "dad", "0", "0", 1});
    const int mum = static_cast<int>(people.size());
    people.push_back({fam, "mum", "0", "0", 2});
    const int kids = 1 + f % 3;
    for (int k = 0; k < kids; ++k) {
      Person child{fam, "kid" + std::to_string(k), "dad", "mum", 1 + k % 2};
      child.dad = fatherRecorded && !(f <= swapped && k == 0) ? dad : -1;
      child.mum = f <= swapped && k == 0 ? -1 : mum;
      people.push_back(child);
    }
  }
  const std::size_t n = people.size();
  std::vector<std::size_t> written(n);  // the person on each line
  for (std::size_t i = 0; i < n; ++i) written[i] = i;
  if (shape.shuffled) std::shuffle(written.begin(), written.end(), rng);
  const char* const chroms[] = {"1", "2", "X", "0"};
  std::string bim, fam, map;
  std::vector<std::string> ped(n);
  for (std::size_t line = 0; line < n; ++line) {
    const Person& p = people[written[line]];
    fam += p.fam + " " + p.id + " " + p.father + " " + p.mother + " " + std::to_string(p.sex) + " -9";
    ped[line] = fam.substr(fam.rfind('\n') + 1);
    fam += "\n";
  }
  std::string bed("\x6c\x1b\x01", 3);
  std::uniform_real_distribution<double> unit(0, 1);
  int serial = 0;
  for (const char* chrom : chroms) {
    const int count = std::string(chrom) == "0" || std::string(chrom) == "X" ? 3 : markersPerChrom;
    for (int m = 0; m < count; ++m) {
      const std::string place = std::string(chrom) + " snp" + std::to_string(++serial) + " " +
                                std::to_string(m * shape.cmApart) + " " +
                                std::to_string(1000 + static_cast<long>(1e6 * shape.cmApart) * m);
      bim += place + " A G\n";
      map += place + "\n";
      const bool odd = shape.oddMarkers && std::string(chrom) == "2" && m < 2;
      const double p = odd ? 0 : 0.1 + 0.8 * unit(rng);
      // Alleles as 0 (A) and 1 (G); -1 for missing.
      std::vector<std::array<int, 2>> g(n);
      for (std::size_t i = 0; i < n; ++i) {
        for (int a = 0; a < 2; ++a) {
          const int parent = a == 0 ? people[i].dad : people[i].mum;
          g[i][a] = parent >= 0 ? g[static_cast<std::size_t>(parent)][rng() % 2]
                                : (unit(rng) < p ? 1 : 0);
        }
      }
      std::string row((n + 3) / 4, '\0');
      for (std::size_t i = 0; i < n; ++i) {
        // 00 homozygous A1, 01 missing, 10 heterozygous, 11 homozygous A2.
        const int sum = g[written[i]][0] + g[written[i]][1];
        int code = sum == 0 ? 0 : sum == 1 ? 2 : 3;
        if (unit(rng) < 0.03 || (odd && m == 0)) code = 1;
        row[i / 4] = static_cast<char>(row[i / 4] | code << (2 * (i % 4)));
        ped[i] += code == 0 ? "  A A" : code == 1 ? "  0 0" : code == 2 ? "  A G" : "  G G";
      }
      bed += row;
    }
  }
  writeFile(prefix + ".bim", bim);
  writeFile(prefix + ".fam", fam);
  writeFile(prefix + ".bed", bed);
  if (shape.text) {
    std::string lines;
    for (const std::string& line : ped) lines += line + "\n";
    writeFile(prefix + ".ped", lines);
    writeFile(prefix + ".map", map);
  }
}

// The one line of the conversion that names what was written: the text
// files in a run directory, only the key and the report under --bfile;
// the sex check's file where the fileset has X markers.
std::string outputLine(const std::string& dir, bool inMemory, bool sexCheck = true) {
  const std::string sex = sexCheck ? ", sex_check.tsv" : "";
  return inMemory ? "Output: " + dir + "/pedtally_ids.csv, prep_report.txt" + sex +
                        " (pedtally.map and pedtally.gen are not written: the run reads them from memory)\n"
                  : "Output: " + dir + "/pedtally.map, pedtally.gen, pedtally_ids.csv, prep_report.txt" + sex + "\n";
}

std::string replaceOnce(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from << " in\n" << text;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// `pedtally --bfile P CONVERT ARGS` and `pedtally-prep --bfile P CONVERT`
// then `pedtally -C ARGS`, each in a working directory of its own (beside
// the fileset) with a run directory of the same name, must write the same
// bytes and print the same lines, on standard error as well.
void expectSameAsTwoSteps(const ScratchDir& scratch, const std::string& prefix,
                          const std::vector<std::string>& args, const std::string& tag,
                          const std::vector<std::string>& convert = {}) {
  SCOPED_TRACE(tag);
  const std::string two = scratch / ("two" + tag), one = scratch / ("one" + tag);
  const std::string input = "../" + prefix, run = "run";
  std::filesystem::create_directories(two);
  std::filesystem::create_directories(one + "/" + run);
  std::vector<std::string> prepArgs{"--bfile", input, "--out", run};
  prepArgs.insert(prepArgs.end(), convert.begin(), convert.end());
  const Outcome prepped = prep_test::prep(two, prepArgs);
  ASSERT_EQ(prepped.status, 0) << prepped.err;
  std::vector<std::string> twoArgs{"--dir", run};
  twoArgs.insert(twoArgs.end(), args.begin(), args.end());
  const Outcome ran = pedtally(two, twoArgs);
  ASSERT_EQ(ran.status, 0) << ran.out;

  std::vector<std::string> oneArgs{"--bfile", input, "--dir", run};
  oneArgs.insert(oneArgs.end(), convert.begin(), convert.end());
  oneArgs.insert(oneArgs.end(), args.begin(), args.end());
  const Outcome direct = pedtally(one, oneArgs);
  ASSERT_EQ(direct.status, 0) << direct.out << direct.err;
  // The conversion's notices (pedtally-prep's, named as pedtally's), then
  // the calibration check's lines of the run on the same markers.
  const std::string convertErr = prepped.err.empty() ? "" : replaceOnce(prepped.err, "pedtally-prep: ", "pedtally: ");
  EXPECT_EQ(direct.err, convertErr + ran.err);

  auto file = [&](const std::string& where, const char* name) { return readFile(where + "/run/" + name); };
  EXPECT_EQ(file(one, "pedtally_out.csv"), file(two, "pedtally_out.csv"));
  EXPECT_EQ(file(one, "pedtally_ids.csv"), file(two, "pedtally_ids.csv"));
  EXPECT_EQ(file(one, "prep_report.txt"),
            replaceOnce(file(two, "prep_report.txt"), outputLine(run, false), outputLine(run, true)));
  // The conversion's lines, then the run's, which name pedtally.map and
  // pedtally.gen as a run directory's run does.
  EXPECT_EQ(direct.out, replaceOnce(prepped.out, outputLine(run, false), outputLine(run, true)) + ran.out);
  EXPECT_NE(ran.out.find(" -Loading marker/map information from pedtally.map\n"), std::string::npos);
  EXPECT_FALSE(pedtally_test::fileExists(one + "/run/pedtally.map"));
  EXPECT_FALSE(pedtally_test::fileExists(one + "/run/pedtally.gen"));
}

TEST(Bfile, WritesWhatPrepThenARunDirectoryRunWrites) {
  ScratchDir scratch("bfile");
  writeFileset(scratch / "small", 7, 9, 40, 2);
  const std::vector<std::vector<std::string>> runs = {
      {},
      {"--all-pairs", "--err", "0.02"},
      {"--keep", "flagged"},
      {"--all-pairs", "--keep", "related"},
      {"--all-pairs", "--keep", "flagged", "--screen", "off", "-t", "2"},
      // The key of the run directory made just before, by pedtally-prep.
      {"--ids", scratch / "two4/run/pedtally_ids.csv", "0.005", "1"},
  };
  for (std::size_t k = 0; k < runs.size(); ++k) {
    expectSameAsTwoSteps(scratch, "small", runs[k], std::to_string(k));
  }
}

// Enough markers and families of founders that the screen of the all-pairs
// walk clears most pairs of different families; the families scattered
// over the .fam, so that the order written is not the order read.
TEST(Bfile, ScreenedAllPairsWalkOnACohort) {
  ScratchDir scratch("bfile-screen");
  writeFileset(scratch / "cohort", 11, 60, 400, 6, {.shuffled = true});
  expectSameAsTwoSteps(scratch, "cohort", {"--all-pairs", "--keep", "flagged"}, "flagged");
  expectSameAsTwoSteps(scratch, "cohort", {"--all-pairs", "--keep", "related", "-t", "3"}, "related");
}

// The converter's options give on the one-step run what they give on the
// two steps, on markers dense enough for the default selection: at the
// default, with every marker kept, with each step of the selection given,
// and with the other marker, frequency and pedigree options; files the
// options name (frequencies, a genetic map) are read alike.
TEST(Bfile, ConverterOptionsGiveWhatTheyGiveToPrep) {
  ScratchDir scratch("bfile-options");
  writeFileset(scratch / "dense", 17, 20, 150, 2, {.cmApart = 0.02});
  writeFile(scratch / "dense.frq", " CHR SNP A1 A2 MAF NCHROBS\n 1 snp1 A G 0.3 40\n 1 snp2 G A 0.45 40\n");
  writeFile(scratch / "gmap.map", "1 g1 0 1000\n1 g2 5 1001000\n");
  writeFile(scratch / "chr2.txt", "position rate cM\n1000 0.7 0\n3001000 0.7 2.1\n");
  const std::vector<std::vector<std::string>> options = {
      {},
      {"--markers", "all"},
      {"--markers", "auto", "--ld-prune", "0.3", "--ld-window", "20", "--ld-step", "2"},
      {"--thin-cm", "0"},
      {"--thin-cm", "0.5", "--ld-prune", "0.05"},
      {"--maf", "0.2", "--max-missing", "0.08", "--chr", "1"},
      {"--freq-from", "all", "--freq-floor", "0.01", "--no-placeholders", "--keep-nonautosomal"},
      {"--freq-file", "../dense.frq", "--markers", "all"},
      {"--genetic-map", "../gmap.map", "--cm-per-mb", "2", "--genetic-map=2=../chr2.txt"},
  };
  for (std::size_t k = 0; k < options.size(); ++k) {
    expectSameAsTwoSteps(scratch, "dense", k == 1 ? std::vector<std::string>{"--all-pairs"} : std::vector<std::string>{},
                         std::to_string(k), options[k]);
  }
  // The default selection did select, and --markers all did not.
  EXPECT_NE(readFile(scratch / "one0/run/prep_report.txt").find("Markers selected for the linked model"),
            std::string::npos);
  EXPECT_EQ(readFile(scratch / "one1/run/prep_report.txt").find("Markers selected"), std::string::npos);
}

// A converter's option with a value pedtally-prep refuses, or without the
// option it needs, is refused by pedtally --bfile too, with one message
// and before anything is read or written; without --bfile every one of
// them is refused.
TEST(Bfile, ConverterOptionsAreCheckedAsPrepChecksThem) {
  ScratchDir scratch("bfile-option-checks");
  writeFileset(scratch / "set", 3, 4, 20, 1);
  for (const char* name : {"pedtally_out.csv", "pedtally_ids.csv", "prep_report.txt"}) {
    writeFile(scratch / name, std::string("earlier ") + name);
  }
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--maf", "2"}, "--maf \"2\": expected a number from 0 to 1"},
      {{"--max-missing", "nan"}, "--max-missing \"nan\": expected a number from 0 to 1"},
      {{"--ld-prune", "0.2", "--ld-window", "1"}, "--ld-window \"1\": expected a whole number from 2 to 1000000"},
      {{"--ld-prune", "0.2", "--ld-step", "1.5"}, "--ld-step \"1.5\": expected a whole number from 1 to 1000000"},
      {{"--thin-cm", "-1"}, "--thin-cm \"-1\": expected a number of at least 0"},
      {{"--cm-per-mb", "inf"}, "--cm-per-mb \"inf\": expected a number of at least 0"},
      {{"--freq-floor", "0.6"}, "--freq-floor \"0.6\": expected a number from 0 to 0.5"},
      {{"--freq-from", "parents"}, "--freq-from \"parents\": expected founders, all or file"},
      {{"--markers", "some"}, "--markers \"some\": expected auto or all"},
      {{"--maf", "0.1", "--maf=0.2"}, "--maf is given more than once"},
      {{"--ld-window", "10"}, "--ld-window needs --ld-prune"},
      {{"--freq-from", "file"}, "--freq-from file needs --freq-file"},
      {{"--freq-from", "all", "--freq-file", "f.frq"}, "--freq-file is used only with --freq-from file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> prepArgs{"--bfile", "set", "--out", "run"}, args{"--bfile", "set"};
    prepArgs.insert(prepArgs.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(prep_test::prep(scratch.path, prepArgs).status, 1);
    const Outcome o = pedtally(scratch.path, args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, std::string("pedtally: ") + c.message + " (see pedtally --help)\n");
    EXPECT_EQ(o.err, o.out);
  }
  for (const char* option : {"--maf=0.1", "--markers=all", "--keep-nonautosomal", "--genetic-map=m.map"}) {
    SCOPED_TRACE(option);
    const Outcome o = pedtally(scratch.path, {option, "--all-pairs"});
    EXPECT_EQ(o.status, 1);
    const std::string name = std::string(option).substr(0, std::string(option).find('='));
    EXPECT_EQ(o.out, "pedtally: " + name +
                         " is an option of the conversion of PLINK files, used only with --bfile (see pedtally --help)\n");
  }
  for (const char* name : {"pedtally_out.csv", "pedtally_ids.csv", "prep_report.txt"}) {
    EXPECT_EQ(readFile(scratch / name), std::string("earlier ") + name);
  }
  EXPECT_FALSE(pedtally_test::fileExists(scratch / "run"));
}

// The outputs may land on none of the files the options name.
TEST(Bfile, ResultOnAFileAnOptionNamesIsRefused) {
  ScratchDir scratch("bfile-option-inputs");
  writeFileset(scratch / "set", 3, 4, 20, 1);
  writeFile(scratch / "g.map", "1 g1 0 1000\n1 g2 5 1001000\n");
  const Outcome o = pedtally(scratch.path, {"--bfile", "set", "--genetic-map", "1=g.map", "-o", "g.map"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "pedtally: will not write g.map: it is also g.map, an input of the run\n");
  EXPECT_EQ(readFile(scratch / "g.map"), "1 g1 0 1000\n1 g2 5 1001000\n");
}

// The result written with -o elsewhere: the key and the report go beside
// it, and the conversion names that directory.
TEST(Bfile, KeyAndReportGoBesideTheResult) {
  ScratchDir scratch("bfile-out");
  writeFileset(scratch / "set", 3, 4, 20, 1);
  std::filesystem::create_directory(scratch / "elsewhere");
  const Outcome o = pedtally(scratch.path, {"--bfile", "set", "-o", "elsewhere/r.csv"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find(outputLine("elsewhere", true)), std::string::npos) << o.out;
  EXPECT_TRUE(pedtally_test::fileExists(scratch / "elsewhere/r.csv"));
  EXPECT_TRUE(pedtally_test::fileExists(scratch / "elsewhere/pedtally_ids.csv"));
  EXPECT_TRUE(pedtally_test::fileExists(scratch / "elsewhere/prep_report.txt"));
  const Outcome here = pedtally(scratch.path, {"--bfile", "set"});
  ASSERT_EQ(here.status, 0) << here.out << here.err;
  EXPECT_NE(here.out.find(outputLine(".", true)), std::string::npos) << here.out;
  EXPECT_TRUE(pedtally_test::fileExists(scratch / "pedtally_ids.csv"));
}

// The result on an input or on the key or the report beside it is refused
// before the conversion, every file keeping its bytes.
TEST(Bfile, ResultOnAnInputOrACompanionIsRefused) {
  ScratchDir scratch("bfile-clash");
  writeFileset(scratch / "set", 3, 4, 20, 1);
  writeFile(scratch / "pedtally_ids.csv", "earlier key\n");
  writeFile(scratch / "prep_report.txt", "earlier report\n");
  const std::string bed = readFile(scratch / "set.bed");
  struct Case {
    const char* out;
    const char* message;
  };
  const Case cases[] = {
      {"set.bed", "will not write set.bed: it is also set.bed, an input of the run"},
      {"pedtally_ids.csv", "will not write ./pedtally_ids.csv: it is also pedtally_ids.csv, another output of the run"},
      {"./prep_report.txt", "will not write ./prep_report.txt: it is also ./prep_report.txt, another output of the run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const Outcome o = pedtally(scratch.path, {"--bfile", "set", "-o", c.out});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, std::string("pedtally: ") + c.message + "\n");
    EXPECT_EQ(readFile(scratch / "set.bed"), bed);
    EXPECT_EQ(readFile(scratch / "pedtally_ids.csv"), "earlier key\n");
    EXPECT_EQ(readFile(scratch / "prep_report.txt"), "earlier report\n");
  }
}

// The key is not written through a link another user planted beside the
// result in a directory anyone may write to (here the caller, root, owns
// the directory and the link is a third user's), and a key that cannot be
// written says why.
TEST(Bfile, KeyThroughAPlantedLinkOrUnwritableSaysWhy) {
  ScratchDir scratch("bfile-key");
  writeFileset(scratch / "set", 3, 4, 20, 1);
  std::filesystem::create_directories(scratch / "blocked/pedtally_ids.csv");
  const Outcome blocked = pedtally(scratch.path, {"--bfile", "set", "-o", "blocked/r.csv"});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.out.find("Cannot write to blocked/pedtally_ids.csv\n"), std::string::npos) << blocked.out;
  EXPECT_NE(blocked.err.find("pedtally: cannot write blocked/pedtally_ids.csv: Is a directory"), std::string::npos)
      << blocked.err;

  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to plant a link as another user";
  std::filesystem::create_directory(scratch / "shared");
  ::chmod((scratch / "shared").c_str(), 01777);
  writeFile(scratch / "secret.txt", "secret\n");
  std::filesystem::create_symlink(scratch / "secret.txt", scratch / "shared/pedtally_ids.csv");
  ASSERT_EQ(::lchown((scratch / "shared/pedtally_ids.csv").c_str(), 65533, 65533), 0);
  const Outcome o = pedtally(scratch.path, {"--bfile", "set", "-o", "shared/r.csv"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("Cannot write to shared/pedtally_ids.csv\n"), std::string::npos) << o.out;
  EXPECT_NE(o.err.find("not followed: shared/pedtally_ids.csv is a symbolic link of another user"), std::string::npos)
      << o.err;
  EXPECT_EQ(readFile(scratch / "secret.txt"), "secret\n");
}

// Broken filesets: pedtally says what pedtally-prep says, exits 1, and
// leaves the earlier result, key and report as they were.
TEST(Bfile, BadInputGetsPrepsMessageAndKeepsTheEarlierFiles) {
  const std::string bim = "1 m1 0 10 A C\n1 m2 0 20 A G\n";
  const std::string fam = "1 1 0 0 1 -9\n1 2 0 0 2 -9\n1 3 1 2 1 -9\n";
  const std::string bed("\x6c\x1b\x01\x38\x2c", 5);
  struct Case {
    std::string what, bed, bim, fam;
  };
  const Case cases[] = {
      {"short .bed", bed.substr(0, 4), bim, fam},
      {"long .bed", bed + std::string(1, '\0'), bim, fam},
      {"not a .bed", "\x6c\x1c\x01\x38\x2c", bim, fam},
      {"individual-major", "\x6c\x1b\x00\x38\x2c", bim, fam},
      {"bad .bim position", bed, "1 m1 x 10 A C\n1 m2 0 20 A G\n", fam},
      {"same allele twice", bed, "1 m1 0 10 A C\n1 m2 0 20 G G\n", fam},
      {"allele 0 used", bed, "1 m1 0 10 A 0\n1 m2 0 20 A G\n", fam},
      {"short .fam line", bed, bim, "1 1 0 0 1 -9\n1 2 0 0\n1 3 1 2 1 -9\n"},
      {"empty .fam", std::string("\x6c\x1b\x01", 3), bim, ""},
      {"no .bim", bed, "", fam},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch("bfile-bad");
    writeFile(scratch / "a.bed", c.bed);
    if (c.what != "no .bim") writeFile(scratch / "a.bim", c.bim);
    writeFile(scratch / "a.fam", c.fam);
    const Outcome prepped = prep_test::prep(scratch.path, {"--bfile", "a", "--out", "run"});
    ASSERT_EQ(prepped.status, 1);
    const std::string prefix = "pedtally-prep: ";
    ASSERT_EQ(prepped.err.substr(0, prefix.size()), prefix) << prepped.err;

    for (const char* name : {"pedtally_out.csv", "pedtally_ids.csv", "prep_report.txt"}) {
      writeFile(scratch / name, std::string("earlier ") + name);
    }
    const Outcome o = pedtally(scratch.path, {"--bfile", "a", "--all-pairs"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "pedtally: " + prepped.err.substr(prefix.size()));
    EXPECT_EQ(o.err, o.out);
    for (const char* name : {"pedtally_out.csv", "pedtally_ids.csv", "prep_report.txt"}) {
      EXPECT_EQ(readFile(scratch / name), std::string("earlier ") + name);
    }
  }
}

// With few file descriptors left, a run either completes or its message
// names that reason (at the fewest the system cannot start the program).
TEST(Bfile, TooFewFileDescriptorsIsSaidAsSuch) {
#ifdef PEDTALLY_SANITIZED
  GTEST_SKIP() << "the sanitizers' own runtime fails without file descriptors (false vptr reports)";
#endif
  ScratchDir scratch("bfile-fds");
  writeFileset(scratch / "set", 3, 4, 20, 1);
  int refused = 0;
  for (int n = 3; n <= 12; ++n) {
    SCOPED_TRACE("ulimit -n " + std::to_string(n));
    const Outcome o = prep_test::run("/bin/sh", scratch.path,
                                     {"-c", "ulimit -n " + std::to_string(n) + "; exec \"$0\" \"$@\"",
                                      PEDTALLY_BIN, "--bfile", "set"});
    if (o.status == 127 || o.status == 0) continue;
    ++refused;
    EXPECT_EQ(o.status, 1);
    EXPECT_NE((o.out + o.err).find("Too many open files"), std::string::npos) << o.out << o.err;
  }
  EXPECT_GT(refused, 0);
}

void expectStoreOfTheTextFiles(bool shuffled) {
  ScratchDir scratch("bfile-store");
  writeFileset(scratch / "set", 5, 14, 70, 3, {.shuffled = shuffled, .oddMarkers = true});
  const Outcome prepped = prep_test::prep(scratch.path, {"--bfile", "set", "--out", "run"});
  ASSERT_EQ(prepped.status, 0) << prepped.err;
  ASSERT_NE(prepped.out.find("untyped placeholders added"), std::string::npos) << prepped.out;
  ASSERT_NE(prepped.out.find("1 with no typed genotype"), std::string::npos) << prepped.out;

  pedtally::RunOptions options;
  options.bfile = scratch / "set";
  options.dir = scratch.path;
  pedtally::PlinkBinaryRun direct(options);
  pedtally::MarkerMap map, textMap;
  pedtally::GenotypeStore bulk, text;
  testing::internal::CaptureStdout();
  pedtally::loadParam(direct.mapSource().c_str(), map);
  pedtally::loadCompactGenotypes(direct, map, bulk);
  std::fflush(stdout);
  const std::string bulkLines = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  pedtally::loadParam((scratch / "run/pedtally.map").c_str(), textMap);
  pedtally::loadCompactGenotypes((scratch / "run/pedtally.gen").c_str(), textMap, text);
  std::fflush(stdout);
  EXPECT_EQ(bulkLines, testing::internal::GetCapturedStdout());

  EXPECT_NE(std::count(text.typed.begin(), text.typed.end(), 0), 0) << "placeholders are untyped";
  pedtally_test::expectSameStore(bulk, text);
}

// The store filled from the .bed's codes holds, code for code, what the
// reader of the run directory's text files puts in it, and the loading
// prints the same lines: on placeholders, missing calls, a marker no one is
// typed at and a monomorphic one, X and chromosome 0 markers (the first
// dropped, the second kept unlinked); families together in the .fam (most
// individuals copied eight at a time) and scattered over it (one at a time).
TEST(Bfile, StoreFilledFromTheCodesIsTheStoreOfTheTextFiles) {
  for (const bool shuffled : {false, true}) {
    SCOPED_TRACE(shuffled ? "scattered" : "together");
    expectStoreOfTheTextFiles(shuffled);
  }
}

// pedtally-prep's rules on a .bed's codes (frequencies, missing rates,
// typed individuals, Mendelian errors, LD) give what they give on the same
// genotypes as PLINK text: the same run files and report.
TEST(Bfile, CodesOfTheBedConvertAsTheSameGenotypesInText) {
  ScratchDir scratch("bfile-text");
  writeFileset(scratch / "set", 13, 25, 60, 4, {.shuffled = true, .text = true});
  const std::vector<std::vector<std::string>> optionSets = {
      {},
      {"--maf", "0.2", "--max-missing", "0.1"},
      {"--ld-prune", "0.05", "--freq-from", "all"},
      {"--no-placeholders"},
  };
  auto withoutInputAndOutput = [](const std::string& report) {
    std::string kept;
    std::size_t at = 0;
    while (at < report.size()) {
      const std::size_t end = report.find('\n', at) == std::string::npos ? report.size() : report.find('\n', at) + 1;
      const std::string line = report.substr(at, end - at);
      if (line.rfind("Input: ", 0) != 0 && line.rfind("Output: ", 0) != 0) kept += line;
      at = end;
    }
    return kept;
  };
  for (std::size_t k = 0; k < optionSets.size(); ++k) {
    SCOPED_TRACE(k);
    const std::string bin = "bin" + std::to_string(k), txt = "txt" + std::to_string(k);
    std::vector<std::string> binArgs{"--bfile", "set", "--out", bin}, txtArgs{"--file", "set", "--out", txt};
    binArgs.insert(binArgs.end(), optionSets[k].begin(), optionSets[k].end());
    txtArgs.insert(txtArgs.end(), optionSets[k].begin(), optionSets[k].end());
    const Outcome b = prep_test::prep(scratch.path, binArgs), t = prep_test::prep(scratch.path, txtArgs);
    ASSERT_EQ(b.status, 0) << b.err;
    ASSERT_EQ(t.status, 0) << t.err;
    for (const char* f : {"pedtally.map", "pedtally.gen", "pedtally_ids.csv"}) {
      EXPECT_EQ(readFile(scratch / (bin + "/" + f)), readFile(scratch / (txt + "/" + f))) << f;
    }
    const std::string report = readFile(scratch / (bin + "/prep_report.txt"));
    EXPECT_EQ(withoutInputAndOutput(report), withoutInputAndOutput(readFile(scratch / (txt + "/prep_report.txt"))));
    if (k == 0) {
      EXPECT_EQ(report.find("Mendelian errors (markers where a genotype cannot come from the typed parents): none"),
                std::string::npos)
          << report;
    }
  }
}

// pedsim --plink-binary writes the genotypes of its pedtally.gen: converted
// by pedtally-prep, the .bed gives that file back line for line (but for
// the order of a heterozygote's alleles).
TEST(Bfile, PedsimPlinkBinaryHoldsItsTextGenotypes) {
  ScratchDir scratch("bfile-pedsim");
  const std::vector<std::string> sim = {"--seed", "4", "--families", "12", "--unrelated", "3", "--chromosomes", "2",
                                        "--markers", "40", "--missing", "0.05", "--geno-error", "0.02",
                                        "--untyped", "0.1", "--errors"};
  std::vector<std::string> textArgs = sim, binArgs = sim;
  textArgs.push_back("text");
  binArgs.insert(binArgs.end(), {"--plink-binary", "set", "bin"});
  ASSERT_EQ(prep_test::run(PEDSIM_BIN, scratch.path, textArgs).status, 0);
  const Outcome made = prep_test::run(PEDSIM_BIN, scratch.path, binArgs);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_FALSE(pedtally_test::fileExists(scratch / "bin/pedtally.gen"));
  const Outcome prepped = prep_test::prep(scratch.path, {"--bfile", "set", "--out", "run"});
  ASSERT_EQ(prepped.status, 0) << prepped.err;
  std::string expected = readFile(scratch / "text/pedtally.gen");
  for (std::size_t at; (at = expected.find("\n\n")) != std::string::npos;) expected.erase(at, 1);
  // A .bed keeps no order of the alleles of a heterozygote (a genotyping
  // error can make it 2 1 in the text).
  for (std::size_t at; (at = expected.find("  2 1")) != std::string::npos;) expected.replace(at, 5, "  1 2");
  EXPECT_EQ(readFile(scratch / "run/pedtally.gen"), expected);
  const Outcome refused = prep_test::run(PEDSIM_BIN, scratch.path, {"--alleles", "3", "--plink-binary", "x", "bad"});
  EXPECT_EQ(refused.status, 1);
}

// The path of a peer the build found, or empty when it is not installed.
std::string peer(const char* path) {
  return *path && access(path, X_OK) == 0 ? std::string(path) : std::string();
}

// The rows of a --bfile run name the study's people from the run's own
// key when --ids names the key the run writes beside its result (an
// earlier run's file there is not read), from another key when --ids names
// one, as pedtally-prep then pedtally --ids would; on the fileset as
// written here and as plink1.9 and plink2 rewrite it.
TEST(Bfile, IdsFromTheRunsOwnKeyOrAnother) {
  ScratchDir scratch("bfile-ids");
  writeFileset(scratch / "set", 5, 6, 20, 2);
  std::vector<std::string> prefixes{"set"};
  const std::string plink19 = prep_test::plink(), plink2 = peer(PLINK2_BIN);
  if (!plink19.empty()) {
    ASSERT_EQ(prep_test::run(plink19, scratch.path, {"--bfile", "set", "--make-bed", "--allow-no-sex", "--out", "p19"}).status, 0);
    prefixes.push_back("p19");
  }
  if (!plink2.empty()) {
    ASSERT_EQ(prep_test::run(plink2, scratch.path, {"--bfile", "set", "--make-bed", "--out", "p2"}).status, 0);
    prefixes.push_back("p2");
  }
  if (prefixes.size() < 3) std::printf("plink1.9 or plink2 is not installed: the fileset as written here only\n");
  for (const std::string& prefix : prefixes) {
    SCOPED_TRACE(prefix);
    const std::string two = "two-" + prefix, one = "one-" + prefix;
    ASSERT_EQ(prep_test::prep(scratch.path, {"--bfile", prefix, "--out", two}).status, 0);
    // Another key: the same people under other names.
    std::string other = readFile(scratch / (two + "/pedtally_ids.csv"));
    for (std::size_t at = 0; (at = other.find(",F", at)) != std::string::npos; at += 2) other.replace(at, 2, ",G");
    writeFile(scratch / (two + "/other.csv"), other);
    const Outcome own = pedtally(scratch.path, {"--dir", two, "--ids", two + "/pedtally_ids.csv", "-o", two + "/own.csv"});
    const Outcome another = pedtally(scratch.path, {"--dir", two, "--ids", two + "/other.csv", "-o", two + "/other_out.csv"});
    ASSERT_EQ(own.status, 0) << own.out;
    ASSERT_EQ(another.status, 0) << another.out;
    const std::string ownRows = readFile(scratch / (two + "/own.csv"));
    ASSERT_NE(ownRows.find("\nF1,dad,F1,mum,"), std::string::npos) << ownRows;

    std::filesystem::create_directory(scratch / one);
    writeFile(scratch / (one + "/pedtally_ids.csv"), "an earlier run's key, not read\n");
    for (const std::string& named : {one + "/pedtally_ids.csv", "./" + one + "/../" + one + "/pedtally_ids.csv"}) {
      const Outcome o = pedtally(scratch.path, {"--bfile", prefix, "-o", one + "/r.csv", "--ids", named});
      ASSERT_EQ(o.status, 0) << named << "\n" << o.out << o.err;
      EXPECT_EQ(readFile(scratch / (one + "/r.csv")), ownRows) << named;
    }
    const Outcome o = pedtally(scratch.path, {"--bfile", prefix, "-o", one + "/r.csv", "--ids", two + "/other.csv"});
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(readFile(scratch / (one + "/r.csv")), readFile(scratch / (two + "/other_out.csv")));
  }
}

// A key that --ids names and that is not the run's own is an input: one
// that cannot be read, or that leaves someone out, stops the run with its
// message before anything is written.
TEST(Bfile, AnotherKeyThatFailsKeepsTheEarlierFiles) {
  ScratchDir scratch("bfile-badkey");
  writeFileset(scratch / "set", 5, 4, 20, 1);
  writeFile(scratch / "short.csv", "family,individual,source_family,source_individual\n1,1,F1,dad\n");
  writeFile(scratch / "r.csv", "earlier result\n");
  writeFile(scratch / "pedtally_ids.csv", "earlier key\n");
  const struct {
    const char* key;
    const char* message;
  } cases[] = {
      {"missing.csv", "Cannot open the key missing.csv: No such file or directory\n"},
      {"short.csv", "Error in short.csv: no entry for family 1, individual "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const Outcome o = pedtally(scratch.path, {"--bfile", "set", "-o", "r.csv", "--ids", c.key});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find(c.message), std::string::npos) << o.out;
    EXPECT_EQ(readFile(scratch / "r.csv"), "earlier result\n");
    EXPECT_EQ(readFile(scratch / "pedtally_ids.csv"), "earlier key\n");
  }
}

// Rows that name people wherever the run knows a key take a --bfile run's
// own with no --ids; the classic rows keep the integers.
TEST(Bfile, RowsTakeTheOwnKeyWhereTheyNamePeopleWhenKnown) {
  ScratchDir scratch("bfile-known");
  writeFileset(scratch / "set", 5, 4, 20, 1);
  for (const char* dir : {"ids", "ints", "known"}) std::filesystem::create_directory(scratch / dir);
  ASSERT_EQ(pedtally(scratch.path, {"--bfile", "set", "-o", "ids/r.csv", "--ids", "ids/pedtally_ids.csv"}).status, 0);
  ASSERT_EQ(pedtally(scratch.path, {"--bfile", "set", "-o", "ints/r.csv"}).status, 0);
  pedtally::RunOptions options;
  options.bfile = scratch / "set";
  options.outPath = scratch / "known/r.csv";
  options.idsWhenKnown = true;
  pedtally::Engine engine;
  ASSERT_EQ(pedtally::runDriver(options, engine), 0);
  EXPECT_EQ(readFile(scratch / "known/r.csv"), readFile(scratch / "ids/r.csv"));
  EXPECT_NE(readFile(scratch / "ints/r.csv"), readFile(scratch / "ids/r.csv"));
}

}  // namespace
