// The gzip writer against the decoders users have: gzip itself and
// Python's gzip module, on the inputs a compressor gets wrong (empty,
// one byte, long runs, matches at the window's edge, bytes that do not
// compress, many blocks), written through the stream in pieces as a
// run's rows are.
#include "files/gzip_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "files/atomic_output.h"
#include "support/run_harness.h"

namespace {

using pedtally::AtomicOutput;
using pedtally_test::captureCommand;
using pedtally_test::readFile;
using pedtally_test::Scratch;

bool havePython() { return std::system("python3 -c 'import gzip' >/dev/null 2>&1") == 0; }

// `text` written through an AtomicOutput to `path` (a .gz name), in
// pieces of varying size.
void writeGzip(const std::string& path, const std::string& text) {
  AtomicOutput out;
  ASSERT_TRUE(out.open(path)) << out.reason();
  std::mt19937 pieces(7);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = std::min<std::size_t>(text.size() - at, 1 + pieces() % 9000);
    ASSERT_EQ(std::fwrite(text.data() + at, 1, n, out.stream()), n);
    at += n;
  }
  ASSERT_TRUE(out.commit()) << out.reason();
}

std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// Rows as a run writes them: small integers, a few names, LODs.
std::string rowLike(std::size_t bytes) {
  static const char* names[] = {"unrelated", "full sibs", "half sibs", "parent/offspring", "MZ twins"};
  std::mt19937 gen(11);
  const auto u = [&gen] { return static_cast<unsigned>(gen()); };
  const auto lod = [&u] { return static_cast<int>(u() % 100000) / 100.0 - 500; };
  std::string s = "fam1,ind1,fam2,ind2,putative,inferred\n";
  char row[200];
  while (s.size() < bytes) {
    const int n = std::snprintf(row, sizeof row, "%u,%u,%u,%u,%s,%s,%u,%u,%u,%u,%.2f,%.2f,%.2f,%.2f\n",
                                u() % 300, u() % 4000, u() % 300, u() % 4000, names[u() % 5], names[u() % 5],
                                u() % 900, u() % 900, u() % 900, u() % 2700, lod(), lod(), lod(), lod());
    s.append(row, static_cast<std::size_t>(n));
  }
  return s;
}

struct Case {
  const char* name;
  std::string text;
  double mostRatio;  // compressed over plain at most (0: not checked)
};

TEST(GzipStream, DecodersReadBackEveryInput) {
  const std::string block = randomBytes(40000, 3);  // repeats from beyond the window
  const Case cases[] = {
      {"empty", "", 0},
      {"one byte", "x", 0},
      {"a run", std::string(5'000'000, 'a'), 0.01},
      {"repeated beyond the window", block + block + block, 0},
      {"repeated within the window", randomBytes(20000, 4) + randomBytes(20000, 4).substr(0, 19999), 0.6},
      {"incompressible", randomBytes(3'000'000, 5), 1.001},
      {"rows", rowLike(9'000'000), 0.45},
  };
  const bool python = havePython();
  if (!python) std::fprintf(stderr, "no python3: gzip alone decodes\n");
  Scratch dir("gzip");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path("out.gz");
    writeGzip(path, c.text);
    std::string decoded;
    ASSERT_TRUE(captureCommand("gzip -dc " + path, decoded));
    EXPECT_TRUE(decoded == c.text) << decoded.size() << " bytes, not " << c.text.size();
    if (python) {
      ASSERT_TRUE(captureCommand("python3 -c 'import gzip,sys; sys.stdout.buffer.write(gzip.open(sys.argv[1]).read())' " + path,
                          decoded));
      EXPECT_TRUE(decoded == c.text);
    }
    const double ratio = static_cast<double>(readFile(path).size()) / static_cast<double>(c.text.size());
    if (c.mostRatio > 0) {
      EXPECT_LE(ratio, c.mostRatio);
    }
  }
}

TEST(GzipStream, SameInputSameFile) {
  Scratch dir("gzip");
  const std::string text = rowLike(300'000);
  writeGzip(dir.path("a.gz"), text);
  writeGzip(dir.path("b.gz"), text);
  EXPECT_EQ(readFile(dir.path("a.gz")), readFile(dir.path("b.gz")));
}

// A write refused under the compressor (a full device) fails the commit
// with its reason, wherever in the stream it happens.
TEST(GzipStream, FullDeviceFailsTheCommit) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Scratch dir("gzip");
  const std::string link = dir.path("full.gz");
  ASSERT_EQ(::symlink("/dev/full", link.c_str()), 0);
  for (std::size_t size : {std::size_t{10}, std::size_t{5'000'000}}) {
    AtomicOutput out;
    ASSERT_TRUE(out.open(link));
    const std::string text = rowLike(size);
    std::fwrite(text.data(), 1, text.size(), out.stream());
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(out.failure(), AtomicOutput::Failure::kWrite);
    EXPECT_EQ(out.error(), ENOSPC) << size;
  }
}

}  // namespace
