#include "report/sampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace pedtally::report {
namespace {

TEST(SplitMix64, KnownSequence) {
  SplitMix64 rng(0);
  EXPECT_EQ(rng.next(), 0xe220a8397b1dcdafULL);
  EXPECT_EQ(rng.next(), 0x6e789e6aa1b965f4ULL);
}

TEST(ShareOut, WaterFilling) {
  struct Case {
    std::map<int, std::size_t> available;
    std::size_t limit;
    std::map<int, std::size_t> want;
  };
  const Case cases[] = {
      {{{0, 10}, {1, 20}}, 100, {{0, 10}, {1, 20}}},                  // everything fits
      {{{0, 5}, {1, 1000}, {2, 3000}}, 1005, {{0, 5}, {1, 500}, {2, 500}}},
      {{{0, 5}, {1, 1000}, {2, 3000}}, 1006, {{0, 5}, {1, 500}, {2, 501}}},  // remainder to the largest
      {{{0, 5}, {1, 40}, {2, 3000}, {3, 50000}}, 1000, {{0, 5}, {1, 40}, {2, 477}, {3, 478}}},
      {{{0, 7}, {1, 7}}, 3, {{0, 1}, {1, 2}}},
      {{{0, 7}}, 0, {{0, 0}}},
  };
  for (const Case& c : cases) {
    std::array<std::size_t, kClasses> avail{};
    for (auto [k, n] : c.available) avail[k] = n;
    auto got = shareOut(avail, c.limit);
    std::map<int, std::size_t> gotMap;
    for (int k = 0; k < kClasses; ++k) {
      if (avail[k]) gotMap[k] = got[k];
      else EXPECT_EQ(got[k], 0u);
    }
    EXPECT_EQ(gotMap, c.want) << c.limit;
  }
}

// Classes of very different sizes, mixed through the file: 60,000
// unrelated pairs, 2,998 full sibs, 43 flagged parent/offspring pairs
// inferred unrelated, 5 MZ twins.
std::vector<PairRow> mixedRows() {
  std::vector<PairRow> out;
  for (int i = 1; i <= 63045; ++i) {
    PairRow r;
    r.line = i;
    if (i % 12609 == 0) {
      r.putative = r.inferred = kMZTwins;
    } else if (i % 1500 == 7) {
      r.putative = kParentOffspring;
      r.flagged = true;
    } else if (i % 21 == 3) {
      r.putative = r.inferred = kFullSibs;
    } else {
      r.putative = r.inferred = kUnrelated;
    }
    out.push_back(r);
  }
  return out;
}

std::vector<PairRow> sample(const std::vector<PairRow>& in, std::size_t limit, std::uint64_t seed,
                            std::size_t* mostHeld = nullptr) {
  PointSampler s(limit, seed);
  for (const PairRow& r : in) {
    s.offer(r);
    if (mostHeld) *mostHeld = std::max(*mostHeld, s.held());
  }
  EXPECT_EQ(s.offered(), static_cast<std::int64_t>(in.size()));
  auto out = std::move(s).take();
  std::int64_t drawn = 0;
  for (const ClassCount& c : s.classes()) drawn += c.drawn;
  EXPECT_EQ(drawn, static_cast<std::int64_t>(out.size()));
  return out;
}

TEST(PointSampler, HardLimitSharedOutAmongClasses) {
  const auto in = mixedRows();
  std::map<int, int> inClass;
  for (const PairRow& r : in) ++inClass[classOf(r)];
  ASSERT_EQ(inClass.size(), 4u);
  for (std::size_t limit : {std::size_t(1000), std::size_t(100), std::size_t(3), std::size_t(0)}) {
    SCOPED_TRACE(limit);
    std::size_t mostHeld = 0;
    auto got = sample(in, limit, 1, &mostHeld);
    EXPECT_EQ(got.size(), limit);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(),
                                [](const PairRow& a, const PairRow& b) { return a.line < b.line; }));
    std::set<std::int64_t> lines;
    std::map<int, std::size_t> drawn;
    for (const PairRow& r : got) {
      lines.insert(r.line);
      ++drawn[classOf(r)];
    }
    EXPECT_EQ(lines.size(), got.size());
    std::array<std::size_t, kClasses> avail{};
    for (auto [c, n] : inClass) avail[c] = static_cast<std::size_t>(n);
    auto want = shareOut(avail, limit);
    for (auto [c, n] : inClass) EXPECT_EQ(drawn[c], want[c]) << c;
    // Memory: little more than the limit, however large the classes.
    EXPECT_LE(mostHeld, limit + 2 * kClasses + 4096);
  }
  // At 1,000 the MZ twins and the flagged pairs are drawn whole.
  auto got = sample(in, 1000, 1);
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const PairRow& r) { return r.putative == kMZTwins; }), 5);
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const PairRow& r) { return r.flagged; }), 43);
}

TEST(PointSampler, SameAsTheSmallestKeysOfEachClass) {
  // What the trimming reservoirs must give: the rows of each class with the
  // smallest keys, keys drawn one per row in file order.
  const auto in = mixedRows();
  const std::size_t limit = 700;
  SplitMix64 rng(42);
  std::map<int, std::vector<std::pair<std::uint64_t, std::int64_t>>> keyed;
  std::array<std::size_t, kClasses> avail{};
  for (const PairRow& r : in) {
    keyed[classOf(r)].push_back({rng.next(), r.line});
    ++avail[classOf(r)];
  }
  auto quota = shareOut(avail, limit);
  std::vector<std::int64_t> want;
  for (auto& [c, keys] : keyed) {
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i < quota[c]; ++i) want.push_back(keys[i].second);
  }
  std::sort(want.begin(), want.end());
  std::vector<std::int64_t> got;
  for (const PairRow& r : sample(in, limit, 42)) got.push_back(r.line);
  EXPECT_EQ(got, want);
  std::vector<std::int64_t> other;
  for (const PairRow& r : sample(in, limit, 43)) other.push_back(r.line);
  EXPECT_NE(got, other);
}

TEST(PointSampler, SampleSpreadsOverTheFile) {
  const auto in = mixedRows();
  // The sampled unrelated rows spread evenly over the file: ten equal parts
  // each get about a tenth (a sampler biased to the start or end of the
  // stream fails this by far).
  std::array<int, 10> parts{};
  int sampled = 0;
  for (const PairRow& r : sample(in, 20000, 7)) {
    if (r.putative != kUnrelated) continue;
    ++parts[static_cast<std::size_t>((r.line - 1) * 10 / static_cast<std::int64_t>(in.size()))];
    ++sampled;
  }
  ASSERT_GT(sampled, 15000);
  for (int n : parts) EXPECT_NEAR(n, sampled / 10.0, sampled / 10.0 * 0.1);
}

}  // namespace
}  // namespace pedtally::report
