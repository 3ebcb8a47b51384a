// pedtally-prep on files written by the tools users use, made here from
// small seeds: bcftools view, annotate, +fill-tags and norm on a VCF of
// caller-style records (FORMAT GT:AD:DP:GQ:PL, phased, multi-allelic,
// symbolic and "*" alleles, missing and half-missing calls), and plink1.9 and
// plink2 filesets and VCFs of simulated families. Each converts, and to the
// same run as the same data through another reader: a BCF (htslib's binary
// path, not the converter's text lines), a .bed, the PLINK text fileset.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <random>
#include <sstream>

#include "prep_harness.h"

namespace prep_test {
namespace {

using pedtally_test::fileExists;
using pedtally_test::readFile;
using pedtally_test::writeFile;

// The path of a peer the build found, or empty when it is not installed.
std::string peer(const char* path) {
  return *path && access(path, X_OK) == 0 ? std::string(path) : std::string();
}

// Runs a peer that writes an input of the corpus; false (with its output
// as the failure) when it fails.
::testing::AssertionResult make(const std::string& dir, const std::string& program,
                                const std::vector<std::string>& args) {
  const Outcome o = run(program, dir, args);
  if (o.status == 0) return ::testing::AssertionSuccess();
  std::string command = program;
  for (const std::string& a : args) command += " " + a;
  return ::testing::AssertionFailure() << command << " failed (" << o.status << "):\n" << o.out << o.err;
}

// What a run directory says of the genotypes and the markers.
std::string runOf(const std::string& dir) {
  return readFile(dir + "/pedtally.gen") + "--\n" + readFile(dir + "/pedtally.map");
}

// Converts with `args` into `out` of `dir`; the run, or a failure naming it.
std::string converted(const std::string& dir, std::vector<std::string> args, const std::string& out) {
  args.insert(args.end(), {"--out", out});
  const Outcome o = prep(dir, args);
  EXPECT_EQ(o.status, 0) << args[1] << ": " << o.err;
  return o.status == 0 ? runOf(dir + "/" + out) : std::string();
}

TEST(Corpus, BcftoolsOutputsConvertAsTheirBcf) {
  const std::string bcftools = peer(BCFTOOLS_BIN);
  if (bcftools.empty()) GTEST_SKIP() << "bcftools is not installed";
  ScratchDir scratch("corpus_bcftools");
  const std::string seed = dataPath("corpus/calls.vcf"), fam = dataPath("corpus/calls.fam");
  struct Made {
    const char* name;
    std::vector<std::string> args;  // of bcftools, writing `name`
  };
  const Made made[] = {
      {"view.vcf", {"view", seed, "-Ov", "-o", "view.vcf"}},
      {"view.vcf.gz", {"view", seed, "-Oz", "-o", "view.vcf.gz"}},
      {"annotated.vcf", {"annotate", "--set-id", "%CHROM\\_%POS", "-x", "INFO/MQ", seed, "-o", "annotated.vcf"}},
      {"filled.vcf", {"+fill-tags", seed, "-o", "filled.vcf", "--", "-t", "all"}},
  };
  for (const Made& m : made) {
    SCOPED_TRACE(m.name);
    ASSERT_TRUE(make(scratch.path, bcftools, m.args));
    const std::string bcf = std::string(m.name) + ".bcf";
    ASSERT_TRUE(make(scratch.path, bcftools, {"view", m.name, "-Ob", "-o", bcf}));
    const std::string text = converted(scratch.path, {"--vcf", m.name, "--fam", fam, "--keep-filtered"}, "t");
    EXPECT_EQ(text, converted(scratch.path, {"--vcf", bcf, "--fam", fam, "--keep-filtered"}, "b"));
    std::filesystem::remove_all(scratch / "t");
    std::filesystem::remove_all(scratch / "b");
  }

  // Plain gzip, as a VCF is often compressed by hand, reads as the BGZF file.
  ASSERT_TRUE(make(scratch.path, "/bin/sh", {"-c", "gzip -c view.vcf >plain.vcf.gz"}));
  EXPECT_EQ(converted(scratch.path, {"--vcf", "plain.vcf.gz", "--fam", fam}, "g"),
            converted(scratch.path, {"--vcf", "view.vcf.gz", "--fam", fam}, "z"));

  // The calls with one allele missing, as bcftools reads them, are the ones counted.
  const Outcome gts = run(bcftools, scratch.path, {"query", "-f", "[%GT\\n]", "view.vcf"});
  ASSERT_EQ(gts.status, 0) << gts.err;
  std::istringstream lines(gts.out);
  int half = 0;
  for (std::string gt; std::getline(lines, gt);) {
    half += gt.size() == 3 && (gt[0] == '.') != (gt[2] == '.');
  }
  EXPECT_EQ(half, 3);
  const Outcome o = prep(scratch.path, {"--vcf", "view.vcf", "--fam", fam, "--out", "run"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("  - " + std::to_string(half) + " genotype calls with one allele missing"),
            std::string::npos)
      << o.out;
}

// Multi-allelic records split by bcftools norm (named by annotate, as a
// .bim needs names), against the .bed plink2 makes of them, with the same
// pedigree; plink2 reads a half-missing call as missing when told to.
TEST(Corpus, SplitRecordsConvertAsThePlink2BedOfThem) {
  const std::string bcftools = peer(BCFTOOLS_BIN), plink2 = peer(PLINK2_BIN);
  if (bcftools.empty() || plink2.empty()) GTEST_SKIP() << "bcftools or plink2 is not installed";
  ScratchDir scratch("corpus_norm");
  const std::string seed = dataPath("corpus/calls.vcf"), fam = dataPath("corpus/calls.fam");
  ASSERT_TRUE(make(scratch.path, bcftools, {"norm", "-m", "-any", seed, "-o", "split.vcf"}));
  ASSERT_TRUE(make(scratch.path, bcftools,
                   {"annotate", "--set-id", "%CHROM\\_%POS\\_%REF\\_%FIRST_ALT", "split.vcf", "-Oz", "-o",
                    "named.vcf.gz"}));
  ASSERT_TRUE(make(scratch.path, plink2,
                   {"--vcf", "named.vcf.gz", "--vcf-half-call", "m", "--make-bed", "--out", "named"}));
  writeFile(scratch / "named.fam", readFile(fam));  // the same people in the same order
  const std::string fromVcf =
      converted(scratch.path, {"--vcf", "named.vcf.gz", "--fam", fam, "--keep-filtered"}, "v");
  EXPECT_EQ(fromVcf, converted(scratch.path, {"--bfile", "named"}, "p"));
  // The three-allele sites of the seed are two markers each, and "*" and <DEL> are alleles.
  EXPECT_NE(readFile(scratch / "v/prep_report.txt").find("Markers: 11 read"), std::string::npos);
}

// Families of two founders and their children, a third generation through a
// founder spouse in some; SNPs on two chromosomes, inherited, a few calls
// missing. Identifiers are unique across families, as a VCF of individual
// identifiers needs. Deterministic.
void simulateFamilies(const std::string& prefix, int nFamilies, int nSnps) {
  std::mt19937 rng(20261230);
  auto uniform = [&] { return static_cast<double>(rng()) / 4294967296.0; };
  std::ostringstream map;
  std::vector<double> p(static_cast<std::size_t>(nSnps));
  std::vector<std::array<char, 2>> labels(static_cast<std::size_t>(nSnps));
  const char bases[] = "ACGT";
  for (int s = 0; s < nSnps; ++s) {
    map << (s < nSnps / 2 ? 1 : 2) << " snp" << s << " 0 " << (s % (nSnps / 2) + 1) * 20000 << "\n";
    p[static_cast<std::size_t>(s)] = 0.1 + 0.8 * uniform();
    const int a = static_cast<int>(rng() % 4);
    labels[static_cast<std::size_t>(s)] = {bases[a], bases[(a + 1 + static_cast<int>(rng() % 3)) % 4]};
  }
  writeFile(prefix + ".map", map.str());
  using Haplotypes = std::vector<std::array<int, 2>>;
  auto founder = [&] {
    Haplotypes h(static_cast<std::size_t>(nSnps));
    for (std::size_t s = 0; s < h.size(); ++s) h[s] = {uniform() < p[s], uniform() < p[s]};
    return h;
  };
  auto child = [&](const Haplotypes& f, const Haplotypes& m) {
    Haplotypes h(f.size());
    for (std::size_t s = 0; s < h.size(); ++s) h[s] = {f[s][rng() % 2], m[s][rng() % 2]};
    return h;
  };
  std::ostringstream ped;
  auto write = [&](const std::string& fam, const std::string& id, const std::string& father,
                   const std::string& mother, int sex, const Haplotypes& h) {
    ped << fam << " " << id << " " << father << " " << mother << " " << sex << " -9";
    for (std::size_t s = 0; s < h.size(); ++s) {
      if (uniform() < 0.03) {
        ped << "  0 0";
      } else {
        ped << "  " << labels[s][h[s][0]] << " " << labels[s][h[s][1]];
      }
    }
    ped << "\n";
  };
  for (int f = 0; f < nFamilies; ++f) {
    const std::string number = std::to_string(f + 1);
    std::string fam = "fam", id = "f";
    fam += number;
    id += number;
    id += '_';
    const Haplotypes dad = founder(), mum = founder();
    write(fam, id + "dad", "0", "0", 1, dad);
    write(fam, id + "mum", "0", "0", 2, mum);
    Haplotypes first;
    for (int k = 0; k < 2 + f % 3; ++k) {
      const Haplotypes kid = child(dad, mum);
      if (k == 0) first = kid;
      write(fam, id + "kid" + std::to_string(k + 1), id + "dad", id + "mum", 1 + k % 2, kid);
    }
    if (f % 2 == 1) {
      const Haplotypes spouse = founder();
      write(fam, id + "spouse", "0", "0", 2, spouse);
      write(fam, id + "grandkid", id + "kid1", id + "spouse", 2, child(first, spouse));
    }
  }
  writeFile(prefix + ".ped", ped.str());
  std::istringstream rows(ped.str());
  std::string fams;
  for (std::string row; std::getline(rows, row);) {
    std::istringstream cols(row);
    std::string c[6];
    for (std::string& x : c) cols >> x;
    fams += c[0] + " " + c[1] + " " + c[2] + " " + c[3] + " " + c[4] + " " + c[5] + "\n";
  }
  writeFile(prefix + ".fam6", fams);  // the pedigree alone, for the VCFs
}

TEST(Corpus, PlinkFilesetsAndVcfsConvertAsTheTextFileset) {
  const std::string plink19 = plink(), plink2 = peer(PLINK2_BIN), bcftools = peer(BCFTOOLS_BIN);
  if (plink19.empty() || plink2.empty()) GTEST_SKIP() << "plink1.9 or plink2 is not installed";
  ScratchDir scratch("corpus_plink");
  simulateFamilies(scratch / "sim", 6, 300);
  const std::string expected = converted(scratch.path, {"--file", "sim"}, "ref");
  ASSERT_FALSE(expected.empty());

  ASSERT_TRUE(make(scratch.path, plink19, {"--file", "sim", "--make-bed", "--allow-no-sex", "--out", "b19"}));
  ASSERT_TRUE(make(scratch.path, plink2, {"--pedmap", "sim", "--make-bed", "--out", "b2"}));
  ASSERT_TRUE(make(scratch.path, plink19, {"--bfile", "b19", "--recode", "vcf-iid", "--allow-no-sex", "--out", "v19"}));
  ASSERT_TRUE(make(scratch.path, plink2, {"--bfile", "b19", "--export", "vcf", "--out", "v2"}));
  ASSERT_TRUE(make(scratch.path, plink2, {"--bfile", "b19", "--export", "vcf", "bgz", "--out", "v2z"}));
  std::vector<std::vector<std::string>> inputs = {
      {"--bfile", "b19"},
      {"--bfile", "b2"},
      {"--vcf", "v19.vcf", "--fam", "sim.fam6"},
      {"--vcf", "v2.vcf", "--fam", "sim.fam6"},
      {"--vcf", "v2z.vcf.gz", "--fam", "sim.fam6"},
  };
  if (!bcftools.empty()) {  // INFO with many keys on plink2's records
    ASSERT_TRUE(make(scratch.path, bcftools, {"+fill-tags", "v2.vcf", "-o", "filled.vcf", "--", "-t", "all"}));
    inputs.push_back({"--vcf", "filled.vcf", "--fam", "sim.fam6"});
  }
  for (const std::vector<std::string>& input : inputs) {
    SCOPED_TRACE(input[1]);
    EXPECT_EQ(converted(scratch.path, input, "run"), expected);
    std::filesystem::remove_all(scratch / "run");
  }
}

// The block sizes of a BGZF file, its end-of-file block last.
std::vector<std::size_t> bgzfBlocks(const std::string& bytes) {
  std::vector<std::size_t> sizes;
  for (std::size_t at = 0; at + 18 <= bytes.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    if (byte(0) != 0x1f || byte(1) != 0x8b || byte(12) != 'B' || byte(13) != 'C') return {};
    sizes.push_back((byte(16) | byte(17) << 8) + 1u);
    at += sizes.back();
  }
  return sizes;
}

// bgzip cuts its blocks anywhere in a line, bcftools between records: the
// cut goes through a record or falls between two.
TEST(Corpus, BgzippedVcfCutAtABlockBoundaryIsRefused) {
  const std::string plink2 = peer(PLINK2_BIN), bgzip = peer(BGZIP_BIN), bcftools = peer(BCFTOOLS_BIN);
  if (plink2.empty() || bgzip.empty() || bcftools.empty()) {
    GTEST_SKIP() << "plink2, bgzip or bcftools is not installed";
  }
  ScratchDir scratch("corpus_cut");
  simulateFamilies(scratch / "sim", 6, 4000);
  ASSERT_TRUE(make(scratch.path, plink2, {"--pedmap", "sim", "--export", "vcf", "--out", "sim"}));
  const std::vector<std::string> makers[] = {{bgzip, "-c", "sim.vcf"}, {bcftools, "view", "-Oz", "sim.vcf"}};
  for (const std::vector<std::string>& maker : makers) {
    SCOPED_TRACE(maker[0]);
    const Outcome zipped = run(maker[0], scratch.path, {maker.begin() + 1, maker.end()});
    ASSERT_EQ(zipped.status, 0) << zipped.err;
    const std::vector<std::size_t> blocks = bgzfBlocks(zipped.out);
    ASSERT_GE(blocks.size(), 4u) << "the VCF fills several blocks";
    ASSERT_EQ(blocks.back(), 28u) << "an end-of-file block";
    std::size_t half = 0;
    for (std::size_t b = 0; b < blocks.size() / 2; ++b) half += blocks[b];
    writeFile(scratch / "cut.vcf.gz", zipped.out.substr(0, half));

    const Outcome refused = prep(scratch.path, {"--vcf", "cut.vcf.gz", "--fam", "sim.fam6", "--out", "run"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "pedtally-prep: cut.vcf.gz: expected the empty BGZF block that ends a whole bgzipped file, found"
              " none: the file was cut short (--allow-truncated converts the records that are there)\n");
    EXPECT_FALSE(fileExists(scratch / "run"));

    const Outcome allowed =
        prep(scratch.path, {"--vcf", "cut.vcf.gz", "--fam", "sim.fam6", "--allow-truncated", "--out", "run"});
    ASSERT_EQ(allowed.status, 0) << allowed.err;
    const std::string warning = "  - warning: cut.vcf.gz has no BGZF end-of-file block: the file was cut short,"
                                " and only its first ";
    EXPECT_NE(allowed.out.find(warning), std::string::npos) << allowed.out;
    EXPECT_NE(readFile(scratch / "run/prep_report.txt").find(warning), std::string::npos);
    EXPECT_EQ(allowed.out.find("Markers: 4000 read"), std::string::npos) << "only part of the file read";
    std::filesystem::remove_all(scratch / "run");
  }
}

}  // namespace
}  // namespace prep_test
