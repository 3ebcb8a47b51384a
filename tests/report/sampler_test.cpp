#include "sampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace pedtally::report {
namespace {

TEST(SplitMix64, KnownSequence) {
  SplitMix64 rng(0);
  EXPECT_EQ(rng.next(), 0xe220a8397b1dcdafULL);
  EXPECT_EQ(rng.next(), 0x6e789e6aa1b965f4ULL);
}

// Rows 1..n: every tenth flagged, every seventh inferred full sibs, the
// others unrelated and unflagged.
std::vector<PairRow> rows(int n) {
  std::vector<PairRow> out;
  for (int i = 1; i <= n; ++i) {
    PairRow r;
    r.line = i;
    r.flagged = i % 10 == 0;
    r.inferred = i % 7 == 0 ? kFullSibs : kUnrelated;
    out.push_back(r);
  }
  return out;
}

std::vector<std::int64_t> sample(const std::vector<PairRow>& in, std::size_t limit, std::uint64_t seed) {
  PointSampler s(limit, seed);
  for (const PairRow& r : in) s.offer(r);
  EXPECT_EQ(s.offered(), in.size());
  std::vector<std::int64_t> lines;
  for (const PairRow& r : std::move(s).take()) lines.push_back(r.line);
  return lines;
}

TEST(PointSampler, KeepsFlaggedAndRelatedAndCapsTheRest) {
  const auto in = rows(20000);
  const auto must = std::count_if(in.begin(), in.end(), PointSampler::mustKeep);
  ASSERT_EQ(must, 2000 + 2857 - 285);
  for (std::size_t limit : {std::size_t(6000), std::size_t(100), std::size_t(0)}) {
    SCOPED_TRACE(limit);
    auto got = sample(in, limit, 1);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_EQ(got.size(), std::max<std::size_t>(limit, must));
    std::set<std::int64_t> chosen(got.begin(), got.end());
    EXPECT_EQ(chosen.size(), got.size());
    for (const PairRow& r : in) {
      if (PointSampler::mustKeep(r)) {
        EXPECT_TRUE(chosen.count(r.line)) << r.line;
      }
    }
  }
  // Under the limit everything is drawn.
  EXPECT_EQ(sample(rows(50), 100, 1).size(), 50u);
}

TEST(PointSampler, SampleIsUniformAndFixedBySeed) {
  const auto in = rows(100000);
  const std::size_t limit = 40000;  // room for 17143 of the 77143 unrelated rows
  auto a = sample(in, limit, 42);
  EXPECT_EQ(a, sample(in, limit, 42));
  auto b = sample(in, limit, 43);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), b.size());

  // The sampled unrelated rows spread evenly over the file: ten equal parts
  // each get about a tenth (a sampler biased to the start or end of the
  // stream fails this by far).
  std::array<int, 10> parts{};
  int sampled = 0;
  for (std::int64_t line : a) {
    const PairRow& r = in[line - 1];
    if (PointSampler::mustKeep(r)) continue;
    ++parts[(line - 1) * 10 / 100000];
    ++sampled;
  }
  for (int n : parts) EXPECT_NEAR(n, sampled / 10.0, sampled / 10.0 * 0.1);
}

}  // namespace
}  // namespace pedtally::report
