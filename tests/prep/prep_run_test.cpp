// Whole runs of pedtally-prep: each input format on a small fixture, PLINK
// text against PLINK binary, the marker options, errors, and the rules for
// the output directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "files/leftover_files.h"
#include "prep_harness.h"

namespace prep_test {
namespace {

using pedtally_test::fileExists;
using pedtally_test::readFile;
using pedtally_test::writeFile;

const char* const kRunFiles[] = {"pedtally.map", "pedtally.gen", "pedtally_ids.csv"};

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RoundTrip, EachFormatWritesTheExpectedRun) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // file arguments relative to the fixture
    bool sexCheck = true;           // X markers: a sex_check.tsv
  };
  const Case cases[] = {
      // Text identifiers (one with a comma and quotes), missing genotypes, an X marker left
      // out, markers out of map order, a chromosome without cM, a monomorphic marker.
      {"plink", {"--file", "fam"}},
      // Multi-allelic sites, an indel, a monomorphic site, missing and haploid calls, a
      // sample not in the pedigree and a pedigree member with no sample; chrX kept.
      {"vcf", {"--vcf", "v.vcf", "--fam", "v.fam", "--keep-nonautosomal"}},
      // --ped is the same pedigree as --fam for a VCF.
      {"vcf", {"--vcf", "v.vcf", "--ped", "v.fam", "--keep-nonautosomal"}},
      // No pedigree: each sample a family; a record failing its filter left out, an indel
      // and a three-allele site (FILTER ".") kept.
      {"cohort_vcf", {"--vcf", "c.vcf"}, false},
      // Microsatellite sizes as "142/146" and as two columns, letters, "x/x" missing,
      // trait columns to skip, a MERLIN frequency file with an allele no one carries.
      {"merlin", {"--linkage-ped", "l.ped", "--dat", "l.dat", "--linkage-map", "l.map",
                  "--freq", "l.freq"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch(c.name);
    std::vector<std::string> args;
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      const bool file = i + 1 < c.args.size() && c.args[i + 1][0] != '-' && c.args[i][0] == '-';
      args.push_back(c.args[i]);
      if (file) args.push_back(dataPath(std::string(c.name) + "/" + c.args[++i]));
    }
    args.insert(args.end(), {"--out", "run"});
    const Outcome o = prep(scratch.path, args);
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* f : kRunFiles) {
      EXPECT_EQ(readFile(scratch / ("run/" + std::string(f))),
                readFile(dataPath(std::string(c.name) + "/expected/" + f)))
          << f;
    }
    EXPECT_EQ(readFile(scratch / "run/prep_report.txt"), o.out);
    std::vector<std::string> written{"pedtally.gen", "pedtally.map", "pedtally_ids.csv", "pedtally_set.txt",
                                     "prep_report.txt"};
    if (c.sexCheck) written.push_back("sex_check.tsv");
    EXPECT_EQ(filesIn(scratch / "run"), written);
  }
}

TEST(RoundTrip, PlinkTextAndBinaryGiveTheSameRun) {
  const std::string plinkBin = plink();
  if (plinkBin.empty()) GTEST_SKIP() << "plink1.9 is not installed";
  ScratchDir scratch("bed");
  const Outcome made = run(plinkBin, scratch.path,
                           {"--file", dataPath("plink/fam"), "--make-bed", "--allow-no-sex",
                            "--out", "fam"});
  ASSERT_EQ(made.status, 0) << made.out;
  ASSERT_EQ(prep(scratch.path, {"--bfile", "fam", "--out", "binary"}).status, 0);
  ASSERT_EQ(prep(scratch.path, {"--ped", dataPath("plink/fam.ped"), "--map", dataPath("plink/fam.map"),
                                "--out", "text"}).status, 0);
  for (const char* f : kRunFiles) {
    EXPECT_EQ(readFile(scratch / ("binary/" + std::string(f))), readFile(scratch / ("text/" + std::string(f))))
        << f;
  }
}

// genetic_map: chromosome 1 at 500, 1500, 2500, 4500 bp on a PLINK-style map of (1000 bp,
// 1 cM), (2000, 3), (4000, 4), given out of order: 0 (extrapolated at 2 cM/kb), 2, 3.25,
// 4.25 (at 0.5 cM/kb); the .map's own cM 9.9 give way. Chromosome 2 at 200 and 400 kb on
// a three-column map of (100 kb, 0.5 cM), (300 kb, 0.9): 0.7 and 1.1. Chromosome 3 is
// not on a map: 1 cM/Mb.
TEST(MarkerOptions, GeneticMapInterpolatesAndExtrapolates) {
  ScratchDir scratch("genetic_map");
  const Outcome o = prep(scratch.path, {"--file", dataPath("genetic_map/g"), "--genetic-map",
                                        dataPath("genetic_map/plink.gmap"), "--genetic-map",
                                        "2=" + dataPath("genetic_map/chr2.txt"), "--out", "run"});
  ASSERT_EQ(o.status, 0) << o.err;
  for (const char* f : kRunFiles) {
    EXPECT_EQ(readFile(scratch / ("run/" + std::string(f))),
              readFile(dataPath("genetic_map/expected/" + std::string(f))))
        << f;
  }
  EXPECT_NE(o.out.find("6 markers placed by the genetic map, by linear interpolation in base pairs; 3 of"
                       " them outside the map"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("distances from: 1: genetic map, 2: genetic map, 3: base pairs at 1 cM/Mb"),
            std::string::npos);
}

// A few dozen SNPs in a small region, kept all, get both warnings, and parent/offspring is
// expected not to stand apart from unrelated; 150 SNPs 1 cM apart get neither.
TEST(Report, SaysWhenTheMarkersCannotTellRelationshipsApart) {
  const char* const genotypes[] = {"A C", "A A", "C C"};
  struct Case {
    int markers;
    double cmApart;
    bool warned;
  };
  for (const Case c : {Case{30, 0.01, true}, Case{150, 1, false}}) {
    SCOPED_TRACE(c.markers);
    ScratchDir scratch("information");
    std::string map, ped;
    for (int k = 0; k < c.markers; ++k) {
      map += "1 m" + std::to_string(k) + " " + std::to_string(c.cmApart * k) + " " + std::to_string(1000 * (k + 1)) + "\n";
    }
    for (int i = 0; i < 3; ++i) {
      ped += "F i" + std::to_string(i) + " 0 0 1 1";
      for (int k = 0; k < c.markers; ++k) ped += std::string("  ") + genotypes[(i + k) % 3];
      ped += "\n";
    }
    writeFile(scratch / "p.map", map);
    writeFile(scratch / "p.ped", ped);
    const Outcome o = prep(scratch.path, {"--file", "p", "--out", "run", "--markers", "all"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.find("warning: fewer than 100 polymorphic markers") != std::string::npos, c.warned) << o.out;
    EXPECT_EQ(o.out.find("warning: many neighbouring markers are closer than 0.1 cM") != std::string::npos,
              c.warned);
    const std::size_t po = o.out.find("  - parent/offspring: ");
    ASSERT_NE(po, std::string::npos) << o.out;
    const std::string line = o.out.substr(po, o.out.find('\n', po) - po);
    EXPECT_EQ(line.find("NOT told apart") != std::string::npos, c.warned) << line;
  }
}

// ld_prune: m1 and m2 are the same SNP (r2 1, as common: the later goes); m3 and m4
// have r2 0.83 and m3 is the rarer (5/12 against 6/12), so it goes though it comes
// first; m5 has r2 at most 0.44 with the others. Window 3, step 1.
TEST(MarkerOptions, LdPruneDropsTheRarerOfEachCorrelatedPair) {
  ScratchDir scratch("ld_prune");
  const Outcome o = prep(scratch.path, {"--file", dataPath("ld_prune/ld"), "--ld-prune", "0.5", "--ld-window",
                                        "3", "--ld-step", "1", "--out", "run"});
  ASSERT_EQ(o.status, 0) << o.err;
  for (const char* f : kRunFiles) {
    EXPECT_EQ(readFile(scratch / ("run/" + std::string(f))), readFile(dataPath("ld_prune/expected/" + std::string(f))))
        << f;
  }
  EXPECT_NE(o.out.find("Dropped by --ld-prune, with the marker kept that they are in LD with:\n"
                       "  - m2 (r2 1 with m1)\n  - m3 (r2 0.8275862069 with m4)\n"),
            std::string::npos)
      << o.out;
  // A window holds a pair at least; the window and step need --ld-prune.
  EXPECT_EQ(prep(scratch.path, {"--file", dataPath("ld_prune/ld"), "--ld-prune", "0.5", "--ld-window", "1",
                                "--out", "r2"}).status, 1);
  EXPECT_EQ(prep(scratch.path, {"--file", dataPath("ld_prune/ld"), "--ld-window", "3", "--out", "r3"}).status, 1);
}

TEST(VcfSites, FilterAndSnpOptionsChooseTheRecords) {
  // cohort_vcf: m1 SNP PASS, m2 SNP failing q10, m3 indel PASS, m4 three-allele SNP ".".
  struct Case {
    std::vector<std::string> options;
    const char* markers;
    std::vector<const char*> notes;
  };
  const Case cases[] = {
      {{}, "Markers: 3 read", {"1 records that failed a filter"}},
      {{"--keep-filtered"}, "Markers: 4 read", {}},
      {{"--snps-only"}, "Markers: 2 read", {"1 records that failed", "1 records with an allele that is not a single base"}},
      {{"--snps-only", "--keep-filtered"}, "Markers: 3 read", {"1 records with an allele that is not"}},
  };
  ScratchDir scratch("vcf_sites");
  for (const Case& c : cases) {
    std::vector<std::string> args{"--vcf", dataPath("cohort_vcf/c.vcf"), "--out", "run", "--force"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome o = prep(scratch.path, args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(c.markers), std::string::npos) << o.out;
    for (const char* note : c.notes) EXPECT_NE(o.out.find(note), std::string::npos) << note << "\n" << o.out;
    if (c.notes.empty()) {
      EXPECT_EQ(o.out.find("left out"), std::string::npos) << o.out;
    }
  }
  // --ped is a pedigree only beside --vcf; without it, it needs its --map.
  EXPECT_EQ(prep(scratch.path, {"--vcf", dataPath("cohort_vcf/c.vcf"), "--ped", dataPath("vcf/v.fam"),
                                "--map", "x.map", "--out", "r"}).status, 1);
  EXPECT_EQ(prep(scratch.path, {"--ped", dataPath("vcf/v.fam"), "--out", "r"}).status, 1);
}

TEST(MarkerOptions, ChangeTheMapAsStated) {
  // The plink fixture: chromosome 1 has rs1, rs5, rs2 at 1, 2, 3.5 cM; chromosome 2 has
  // rs3, rs4 at 1 and 3.5 Mb, no cM; rsX is on X. rs4 is monomorphic and missing in one
  // of the five; minor allele frequencies in founders: rs1 1/6, rs5 1/6, rs2 1/2, rs3 1/6.
  struct Case {
    std::vector<std::string> options;
    std::string map;
  };
  const Case cases[] = {
      {{"--chr", "2"}, "1\n2\n2.5\n2  0.1666666667 0.8333333333\n1  1\n"},
      {{"--chr", "2", "--cm-per-mb", "2"}, "1\n2\n5\n2  0.1666666667 0.8333333333\n1  1\n"},
      {{"--maf", "0.2"}, "1\n1\n2  0.5 0.5\n"},
      {{"--chr", "1", "--thin-cm", "1.2"}, "1\n2\n2.5\n2  0.8333333333 0.1666666667\n2  0.5 0.5\n"},
      {{"--chr", "2", "--max-missing", "0.1"}, "1\n1\n2  0.1666666667 0.8333333333\n"},
      {{"--chr", "2", "--freq-from", "all"}, "1\n2\n2.5\n2  0.3 0.7\n1  1\n"},
      {{"--chr", "X"}, "1\n1\n2  0.5 0.5\n"},
      {{"--chr", "2,X", "--freq-floor", "0.2"},
       "2\n2\n2.5\n2  0.1935483871 0.8064516129\n1  1\n1\n2  0.5 0.5\n"},  // 0.2 and 5/6, rescaled
  };
  ScratchDir scratch("options");
  int n = 0;
  for (const Case& c : cases) {
    std::vector<std::string> args{"--file", dataPath("plink/fam"), "--out", "run" + std::to_string(++n)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    if (std::find(args.begin(), args.end(), "--freq-from") == args.end()) {
      args.insert(args.end(), {"--freq-from", "founders"});  // the frequencies stated above
    }
    const Outcome o = prep(scratch.path, args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(readFile(scratch / (args[3] + "/pedtally.map")), c.map) << c.options[0] << " " << c.options[1];
  }
}

// Frequencies come from the founders when at least 20 of them are typed,
// else from every typed individual (unless --freq-from founders is given).
TEST(MarkerOptions, FrequenciesFromAllTypedWhenFewFoundersAreTyped) {
  ScratchDir scratch("few_founders");
  writeFile(scratch / "q.map", "1 m1 0 100\n");
  std::string ped;
  for (int i = 1; i <= 20; ++i) ped += "F " + std::to_string(i) + " 0 0 1 1  " + (i == 1 ? "C C" : "A A") + "\n";
  ped += "F 21 1 2 1 1  C C\nF 22 1 2 1 1  C C\n";
  const std::string founder20 = "F 20 0 0 1 1  A A\n";
  struct Case {
    std::string untype;  // a founder line written untyped, leaving 19 typed
    std::vector<std::string> options;
    std::string line, map;
  };
  const Case cases[] = {
      {"", {}, "Frequencies: from the 20 founders,", "1\n1\n2  0.95 0.05\n"},
      {founder20, {}, "  - from all 21 typed individuals because only 19 founders are typed (fewer than 20);"
                      " --freq-from founders uses the founders anyway\n", "1\n1\n2  0.8571428571 0.1428571429\n"},
      {founder20, {"--freq-from", "founders"}, "Frequencies: from the 20 founders,",
       "1\n1\n2  0.9473684211 0.05263157895\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string input = ped;
    if (!c.untype.empty()) input.replace(input.find(c.untype), c.untype.size(), "F 20 0 0 1 1  0 0\n");
    writeFile(scratch / "q.ped", input);
    std::vector<std::string> args{"--file", "q", "--out", "run" + std::to_string(++n)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome o = prep(scratch.path, args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(c.line), std::string::npos) << c.line << "\nin:\n" << o.out;
    EXPECT_EQ(readFile(scratch / (args[3] + "/pedtally.map")), c.map);
  }
}

// A genetic map whose first marker stands at 0 cM still gives its distances
// from the cM column, not from base pairs.
TEST(MarkerOptions, MapStartingAtZeroCentiMorgans) {
  ScratchDir scratch("zero_cm");
  writeFile(scratch / "p.map", "1 a 0 1000\n1 b 10 2000\n1 c 25 3000\n");
  writeFile(scratch / "p.ped", "F one 0 0 1 1  1 2  1 2  1 2\nF two 0 0 2 1  1 1  2 2  1 2\n");
  const Outcome o = prep(scratch.path, {"--file", "p", "--out", "run"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string map = readFile(scratch / "run/pedtally.map");
  EXPECT_EQ(map.rfind("1\n3\n10 15\n", 0), 0u) << map;
}

// Markers with no place relative to each other (chromosome 0, or a
// chromosome whose markers all stand at one position) are written unlinked,
// one per chromosome, never as a run of 0 cM; a 0 cM distance among placed
// markers is written with a warning.
TEST(MarkerOptions, UnplacedMarkersAreUnlinked) {
  ScratchDir scratch("unplaced");
  writeFile(scratch / "p.map",
            "0 u1 0 0\n1 a 0 1000000\n0 u2 0 0\n1 b 0 3000000\n2 c 0 0\n2 d 0 0\n"
            "3 e 0 5000000\n3 f 0 5000000\n3 g 0 6000000\n");
  std::string ped = "F x 0 0 1 1", second = "F y 0 0 2 1";
  for (int k = 0; k < 9; ++k) {
    ped += "  A C";
    second += k ? "  A A" : "  C C";
  }
  writeFile(scratch / "p.ped", ped + "\n" + second + "\n");
  const Outcome o = prep(scratch.path, {"--file", "p", "--out", "run", "--markers", "all"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string f = "2  0.75 0.25\n";
  EXPECT_EQ(readFile(scratch / "run/pedtally.map"),
            "6\n2\n2\n" + f + f + "1\n" + f + "1\n" + f + "3\n0 1\n" + f + f + f +
                "1\n2  0.25 0.75\n1\n" + f);  // u1, the one with another genotype, then u2
  for (const char* line : {
           "  - 2 markers on chromosome 0 (unplaced) kept as unlinked, each on a chromosome of its own,"
           " written last\n",
           "  - warning: every marker of chromosome 2 (2) stands at the same position",
           "  - warning: 1 distances of 0 cM written, between markers at the same position"}) {
    EXPECT_NE(o.out.find(line), std::string::npos) << line << "\nin:\n" << o.out;
  }
}

TEST(Report, NamesDropsFallbacksAndPedigreeProblems) {
  ScratchDir scratch("report");
  writeFile(scratch / "p.map", "1 a 0 100\n1 b 0 200\n");
  writeFile(scratch / "p.ped",
            "F dad 0 0 2 1  1 1  0 0\n"
            "F mum 0 0 2 1  2 2  0 0\n"
            "F kid dad mum 1 1  1 1  1 2\n"
            "F kid2 dad nobody 1 1  1 2  0 0\n");
  const Outcome o = prep(scratch.path, {"--file", "p", "--out", "run", "--markers", "all", "--no-placeholders",
                                        "--freq-from", "founders"});
  ASSERT_EQ(o.status, 0) << o.err;
  for (const char* line : {
           "Individuals: 4 read and written, in 1 families; 2 founders",
           "Markers: 2 read, 2 written on 1 chromosomes",
           "1 markers with no allele among the 2 founders, counted from all typed individuals"
           " instead: b",
           "father dad of F:kid is recorded as female",
           "mother nobody of F:kid2 has no record in family F; written as not recorded",
           "F:kid (1,3): 1"}) {
    EXPECT_NE(o.out.find(line), std::string::npos) << line << "\nin:\n" << o.out;
  }
  EXPECT_NE(readFile(scratch / "run/pedtally.gen").find("\n4 1 0 1  1 2  0 0\n"), std::string::npos);

  // A frequency file that misses one marker and names none of the other's alleles.
  writeFile(scratch / "p.freq", "M a\nA 7 1.0\n");
  const Outcome fromFile = prep(scratch.path, {"--file", "p", "--freq", "p.freq", "--out", "run2", "--markers", "all",
                                               "--no-placeholders"});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  for (const char* line : {
           "1 markers not in p.freq, counted from the founders instead: b",
           "1 markers whose alleles in p.freq name none of the alleles in the data, counted from"
           " the founders instead: a"}) {
    EXPECT_NE(fromFile.out.find(line), std::string::npos) << line << "\nin:\n" << fromFile.out;
  }
  EXPECT_EQ(readFile(scratch / "run2/pedtally.map"), "1\n2\n0.0001\n2  0.5 0.5\n2  0.5 0.5\n");
}

// A chain of 100,000 generations listed children first, its two oldest
// generations each other's father: the walks up the pedigree must not
// recurse per generation, and still find the cycle at the far end.
TEST(Pedigree, DeepChainListedChildrenFirst) {
  ScratchDir scratch("deep");
  const int generations = 100000;
  std::string ped;
  for (int g = 0; g < generations; ++g) {
    const int father = g + 1 < generations ? g + 1 : g - 1;
    ped += "F g" + std::to_string(g) + " g" + std::to_string(father) + " 0 1 1  A C\n";
  }
  writeFile(scratch / "p.ped", ped);
  writeFile(scratch / "p.map", "1 m1 0 100\n");
  const Outcome o = prep(scratch.path, {"--file", "p", "--out", "run"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("Pedigree problems: 2\n"), std::string::npos) << o.out.substr(0, 2000);
  EXPECT_NE(o.out.find("F:g99999 is their own ancestor"), std::string::npos);
  EXPECT_NE(o.out.find("F:g99998 is their own ancestor"), std::string::npos);
}

// Parents named without a record of their own: each (family, identifier)
// gets one untyped placeholder, so that sibs keep both parents; identifiers
// are per family, so F2's p1 is another person than F1's.
TEST(Pedigree, AbsentParentsGetUntypedPlaceholders) {
  ScratchDir scratch("placeholders");
  writeFile(scratch / "p.map", "1 m1 0 100\n1 m2 0 200\n");
  writeFile(scratch / "p.ped",
            "F1 k1 p1 m1 1 1  A C  G G\n"
            "F1 k2 p1 m1 2 1  A A  G T\n"
            "F2 k1 p1 0 1 1  C C  T T\n");
  const Outcome o = prep(scratch.path, {"--file", "p", "--out", "run", "--markers", "all"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(readFile(scratch / "run/pedtally.gen"),
            "2 0\n"
            "1 4\n1 3 4 1  1 2  1 1\n2 3 4 2  1 1  1 2\n3 0 0 1  0 0  0 0\n4 0 0 2  0 0  0 0\n"
            "2 2\n1 2 0 1  2 2  2 2\n2 0 0 1  0 0  0 0\n");
  EXPECT_EQ(readFile(scratch / "run/pedtally_ids.csv"),
            "family,individual,source_family,source_individual\n"
            "1,1,F1,k1\n1,2,F1,k2\n1,3,F1,p1\n1,4,F1,m1\n2,1,F2,k1\n2,2,F2,p1\n");
  for (const char* line : {
           "Individuals: 3 read, 3 untyped placeholders added for parents with no record of their own,"
           " 6 written, in 2 families; 3 founders\n",
           "  - father p1 of F1:k1, F1:k2 has no record in family F1; an untyped placeholder is added\n",
           "  - mother m1 of F1:k1, F1:k2 has no record in family F1; an untyped placeholder is added\n",
           "  - father p1 of F2:k1 has no record in family F2; an untyped placeholder is added\n",
           "Pedigree problems: none\n"}) {
    EXPECT_NE(o.out.find(line), std::string::npos) << line << "\nin:\n" << o.out;
  }
  const Outcome without = prep(scratch.path, {"--file", "p", "--out", "run2", "--markers", "all", "--no-placeholders"});
  ASSERT_EQ(without.status, 0) << without.err;
  EXPECT_EQ(readFile(scratch / "run2/pedtally.gen"),
            "2 0\n1 2\n1 0 0 1  1 2  1 1\n2 0 0 2  1 1  1 2\n2 1\n1 0 0 1  2 2  2 2\n");
  EXPECT_NE(without.out.find("father p1 of F1:k2 has no record in family F1; written as not recorded"),
            std::string::npos);
}

// Long lists stop on the terminal after the first five; prep_report.txt
// has them all.
// What the input holds and pedtally.gen cannot say: a sex code of 7 read as
// unknown and named; calls with one allele missing written as missing and
// counted, so that an individual with nothing else is untyped (one allele of
// 0 in pedtally.gen makes it typed); terminal escapes in identifiers shown
// escaped on the terminal and in the report, kept as they are in the key.
TEST(Report, OddSexCodesHalfMissingCallsAndEscapesInIdentifiers) {
  ScratchDir scratch("oddities");
  writeFile(scratch / "p.fam", "F dad 0 0 1 -9\nF mum 0 0 7 -9\nF kid\x1b[2J dad mum 2 -9\nF gone\x1b]0;x\x07 0 0 1 -9\n");
  writeFile(scratch / "v.vcf",
            "##fileformat=VCFv4.2\n##contig=<ID=1>\n##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
            "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tdad\tmum\tkid\x1b[2J\tstray\x1b[5m\n"
            "1\t100\tm1\tA\tG\t.\tPASS\t.\tGT\t0/1\t0/.\t./1\t0/1\n"
            "1\t200\tm2\tC\tT\t.\tPASS\t.\tGT\t1/1\t./.\t0|.\t0/0\n");
  const Outcome o = prep(scratch.path, {"--vcf", "v.vcf", "--fam", "p.fam", "--out", "run", "--markers", "all"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string report = readFile(scratch / "run/prep_report.txt");
  EXPECT_EQ(report, o.out);
  for (const char* line : {"  - 1 individuals with a sex code other than 0, 1 or 2, read as unknown: F:mum (\"7\")\n",
                           "  - 3 genotype calls with one allele missing (as 0/. or \"A 0\") written as missing\n",
                           "  - 1 VCF samples not in the pedigree, left out: stray\\x1b[5m\n",
                           "  - 1 pedigree members with no VCF sample, written untyped: F:gone\\x1b]0;x\\x07\n"}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << report;
  }
  EXPECT_EQ(report.find('\x1b'), std::string::npos);
  EXPECT_EQ(readFile(scratch / "run/pedtally.gen"),
            "1 0\n1 4\n1 0 0 1  1 2  2 2\n2 0 0 0  0 0  0 0\n3 1 2 2  0 0  0 0\n4 0 0 1  0 0  0 0\n");
  EXPECT_NE(readFile(scratch / "run/pedtally_ids.csv").find("1,3,F,kid\x1b[2J\n"), std::string::npos);

  // The same rule for a PLINK .ped.
  writeFile(scratch / "a.map", "1 m1 0 10\n1 m2 0 20\n");
  writeFile(scratch / "a.ped", "F a 0 0 1 -9 A 0 C C\nF b 0 0 2 -9 A G C T\n");
  const Outcome text = prep(scratch.path, {"--file", "a", "--out", "text", "--markers", "all"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("  - 1 genotype calls with one allele missing"), std::string::npos) << text.out;
  EXPECT_NE(readFile(scratch / "text/pedtally.gen").find("\n1 0 0 1  0 0  1 1\n"), std::string::npos)
      << readFile(scratch / "text/pedtally.gen");
}

TEST(Report, TerminalShowsTheFirstFewOfEachList) {
  ScratchDir scratch("terminal");
  writeFile(scratch / "p.map", "1 m1 0 100\n");
  std::string ped;
  for (int i = 0; i < 8; ++i) ped += "F k" + std::to_string(i) + " p" + std::to_string(i) + " m" + std::to_string(i) + " 1 1  A C\n";
  writeFile(scratch / "p.ped", ped);
  const Outcome o = prep(scratch.path, {"--file", "p", "--out", "run"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string report = readFile(scratch / "run/prep_report.txt");
  const std::string last = "  - mother m7 of F:k7 has no record in family F; an untyped placeholder is added\n";
  EXPECT_NE(report.find(last), std::string::npos);
  EXPECT_EQ(o.out.find(last), std::string::npos);
  EXPECT_NE(o.out.find("  - father p2 of F:k2 has no record in family F; an untyped placeholder is added\n"
                       "  - ... 11 more in run/prep_report.txt\nFamily identifiers:"),
            std::string::npos)
      << o.out;
}

TEST(Errors, NameTheFileTheLineAndWhatWasExpected) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    std::string message;
  };
  // 65536 alleles at one marker, two new ones on each line.
  std::string manyAlleles;
  for (int k = 1; k <= 32768; ++k) {
    manyAlleles += "1 " + std::to_string(k) + " 0 0 1 " + std::to_string(2 * k - 1) + "/" +
                   std::to_string(2 * k) + "\n";
  }
  const char* const kVcfHeader =
      "##fileformat=VCFv4.2\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t1\n";
  const Case cases[] = {
      {{{"a.map", "1 m1 0 10\n1 m2 0 20\n"}, {"a.ped", "1 1 0 0 1 1 A A C C\n1 2 0 0 2 1 A A C\n"}},
       {"--file", "a"},
       "a.ped:2: expected 10 columns (6 pedigree columns and 2 alleles for each of the 2 markers"},
      {{{"a.map", "1 m1 0 10\n1 m2 zero 20\n"}, {"a.ped", ""}},
       {"--file", "a"}, "a.map:2: expected a position in cM (a finite number) in column 3, found \"zero\""},
      // Numbers that are not finite, and products that overflow, are refused where read.
      {{{"a.map", "1 m1 0 10\n1 m2 inf 20\n"}, {"a.ped", "1 1 0 0 1 1 A A C C\n"}},
       {"--file", "a"}, "a.map:2: expected a position in cM (a finite number) in column 3, found \"inf\""},
      {{{"a.bim", "1 m1 -inf 10 A C\n"}, {"a.fam", "1 1 0 0 1 -9\n"}, {"a.bed", std::string("\x6c\x1b\x01\x00", 4)}},
       {"--bfile", "a"}, "a.bim:1: expected a position in cM (a finite number) in column 3, found \"-inf\""},
      {{{"a.dat", "M m1\n"}, {"a.map", "1 m1 nan\n"}, {"a.ped", "1 1 0 0 1 1/2\n"}},
       {"--linkage-ped", "a.ped", "--dat", "a.dat", "--linkage-map", "a.map"},
       "a.map:1: expected a position in cM (a finite number) in column 3, found \"nan\""},
      {{{"a.dat", "M m1\n"}, {"a.map", "1 m1 1\n"}, {"a.ped", "1 1 0 0 1 1/2\n"}, {"a.freq", "M m1\nF inf 1\n"}},
       {"--linkage-ped", "a.ped", "--dat", "a.dat", "--linkage-map", "a.map", "--freq", "a.freq"},
       "a.freq:2: expected a frequency (a finite number) in column 2, found \"inf\""},
      {{{"a.map", "1 m1 10\n1 m2 2000000\n"}, {"a.ped", "1 1 0 0 1 1 A C C C\n"}},
       {"--file", "a", "--cm-per-mb", "1e308"},
       "a.map:2: marker m2 at 2000000 bp is beyond the range of cM positions at --cm-per-mb 1e+308"},
      {{{"a.map", "1 m1 -1e308 10\n1 m2 1e308 20\n"}, {"a.ped", "1 1 0 0 1 1 A C C C\n"}},
       {"--file", "a"}, "a.map:2: marker m2 is beyond the range of cM distances"},
      // Malformed records of PLINK and MERLIN files.
      {{{"a.bim", "1 m1 0 10 A C\n1 m2 0 20 G G\n"}, {"a.fam", "1 1 0 0 1 -9\n"}, {"a.bed", std::string("\x6c\x1b\x01\x00\x00", 5)}},
       {"--bfile", "a"}, "a.bim:2: expected two different alleles in columns 5 and 6, found \"G\" twice"},
      {{{"a.bim", "1 m1 0 10 A C\n1 m1 0 20 A G\n"}, {"a.fam", "1 1 0 0 1 -9\n"}, {"a.bed", std::string("\x6c\x1b\x01\x00\x00", 5)}},
       {"--bfile", "a"}, "a.bim:2: expected a marker name not used before, found \"m1\", the name of line 1"},
      {{{"a.map", "1 m1 0 10\n1 m2 0 20\n1 m1 0 30\n"}, {"a.ped", "1 1 0 0 1 A A C C A A\n"}},
       {"--file", "a"}, "a.map:3: expected a marker name not used before, found \"m1\", the name of line 1"},
      {{{"a.dat", "M m1\n"}, {"a.map", "1 m1 1\n"}, {"a.ped", "1 1 0 0 1 1/2\n1 2 0 0 1 1/2/3\n"}},
       {"--linkage-ped", "a.ped", "--dat", "a.dat", "--linkage-map", "a.map"},
       "a.ped:2: expected the genotype of marker m1 (two alleles, as in 142/146) in column 6, found \"1/2/3\""},
      // Messages that say what is wrong and where.
      {{{"a.dat", "M m1\n"}, {"a.map", "1 m1 1\n"}, {"a.ped", manyAlleles}},
       {"--linkage-ped", "a.ped", "--dat", "a.dat", "--linkage-map", "a.map"},
       "a.ped:32768: expected at most 65535 alleles at marker m1, found one more, \"65536\""},
      {{{"a.map", "1 m1 0 10\n"}, {"a.ped", "\n"}}, {"--file", "a"},
       "a.ped: no individuals (the file has no pedigree line)"},
      {{{"a.bim", "1 m1 0 10 A C\n"}, {"a.fam", ""}, {"a.bed", std::string("\x6c\x1b\x01", 3)}},
       {"--bfile", "a"}, "a.fam: no individuals"},
      {{{"a.fam", "1 1 0 0 1 -9\n"}, {"a.vcf", std::string(kVcfHeader) + "1\t10\t.\tA\tC\t.\t.\t.\tDP\t3\n"}},
       {"--vcf", "a.vcf", "--fam", "a.fam"},
       "a.vcf: expected genotype calls (GT in the FORMAT column), found none in its 1 records"},
      {{{"a.fam", "1 1 0 0 1 -9\n"},
        {"a.vcf", "##fileformat=VCFv4.2\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n1\t10\t.\tA\tC\t.\t.\t.\n"}},
       {"--vcf", "a.vcf", "--fam", "a.fam"}, "a.vcf: expected samples in the header line #CHROM, found none"},
      {{{"a.dat", "S2147483648 skip\nM m1\n"}, {"a.map", "1 m1 1\n"}, {"a.ped", "1 1 0 0 1 1/2\n"}},
       {"--linkage-ped", "a.ped", "--dat", "a.dat", "--linkage-map", "a.map"},
       "a.dat:1: expected a column count from 1 to 2147483647 after S (as in S2), found \"S2147483648\""},
      {{{"a.dat", "S4294967295 skip\nM m1\n"}, {"a.map", "1 m1 1\n"}, {"a.ped", "1 1 0 0 1 1/2\n"}},
       {"--linkage-ped", "a.ped", "--dat", "a.dat", "--linkage-map", "a.map"},
       "a.dat:1: expected a column count from 1 to 2147483647 after S (as in S2), found \"S4294967295\""},
      {{{"a.dat", "S2147483647 skip\nM m1\n"}, {"a.map", "1 m1 1\n"}, {"a.ped", "1 1 0 0 1 1/2\n"}},
       {"--linkage-ped", "a.ped", "--dat", "a.dat", "--linkage-map", "a.map"},
       "a.ped:1: expected the genotype of marker m1 in column 2147483653, found the end of the line"},
      {{}, {"--file", "a", "--cm-per-mb", "inf"}, "--cm-per-mb: \"inf\" is not a finite number of at least 0"},
      {{}, {"--file", "a", "--freq-floor", "nan"}, "--freq-floor: \"nan\" is not a finite number from 0 to 0.5"},
      {{}, {"--file", "a", "--maf", "nan"}, "--maf: \"nan\" is not a finite number from 0 to 1"},
      {{}, {"--file", "a", "--max-missing", "nan"}, "--max-missing: \"nan\" is not a finite number"},
      {{}, {"--file", "a", "--thin-cm", "nan"}, "--thin-cm: \"nan\" is not a finite number"},
      {{{"a.dat", "M m1\nQ what\n"}, {"a.map", "1 m1 1\n"}, {"a.ped", ""}},
       {"--linkage-ped", "a.ped", "--dat", "a.dat", "--linkage-map", "a.map"},
       "a.dat:2: expected a MERLIN data line"},
      {{{"a.dat", "M m1\n"}, {"a.map", "1 m1 1\n"}, {"a.ped", "1 1 0 0 1 142/144\n1 2 0 0 1 142\n"}},
       {"--linkage-ped", "a.ped", "--dat", "a.dat", "--linkage-map", "a.map"},
       "a.ped:2: expected the second allele of marker m1 in column 7, found the end of the line"},
      {{{"a.fam", "1 1 0 0 1\n"}, {"a.vcf", "##fileformat=VCFv4.2\n"}},
       {"--vcf", "a.vcf", "--fam", "a.fam"}, "a.fam:1: expected 6 columns"},
      {{{"a.bim", "1 m1 0 10 A C\n"}, {"a.fam", "1 1 0 0 1 -9\n"}, {"a.bed", std::string("\x6c\x1b\x01", 3)}},
       {"--bfile", "a"}, "a.bed: expected 4 bytes for 1 markers"},
      {{}, {"--file", "missing"}, "missing.map: cannot open"},
      {{{"a.map", "1 m1 0 10\n"}, {"a.ped", "1 1 0 0 1 1 A C\n"}, {"g.txt", "10 1.0 0.5\n"}},
       {"--file", "a", "--genetic-map", "g.txt"},
       "g.txt:1: expected 4 columns (chromosome, name, cM, base pair); a file of 3 (base pair, rate, cM) is"
       " given as --genetic-map CHR=FILE, found 3 columns"},
      {{{"a.map", "1 m1 0 10\n"}, {"a.ped", "1 1 0 0 1 1 A C\n"}, {"g.map", "1 x 2 100\n1 y 1 200\n"}},
       {"--file", "a", "--genetic-map", "g.map"},
       "g.map:2: expected cM positions that do not fall as the base pairs rise (chromosome 1, 2 cM at"
       " 100 bp), found 1 cM at 200 bp"},
      {{{"a.map", "1 m1 0 10\n"}, {"a.ped", "1 1 0 0 1 1 A C\n"}, {"g.txt", "10 1.0 0.5\n20 1.0 x\n"}},
       {"--file", "a", "--genetic-map", "1=g.txt"}, "g.txt:2: expected a position in cM"},
      {{}, {"--chr", "1-x", "--file", "a"}, ""},
      {{}, {"--file", "a", "--bfile", "b"}, "excludes"},
      {{}, {"--out", "x"}, "an input"},
      {{{"a.map", "X m1 0 10\n"}, {"a.ped", "1 1 0 0 1 1 A A\n"}}, {"--file", "a"},
       "no marker is left to write (see the counts below):\npedtally-prep\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScratchDir scratch("errors");
    for (const auto& [name, content] : c.files) writeFile(scratch / name, content);
    std::vector<std::string> args = c.args;
    if (std::find(args.begin(), args.end(), "--out") == args.end()) args.insert(args.end(), {"--out", "run"});
    const Outcome o = prep(scratch.path, args);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_FALSE(fileExists(scratch / "run")) << "nothing written";
  }
}

// Files that cannot be read as asked: a directory for a .bed; a file without
// newlines for each text input, which ends at the cap on a line's length
// (16 MiB here) long before the memory limit.
TEST(Errors, FilesThatCannotBeRead) {
  ScratchDir scratch("unreadable");
  writeFile(scratch / "a.bim", "1 m1 0 10 A C\n");
  writeFile(scratch / "a.fam", "1 1 0 0 1 -9\n");
  std::filesystem::create_directory(scratch / "a.bed");
  const Outcome dir = prep(scratch.path, {"--bfile", "a", "--out", "run"});
  EXPECT_EQ(dir.status, 1);
  EXPECT_EQ(dir.err, "pedtally-prep: a.bed: cannot open: Is a directory\n");
  std::filesystem::remove(scratch / "a.bed");
  writeFile(scratch / "a.bed", std::string("\x6c\x1b\x01\x00", 4));
  writeFile(scratch / "a.ped", "F a 0 0 1 -9 A A\n");
  writeFile(scratch / "a.map", "1 m1 0 10\n");
  // A VCF record without end: its header, then the zeros through a pipe.
  writeFile(scratch / "head.vcf", "##fileformat=VCFv4.2\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ta\n");
  writeFile(scratch / "a.dat", "M m1\n");
#ifndef PEDTALLY_SANITIZED  // the sanitizers reserve more address space than the limit
  const char* const kLimit = "ulimit -v 400000; ";
#else
  const char* const kLimit = "";
#endif
  struct Case {
    const char* endless;  // the input made /dev/zero
    std::vector<std::string> args;
    const char* line = "1";  // of the line too long
  };
  const Case cases[] = {
      {"a.fam", {"--bfile", "a"}},
      {"a.bim", {"--bfile", "a"}},
      {"a.map", {"--file", "a"}},
      {"a.ped", {"--file", "a"}},
      {"a.fam", {"--vcf", "a.vcf", "--fam", "a.fam"}},
      {"a.vcf", {"--vcf", "a.vcf"}, "3"},
      {"a.dat", {"--linkage-ped", "a.ped", "--dat", "a.dat", "--linkage-map", "a.map"}},
      {"a.ped", {"--linkage-ped", "a.ped", "--dat", "a.dat", "--linkage-map", "a.map"}},
      {"g.map", {"--file", "a", "--genetic-map", "g.map"}},
      {"f.frq", {"--file", "a", "--freq-file", "f.frq"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endless);
    const std::string saved = fileExists(scratch / c.endless) ? readFile(scratch / c.endless) : "";
    std::filesystem::remove(scratch / c.endless);
    std::string command = kLimit + std::string("exec \"$0\"");
    if (std::string(c.endless) == "a.vcf") {
      command = "mkfifo a.vcf && { cat head.vcf /dev/zero >a.vcf 2>/dev/null & } && " + command;
    } else {
      std::filesystem::create_symlink("/dev/zero", scratch / c.endless);
    }
    for (std::size_t i = 0; i < c.args.size(); ++i) command += " " + c.args[i];
    const Outcome o = run("/bin/sh", scratch.path, {"-c", command + " --out run", PREP_BIN});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("pedtally-prep: " + std::string(c.endless) + ":" + c.line + ": expected a line of at most "),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find(" bytes, found a longer one"), std::string::npos) << o.err;
    std::filesystem::remove(scratch / c.endless);
    if (!saved.empty()) writeFile(scratch / c.endless, saved);
  }
  EXPECT_FALSE(fileExists(scratch / "run"));
  // pedtally --bfile converts with the same readers, and says so on standard output.
  std::filesystem::remove(scratch / "a.fam");
  std::filesystem::create_symlink("/dev/zero", scratch / "a.fam");
  const Outcome bfile =
      run("/bin/sh", scratch.path, {"-c", kLimit + std::string("exec \"$0\" --bfile a -o out.csv"), PEDTALLY_BIN});
  EXPECT_EQ(bfile.status, 1);
  EXPECT_EQ(bfile.out, "pedtally: a.fam:1: expected a line of at most 16777216 bytes, found a longer one\n");
  EXPECT_FALSE(fileExists(scratch / "out.csv"));
}

TEST(OutputDirectory, NeverOverwrittenWithoutForceNorLeftHalfWritten) {
  ScratchDir scratch("outdir");
  const std::vector<std::string> args{"--file", dataPath("plink/fam"), "--out", "run"};
  std::filesystem::create_directory(scratch / "run");
  writeFile(scratch / "run/notes.txt", "mine");
  ASSERT_EQ(prep(scratch.path, args).status, 0) << "an existing directory without run files is fine";
  writeFile(scratch / "run/pedtally.gen", "old");

  const Outcome refused = prep(scratch.path, args);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("run/pedtally.gen: already exists (use --force"), std::string::npos) << refused.err;
  EXPECT_EQ(readFile(scratch / "run/pedtally.gen"), "old");

  std::vector<std::string> forced = args;
  forced.push_back("--force");
  ASSERT_EQ(prep(scratch.path, forced).status, 0);
  EXPECT_EQ(readFile(scratch / "run/pedtally.gen"), readFile(dataPath("plink/expected/pedtally.gen")));
  EXPECT_EQ(readFile(scratch / "run/notes.txt"), "mine");
  EXPECT_EQ(filesIn(scratch / "run"), (std::vector<std::string>{"notes.txt", "pedtally.gen", "pedtally.map",
                                                                "pedtally_ids.csv", "pedtally_set.txt",
                                                                "prep_report.txt", "sex_check.tsv"}));

  // A directory that cannot be written to: the run fails and leaves no temporary file.
  if (geteuid() != 0) {
    std::filesystem::permissions(scratch / "run", std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::owner_exec);
    EXPECT_EQ(prep(scratch.path, forced).status, 1);
    std::filesystem::permissions(scratch / "run", std::filesystem::perms::owner_all);
  }
  // A path that is a file is refused.
  writeFile(scratch / "plain", "x");
  EXPECT_EQ(prep(scratch.path, {"--file", dataPath("plink/fam"), "--out", "plain", "--force"}).status, 1);
  EXPECT_EQ(readFile(scratch / "plain"), "x");
}

// A replacement that fails part-way (here the last file's name is taken by a
// directory, so its rename fails after the others) leaves every old file.
TEST(OutputDirectory, ReplacedWhollyOrNotAtAll) {
  ScratchDir scratch("swap");
  std::filesystem::create_directories(scratch / "run/prep_report.txt");
  writeFile(scratch / "run/prep_report.txt/mine", "mine");
  for (const char* f : kRunFiles) writeFile(scratch / ("run/" + std::string(f)), std::string("old ") + f);
  const Outcome o = prep(scratch.path, {"--file", dataPath("plink/fam"), "--out", "run", "--force"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("run/prep_report.txt: cannot rename into place"), std::string::npos) << o.err;
  for (const char* f : kRunFiles) {
    EXPECT_EQ(readFile(scratch / ("run/" + std::string(f))), std::string("old ") + f) << f;
  }
  EXPECT_EQ(filesIn(scratch / "run"), (std::vector<std::string>{"pedtally.gen", "pedtally.map",
                                                                "pedtally_ids.csv", "prep_report.txt"}));
}

// A failed write removes the directories this run made; temporaries that
// killed runs left are cleared by the next run, those of a live one kept.
TEST(OutputDirectory, FailuresAndKilledRunsLeaveNoDebris) {
  ScratchDir scratch("debris");
  // No file may grow past 0 bytes, so the first write fails; what the run
  // prints goes through a pipe, which the limit does not stop.
  const Outcome full = run("/bin/sh", scratch.path,
                           {"-c", "(trap '' XFSZ; ulimit -f 0; \"$0\" --file \"$1\" --out a/b/c 2>&1;"
                                  " echo \"status $?\") | cat",
                            PREP_BIN, dataPath("plink/fam")});
  EXPECT_NE(full.out.find("a/b/c/pedtally.gen: cannot write: File too large\nstatus 1\n"), std::string::npos)
      << full.out;
  EXPECT_FALSE(fileExists(scratch / "a"));

  std::filesystem::create_directory(scratch / "run");
  // This host's runs: a gone one (no process has an id that large) and
  // this live one; a run of another host is left alone.
  const std::string self = pedtally::processTag();
  const std::string host = self.substr(0, self.rfind('-'));
  const std::string live = "pedtally.gen.tmp-" + self + "-Ab12Cd";
  const std::string elsewhere = "pedtally.gen.tmp-" + host + "x-999999999-Ab12Cd";
  for (const std::string& name : {"pedtally.map.tmp-" + host + "-999999999-Ab12Cd",
                                  "pedtally.map.old-" + host + "-999999999", live, elsewhere,
                                  std::string("notes.tmp-Xy12Zw")}) {
    writeFile(scratch / ("run/" + name), "left over");
  }
  ASSERT_EQ(prep(scratch.path, {"--file", dataPath("plink/fam"), "--out", "run"}).status, 0);
  std::vector<std::string> expected{"notes.tmp-Xy12Zw", "pedtally.gen",     live,           elsewhere,
                                    "pedtally.map",     "pedtally_ids.csv", "pedtally_set.txt", "prep_report.txt",
                                    "sex_check.tsv"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesIn(scratch / "run"), expected);
}

TEST(CommandLine, HelpListsEveryOption) {
  ScratchDir scratch("help");
  const Outcome o = prep(scratch.path, {"--help"});
  EXPECT_EQ(o.status, 0);
  for (const char* option : {"--ped", "--map", "--file", "--bfile", "--vcf", "--fam", "--linkage-ped",
                             "--dat", "--linkage-map", "--freq-file", "--freq", "--out", "--force",
                             "--freq-from", "--freq-floor", "--cm-per-mb", "--keep-nonautosomal",
                             "--chr", "--maf", "--max-missing", "--thin-cm", "--no-placeholders",
                             "--keep-filtered", "--snps-only", "--allow-truncated", "--genetic-map", "--ld-prune",
                             "--ld-window", "--ld-step", "--markers"}) {
    EXPECT_NE(o.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace prep_test
