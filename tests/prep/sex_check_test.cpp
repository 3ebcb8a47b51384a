// The sex check against plink1.9 --check-sex on the same genotypes, from
// every input form: PLINK binary with the pseudo-autosomal regions split
// off by plink --split-x or named by --par-build/--par, PLINK text, and
// VCF/BCF written by plink2 and bcftools with the regions by the header's
// length of X or by option. The heterozygous X calls of males and the Y
// calls against a direct count of the .ped; what the report names; MERLIN
// input without X; the options' mistakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "prep_harness.h"
#include "support/sex_chromosomes.h"

namespace prep_test {
namespace {

using pedtally_test::captureCommand;
using pedtally_test::fileExists;
using pedtally_test::readFile;
using pedtally_test::shellWord;
using pedtally_test::splitWords;
using pedtally_test::tsvRecords;
using pedtally_test::writeFile;

using Rows = std::map<std::string, std::vector<std::string>>;  // "FID IID" -> the line's fields

// plink's .sexcheck, by "FID IID".
Rows plinkSexcheck(const std::string& path) {
  Rows rows;
  std::istringstream in(readFile(path));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    const std::vector<std::string> w = splitWords(line);
    rows[w[0] + " " + w[1]] = w;
  }
  return rows;
}

Rows sexCheckTsv(const std::string& path) {
  Rows rows;
  const auto records = tsvRecords(readFile(path));
  for (std::size_t i = 1; i < records.size(); ++i) rows[records[i][0] + " " + records[i][1]] = records[i];
  return rows;
}

// Every individual's PEDSEX, SNPSEX and STATUS the same, F within 1e-4
// (plink prints four digits), nan where plink's is.
void expectSameAsPlink(const Rows& ours, const Rows& plink, const std::string& label) {
  ASSERT_EQ(ours.size(), plink.size()) << label;
  for (const auto& [who, p] : plink) {
    auto it = ours.find(who);
    ASSERT_NE(it, ours.end()) << label << ": " << who;
    const std::vector<std::string>& o = it->second;
    EXPECT_EQ(std::vector<std::string>(o.begin() + 2, o.begin() + 5),
              std::vector<std::string>(p.begin() + 2, p.begin() + 5))
        << label << ": " << who;
    if (p[5] == "nan") {
      EXPECT_EQ(o[5], "nan") << label << ": " << who;
    } else {
      EXPECT_NEAR(std::stod(o[5]), std::stod(p[5]), 1e-4) << label << ": " << who;
    }
  }
}

class SexCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir("sexcheck");
    cases_ = pedtally_test::writeSexChromosomeFileset(*dir_ / "s");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (plink().empty()) GTEST_SKIP() << "plink1.9 is not installed";
  }
  // A command of the peers, run in the scratch directory.
  static void shell(const std::string& command) {
    std::string out;
    ASSERT_TRUE(captureCommand("cd " + shellWord(dir_->path) + " && " + command + " >/dev/null 2>&1", out))
        << command;
  }
  static std::string plinkRun(const std::string& args) { return shellWord(plink()) + " --allow-no-sex " + args; }

  static ScratchDir* dir_;
  static std::vector<pedtally_test::SexCase> cases_;
};
ScratchDir* SexCheck::dir_ = nullptr;
std::vector<pedtally_test::SexCase> SexCheck::cases_;

TEST_F(SexCheck, EveryInputFormAgreesWithPlinkCheckSex) {
  const std::string plink2Bin = PLINK2_BIN, bcftools = BCFTOOLS_BIN;
  shell(plinkRun("--file s --make-bed --out s"));
  shell(plinkRun("--bfile s --check-sex --out whole"));
  shell(plinkRun("--bfile s --split-x b38 --make-bed --out split"));
  shell(plinkRun("--bfile split --check-sex --out split"));
  shell(plinkRun("--bfile split --check-sex 0.3 0.7 --out narrow"));
  shell(plinkRun("--bfile s --split-x b37 --make-bed --out split19"));
  shell(plinkRun("--bfile split19 --check-sex --out split19"));
  struct Case {
    const char* label;
    std::vector<std::string> args;
    const char* plinkResult;
    const char* needs;  // a peer that writes the input, or null
  };
  const std::vector<Case> table = {
      {"bed, PAR on XY", {"--bfile", "split"}, "split", nullptr},
      {"bed, PAR by --par-build", {"--bfile", "s", "--par-build", "hg38"}, "split", nullptr},
      {"bed, no PAR: X as plink counts it", {"--bfile", "s"}, "whole", nullptr},
      {"ped, PAR by --par", {"--file", "s", "--par", "2781479,155701383"}, "split", nullptr},
      {"bed, --sex-check-f", {"--bfile", "split", "--sex-check-f", "0.3,0.7"}, "narrow", nullptr},
      {"VCF, PAR by the header's length of chrX", {"--vcf", "v38.vcf", "--fam", "s.fam"}, "split", "plink2"},
      {"VCF, --par-build hg19", {"--vcf", "v.vcf", "--fam", "s.fam", "--par-build", "hg19"}, "split19", "plink2"},
      {"BCF by bcftools, --par-build b38", {"--vcf", "v.bcf", "--fam", "s.fam", "--par-build", "b38"}, "split",
       "bcftools"},
  };
  bool vcf = false;
  if (!plink2Bin.empty()) {
    // plink2 names X chrX with --output-chr chrM, and gives it no length;
    // v38.vcf has the length of hg38's.
    shell(shellWord(plink2Bin) + " --bfile s --export vcf --output-chr chrM --out v");
    std::string text = readFile(*dir_ / "v.vcf");
    const std::size_t at = text.find("##contig=<ID=chrX");
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = text.find('>', at);
    writeFile(*dir_ / "v38.vcf",
              text.substr(0, at) + "##contig=<ID=chrX,length=156040895>" + text.substr(end + 1));
    vcf = true;
    if (!bcftools.empty()) shell(shellWord(bcftools) + " view -Ob -o v.bcf v.vcf");
  }
  for (std::size_t k = 0; k < table.size(); ++k) {
    const Case& c = table[k];
    if (c.needs && (!vcf || (std::string(c.needs) == "bcftools" && bcftools.empty()))) {
      std::printf("skipped (%s is not installed): %s\n", c.needs, c.label);
      continue;
    }
    const std::string out = std::string("out") + static_cast<char>('a' + k);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", out});
    const Outcome o = prep(dir_->path, args);
    ASSERT_EQ(o.status, 0) << c.label << "\n" << o.err;
    expectSameAsPlink(sexCheckTsv(*dir_ / (out + "/sex_check.tsv")),
                      plinkSexcheck(*dir_ / (std::string(c.plinkResult) + ".sexcheck")), c.label);
  }
}

// Where no founder is typed at an X marker, or the set has no founder at
// all, plink takes the marker's two alleles at 0.5 each and still counts
// it: F is then plink's too. From s.ped: the founders untyped at the first
// three X markers outside the regions (hg38), and every founder given a
// father who is not in the file.
TEST_F(SexCheck, MarkersWithoutAFounderCallAreAtOneHalfAsPlinkTakesThem) {
  std::vector<std::size_t> x;  // genotype columns of X markers outside the regions
  {
    std::istringstream map(readFile(*dir_ / "s.map"));
    std::string chrom, name, cm;
    long long bp;
    for (std::size_t k = 0; map >> chrom >> name >> cm >> bp; ++k) {
      if (chrom == "X" && bp > 2781479 && bp < 155701383) x.push_back(k);
    }
  }
  ASSERT_GE(x.size(), 3u);
  std::string untyped, orphans;
  std::istringstream ped(readFile(*dir_ / "s.ped"));
  for (std::string line; std::getline(ped, line);) {
    std::istringstream in(line);
    std::vector<std::string> f;
    for (std::string w; in >> w;) f.push_back(w);
    const bool founder = f[2] == "0" && f[3] == "0";
    std::vector<std::string> g = f;
    if (founder) {
      for (int k = 0; k < 3; ++k) g[6 + 2 * x[k]] = g[7 + 2 * x[k]] = "0";
    }
    std::vector<std::string> o = f;
    if (founder) o[2] = "ghost";
    for (const auto& [fields, text] : {std::pair{&g, &untyped}, std::pair{&o, &orphans}}) {
      for (std::size_t k = 0; k < fields->size(); ++k) *text += (k ? " " : "") + (*fields)[k];
      *text += "\n";
    }
  }
  for (const auto& [name, text] : {std::pair{"untyped", &untyped}, std::pair{"orphans", &orphans}}) {
    SCOPED_TRACE(name);
    const std::string n = name;
    writeFile(*dir_ / (n + ".ped"), *text);
    std::filesystem::copy_file(*dir_ / "s.map", *dir_ / (n + ".map"),
                               std::filesystem::copy_options::overwrite_existing);
    shell(plinkRun("--file " + n + " --split-x b38 --make-bed --out " + n + "_split"));
    shell(plinkRun("--bfile " + n + "_split --check-sex --out " + n));
    const Outcome o = prep(dir_->path, {"--bfile", n + "_split", "-o", n + "_out"});
    ASSERT_EQ(o.status, 0) << o.err;
    expectSameAsPlink(sexCheckTsv(*dir_ / (n + "_out/sex_check.tsv")), plinkSexcheck(*dir_ / (n + ".sexcheck")),
                      n);
  }
}

// The heterozygous X calls of recorded males and the Y calls of each
// individual, counted in the .ped itself; the males' total is also plink's
// count of heterozygous haploid calls on X (its .hh file).
TEST_F(SexCheck, CountsOfXAndYCallsAreThoseOfTheGenotypes) {
  shell(plinkRun("--file s --split-x b38 --make-bed --out counted"));
  const Outcome o = prep(dir_->path, {"--bfile", "counted", "-o", "counts"});
  ASSERT_EQ(o.status, 0) << o.err;
  const Rows ours = sexCheckTsv(*dir_ / "counts/sex_check.tsv");
  ASSERT_FALSE(ours.empty());
  EXPECT_EQ(tsvRecords(readFile(*dir_ / "counts/sex_check.tsv"))[0],
            (std::vector<std::string>{"FID", "IID", "PEDSEX", "SNPSEX", "STATUS", "F", "X_CALLS", "X_HET",
                                      "Y_CALL_RATE"}));

  std::vector<std::vector<std::string>> map;
  std::istringstream mapText(readFile(*dir_ / "s.map"));
  for (std::string line; std::getline(mapText, line);) map.push_back(splitWords(line));
  const auto outsidePar = [](long long bp) { return bp > 2781479 && bp < 155701383; };
  std::istringstream pedText(readFile(*dir_ / "s.ped"));
  std::size_t maleHet = 0;
  for (std::string line; std::getline(pedText, line);) {
    const std::vector<std::string> w = splitWords(line);
    std::size_t xCalls = 0, xHet = 0, yCalls = 0;
    for (std::size_t m = 0; m < map.size(); ++m) {
      const std::string& a = w[6 + 2 * m];
      const std::string& b = w[7 + 2 * m];
      if (a == "0") continue;
      if (map[m][0] == "X" && outsidePar(std::stoll(map[m][3]))) {
        ++xCalls;
        xHet += a != b;
      }
      yCalls += map[m][0] == "Y";
    }
    if (w[4] == "1") maleHet += xHet;
    const std::vector<std::string>& row = ours.at(w[0] + " " + w[1]);
    EXPECT_EQ(row[6], std::to_string(xCalls)) << line.substr(0, 20);
    EXPECT_EQ(row[7], std::to_string(xHet)) << line.substr(0, 20);
    EXPECT_NEAR(std::stod(row[8]) * 20, static_cast<double>(yCalls), 0.01) << line.substr(0, 20);
  }
  EXPECT_GT(maleHet, 0u);
  std::size_t hhOnX = 0;
  std::istringstream hh(readFile(*dir_ / "counted.hh"));
  for (std::string line; std::getline(hh, line);) {
    const std::vector<std::string> w = splitWords(line);  // FID IID mK, K the line of s.map
    const std::vector<std::string>& m = map.at(std::stoul(w.at(2).substr(1)));
    hhOnX += m[0] == "X" && outsidePar(std::stoll(m[3]));
  }
  EXPECT_EQ(hhOnX, maleHet);
  const std::string report = readFile(*dir_ / "counts/prep_report.txt");
  EXPECT_NE(report.find("  - " + std::to_string(maleHet) + " heterozygous X calls of "), std::string::npos)
      << report;
}

// The report says what is wrong with whom, a parent as such.
TEST_F(SexCheck, ReportNamesTheProblemsAndTheParentsRoles) {
  const Outcome o = prep(dir_->path, {"--file", "s", "--par-build", "hg38", "-o", "named"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string report = readFile(*dir_ / "named/prep_report.txt");
  const Rows ours = sexCheckTsv(*dir_ / "named/sex_check.tsv");
  const std::map<std::string, std::vector<std::string>> expected = {
      // what, SNPSEX, STATUS, the words the report has for it
      {"father with a woman's genotypes", {"2", "PROBLEM", "fam3:dad (father of 2, recorded male, female by genotype"}},
      {"mother with a man's genotypes", {"1", "PROBLEM", "fam4:mum (mother of 2, recorded female, male by genotype"}},
      {"father recorded female", {"1", "PROBLEM", "fam5:dad (father of 2, recorded female, male by genotype"}},
      {"recorded as the other sex", {"", "PROBLEM", "recorded sex differs from the genotype sex"}},
      {"XXY", {"", "", ""}},
      {"X0", {"1", "PROBLEM", "(recorded female, male by genotype"}},
      {"no X call", {"0", "PROBLEM", "(recorded female, F nan, 0 X calls)"}},
      {"recorded sex unknown", {"2", "PROBLEM", "recorded sex unknown, known by genotype"}},
      {"8 X calls", {"", "", ""}},
      {"a daughter with Y calls", {"2", "OK", "recorded females: "}},
  };
  for (const pedtally_test::SexCase& c : cases_) {
    const std::vector<std::string>& e = expected.at(c.what);
    const std::vector<std::string>& row = ours.at(c.family + " " + c.id);
    if (!e[0].empty()) {
      EXPECT_EQ(row[3], e[0]) << c.what;
    }
    if (!e[1].empty()) {
      EXPECT_EQ(row[4], e[1]) << c.what;
    }
    EXPECT_NE(report.find(e[2]), std::string::npos) << c.what << "\n" << report;
  }
  const auto find = [&](const char* what) {
    return *std::find_if(cases_.begin(), cases_.end(), [&](const auto& c) { return c.what == what; });
  };
  EXPECT_LE(std::stoi(ours.at(find("8 X calls").family + " " + find("8 X calls").id)[6]), 8);
  // The XXY son: male by F, with more heterozygous calls than any XY male.
  EXPECT_GT(std::stoi(ours.at(find("XXY").family + " " + find("XXY").id)[7]), 50);
  // The two parents whose genotypes contradict their role, as such.
  const std::size_t roles = report.find("of them parents whose genotype sex is not the one their role needs");
  ASSERT_NE(roles, std::string::npos) << report;
  const std::string rolesLine = report.substr(roles, report.find('\n', roles) - roles);
  EXPECT_NE(rolesLine.find("fam3:dad"), std::string::npos) << rolesLine;
  EXPECT_NE(rolesLine.find("fam4:mum"), std::string::npos) << rolesLine;
  EXPECT_EQ(rolesLine.find("fam5:dad"), std::string::npos) << rolesLine;

  // What goes to the model stays autosomal, unless asked; then the report
  // says how X is scored.
  EXPECT_EQ(report.find("scored as an autosome"), std::string::npos);
  const Outcome kept = prep(dir_->path, {"--file", "s", "--keep-nonautosomal", "-o", "kept"});
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_NE(kept.out.find("X: scored as an autosome for the linked model (--keep-nonautosomal)"),
            std::string::npos)
      << kept.out;
}

// No check, and one line that says why, where there is nothing to check
// or it is turned off: no sex_check.tsv then.
TEST(SexCheckAbsent, SaysWhyAndWritesNoFile) {
  ScratchDir dir("sexcheck-none");
  pedtally_test::writeSexChromosomeFileset(dir / "s");
  struct Case {
    std::vector<std::string> args;
    const char* line;
  };
  const std::vector<Case> table = {
      {{"--linkage-ped", dataPath("merlin/l.ped"), "--dat", dataPath("merlin/l.dat"), "--linkage-map",
        dataPath("merlin/l.map")},
       "Sex check: none, as the input has no X markers\n"},
      {{"--file", "s", "--no-sex-check"}, "Sex check: turned off (--no-sex-check)\n"},
      {{"--file", "s", "--par", "50,200000000"}, nullptr},  // a check, for contrast
  };
  for (std::size_t k = 0; k < table.size(); ++k) {
    const std::string out = std::string("o") + static_cast<char>('0' + k);
    std::vector<std::string> args = table[k].args;
    args.insert(args.end(), {"-o", out});
    const Outcome o = prep(dir.path, args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(fileExists(dir / (out + "/sex_check.tsv")), table[k].line == nullptr) << k;
    if (table[k].line) {
      EXPECT_NE(o.out.find(table[k].line), std::string::npos) << o.out;
      EXPECT_EQ(readFile(dir / (out + "/pedtally_set.txt")).find("sex_check"), std::string::npos);
    } else {
      EXPECT_NE(readFile(dir / (out + "/pedtally_set.txt")).find("sex_check "), std::string::npos);
    }
  }
}

TEST(SexCheckAbsent, OptionMistakesAreOneMessage) {
  ScratchDir dir("sexcheck-options");
  pedtally_test::writeSexChromosomeFileset(dir / "s");
  const std::vector<std::vector<std::string>> table = {
      {"--sex-check-f", "0.9,0.1"}, {"--sex-check-f", "0.2"},     {"--sex-check-f", "nan,0.8"},
      {"--par-build", "hg37"},      {"--par", "5,3"},             {"--par", "1.5,9"},
      {"--par-build", "hg19", "--par", "1,2"}, {"--no-sex-check", "--par-build", "hg38"},
  };
  for (const auto& bad : table) {
    std::vector<std::string> args = bad;
    args.insert(args.end(), {"--file", "s", "-o", "out"});
    const Outcome o = prep(dir.path, args);
    EXPECT_EQ(o.status, 1) << bad[0] << " " << bad[1];
    EXPECT_NE(o.err.find(bad[0]), std::string::npos) << o.err;
    EXPECT_FALSE(fileExists(dir / "out"));
  }
}

}  // namespace
}  // namespace prep_test
