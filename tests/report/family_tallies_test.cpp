#include "report/family_tallies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "report/sampler.h"

namespace pedtally::report {
namespace {

PairRow rowOf(int fam1, int fam2, bool flagged) {
  PairRow r;
  r.fam1 = fam1;
  r.fam2 = fam2;
  r.flagged = flagged;
  return r;
}

// Every family's tallies kept, ranked by sorting: what the board must show.
std::vector<RankedFamily> ranked(const std::vector<PairRow>& rows, std::size_t shown) {
  std::map<int, FamilyTally> all;
  for (const PairRow& r : rows) {
    for (int f : {r.fam1, r.fam2}) {
      ++all[f].pairs;
      all[f].flagged += r.flagged;
      if (r.fam1 == r.fam2) break;
    }
  }
  std::vector<RankedFamily> out(all.begin(), all.end());
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.second.flagged > b.second.flagged; });
  if (out.size() > shown) out.resize(shown);
  return out;
}

void expectSame(const std::vector<RankedFamily>& got, const std::vector<RankedFamily>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].first, want[i].first);
    EXPECT_EQ(got[i].second.pairs, want[i].second.pairs);
    EXPECT_EQ(got[i].second.flagged, want[i].second.flagged);
  }
}

// Files in pedtally's order, within families and all pairs, with few open
// families allowed so that the board fills and is trimmed many times: the
// same families and tallies as keeping them all, the family count exact,
// and (within families) no more held than the open limit and the board.
TEST(FamilyTallies, SameAsKeepingEveryFamilyInPedtallysOrder) {
  SplitMix64 rng(5);
  constexpr std::size_t kShown = 5, kOpen = 8;
  for (bool allPairs : {false, true}) {
    SCOPED_TRACE(allPairs ? "all pairs" : "within families");
    const int families = allPairs ? 40 : 3000;
    std::vector<PairRow> rows;
    for (int f = 1; f <= families; ++f) {
      const int pairs = static_cast<int>(rng.next() % 4);  // some families have none
      for (int g = f; g <= (allPairs ? families : f); ++g) {
        for (int k = 0; k < pairs; ++k) rows.push_back(rowOf(f, g, rng.next() % 3 == 0));
      }
    }
    FamilyTallies tallies(kShown, kOpen);
    std::size_t mostHeld = 0;
    for (const PairRow& r : rows) {
      tallies.add(r);
      mostHeld = std::max(mostHeld, tallies.held());
    }
    if (!allPairs) {
      EXPECT_LE(mostHeld, kOpen + kShown);
    }
    EXPECT_TRUE(tallies.exact());
    EXPECT_EQ(tallies.families(), static_cast<std::int64_t>(ranked(rows, SIZE_MAX).size()));
    expectSame(std::move(tallies).take(), ranked(rows, kShown));
  }
}

// Rows that come back to a family after later ones: exact while the family
// is still held (open or on the board), said to be approximate once one
// that left the board comes back.
TEST(FamilyTallies, OtherOrders) {
  struct Case {
    const char* name;
    std::vector<PairRow> rows;
    bool exact;
  };
  std::vector<PairRow> leftTheBoard;
  for (int f = 1; f <= 20; ++f) leftTheBoard.push_back(rowOf(f, f, f <= 2));
  leftTheBoard.push_back(rowOf(10, 10, true));
  std::vector<PairRow> backFromTheBoard = leftTheBoard;
  backFromTheBoard.back() = rowOf(1, 1, true);
  const Case cases[] = {
      {"few families, any order", {rowOf(3, 3, true), rowOf(1, 2, true), rowOf(3, 1, false), rowOf(2, 2, true)}, true},
      {"back to a family on the board", backFromTheBoard, true},
      {"back to a family that left the board", leftTheBoard, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FamilyTallies tallies(2, 4);
    for (const PairRow& r : c.rows) tallies.add(r);
    EXPECT_EQ(tallies.exact(), c.exact);
    if (c.exact) expectSame(std::move(tallies).take(), ranked(c.rows, 2));
  }
}

}  // namespace
}  // namespace pedtally::report
