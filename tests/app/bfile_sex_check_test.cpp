// The sex check of a pedtally --bfile run: sex_check.tsv beside the result,
// the bytes pedtally-prep writes, one member of the result's set; its
// findings in the run's summary; the conversion's options.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "prep/prep_harness.h"
#include "support/run_harness.h"
#include "support/sex_chromosomes.h"

namespace {

using pedtally_test::captureCommand;
using pedtally_test::fileExists;
using pedtally_test::readFile;
using pedtally_test::shellWord;
using prep_test::Outcome;
using prep_test::ScratchDir;

Outcome pedtally(const std::string& dir, const std::vector<std::string>& args) {
  return prep_test::run(PEDTALLY_BIN, dir, args);
}

// The summary's sex_check member, as Python reads it: "checked
// x_scored_as_autosome", then a line per problem "FID:IID problem parent
// role_conflict".
std::string summarySexCheck(const std::string& path) {
  const std::string script =
      "import json,sys\n"
      "s=json.load(open(sys.argv[1]))['sex_check']\n"
      "print(s['checked'], s['x_scored_as_autosome'])\n"
      "for p in s.get('problems', []): print('%s:%s %s %s %s' % (p['fid'], p['iid'], p['problem'],"
      " p['parent'], p['role_conflict']))\n";
  std::string out;
  EXPECT_TRUE(captureCommand("python3 -c " + shellWord(script) + " " + shellWord(path), out)) << path;
  return out;
}

// The simulated fileset with sex chromosomes as s.bed, made by plink1.9
// with `options`.
bool writeBed(const ScratchDir& scratch, const std::string& options) {
  pedtally_test::writeSexChromosomeFileset(scratch / "s");
  std::string ignored;
  return captureCommand("cd " + shellWord(scratch.path) + " && " + shellWord(prep_test::plink()) + " --file s " +
                            options + " --make-bed --out s >/dev/null 2>&1",
                        ignored);
}

TEST(BfileSexCheck, BesideTheResultInItsSetAndOnTheSummary) {
  if (prep_test::plink().empty()) GTEST_SKIP() << "plink1.9 is not installed";
  ScratchDir scratch("bfile-sex");
  ASSERT_TRUE(writeBed(scratch, "--split-x b38"));
  for (const char* d : {"r", "k", "n"}) std::filesystem::create_directory(scratch / d);
  const Outcome prepped = prep_test::prep(scratch.path, {"--bfile", "s", "-o", "dir"});
  ASSERT_EQ(prepped.status, 0) << prepped.err;
  const Outcome o = pedtally(scratch.path, {"--bfile", "s", "-o", "r/res.csv"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(readFile(scratch / "r/sex_check.tsv"), readFile(scratch / "dir/sex_check.tsv"));
  EXPECT_NE(readFile(scratch / "r/pedtally_set.txt").find("\nsex_check "), std::string::npos);

  const std::string summary = summarySexCheck(scratch / "r/res.csv.summary.json");
  EXPECT_EQ(summary.substr(0, summary.find('\n')), "True False");
  for (const char* line : {"fam3:dad recorded sex differs father True", "fam4:mum recorded sex differs mother True",
                           "fam5:dad recorded sex differs father False"}) {
    EXPECT_NE(summary.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n" << summary;
  }

  // X kept for the model: said on the summary. No check: no member, and
  // the summary says why.
  const Outcome kept = pedtally(scratch.path, {"--bfile", "s", "--keep-nonautosomal", "-o", "k/res.csv"});
  ASSERT_EQ(kept.status, 0) << kept.out << kept.err;
  const std::string keptSummary = summarySexCheck(scratch / "k/res.csv.summary.json");
  EXPECT_EQ(keptSummary.substr(0, keptSummary.find('\n')), "True True");
  const Outcome off = pedtally(scratch.path, {"--bfile", "s", "--no-sex-check", "-o", "n/res.csv"});
  ASSERT_EQ(off.status, 0) << off.out << off.err;
  EXPECT_FALSE(fileExists(scratch / "n/sex_check.tsv"));
  EXPECT_EQ(readFile(scratch / "n/pedtally_set.txt").find("sex_check"), std::string::npos);
  EXPECT_EQ(summarySexCheck(scratch / "n/res.csv.summary.json"), "False False\n");
}

// The conversion's options reach the check, and a mistake in one is one
// message before anything is read or written.
TEST(BfileSexCheck, OptionsAsPrepTakesThem) {
  if (prep_test::plink().empty()) GTEST_SKIP() << "plink1.9 is not installed";
  ScratchDir scratch("bfile-sex-options");
  ASSERT_TRUE(writeBed(scratch, ""));
  const std::vector<std::string> given{"--par-build", "hg38", "--sex-check-f", "0.3,0.7"};
  std::vector<std::string> prepArgs{"--bfile", "s", "-o", "dir"}, runArgs{"--bfile", "s", "-o", "r/res.csv"};
  prepArgs.insert(prepArgs.end(), given.begin(), given.end());
  runArgs.insert(runArgs.end(), given.begin(), given.end());
  ASSERT_EQ(prep_test::prep(scratch.path, prepArgs).status, 0);
  for (const char* d : {"r", "bad"}) std::filesystem::create_directory(scratch / d);
  const Outcome o = pedtally(scratch.path, runArgs);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(readFile(scratch / "r/sex_check.tsv"), readFile(scratch / "dir/sex_check.tsv"));
  EXPECT_NE(o.out.find("female below 0.3, male above 0.7"), std::string::npos) << o.out;

  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--par-build", "hg37"}, {"--sex-check-f", "0.8,0.2"}, {"--par", "1,2", "--par-build", "hg19"}}) {
    std::vector<std::string> args{"--bfile", "s", "-o", "bad/res.csv"};
    args.insert(args.end(), bad.begin(), bad.end());
    const Outcome refused = pedtally(scratch.path, args);
    EXPECT_EQ(refused.status, 1) << bad[0];
    EXPECT_NE(refused.out.find(bad[0]), std::string::npos) << refused.out;
    EXPECT_TRUE(std::filesystem::is_empty(scratch / "bad"));
  }
}

}  // namespace
