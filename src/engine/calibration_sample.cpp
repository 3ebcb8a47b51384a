/*
 * Picks a repeatable sample of the pairs recorded unrelated and scores it. The typed individuals
 * are first counted family by family to learn how many such pairs exist, and that number decides
 * between taking them all and drawing at random from a fixed seed. The chosen pairs are then
 * scored in parallel, each into its own slot, and the ratios of those that qualify for a row are
 * gathered in the order of the pairs.
 */
#include "engine/calibration_sample.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "engine/parallel_for.h"
#include "model/draws.h"
#include "model/verdict.h"

namespace pedtally {

namespace {

constexpr std::uint64_t kSeed = 0x5eed0f0a11;
// Draws per pair wanted before a sample of the pairs recorded unrelated
// gives up (they are rare only in a run of one family of relatives).
constexpr long long kDrawsPerPair = 50;
constexpr std::size_t kCallPairs = 256;

}  // namespace

UnrelatedSample sampleUnrelatedPairs(const GenotypeStore& store, const MarkerTables& tables,
                                     const FastKernel* fast, bool allPairs, int most, int threads) {
  std::vector<int> typed;
  for (std::size_t x = 0; x < store.typed.size(); ++x) {
    if (store.typed[x] == 1) typed.push_back(static_cast<int>(x));
  }
  auto unrelated = [&](int x, int y) {
    const auto ux = static_cast<std::size_t>(x), uy = static_cast<std::size_t>(y);
    return putativeRelationship(store.famId[static_cast<std::size_t>(store.family[ux])], store.indId[ux],
                                store.fatherId[ux], store.motherId[ux],
                                store.famId[static_cast<std::size_t>(store.family[uy])], store.indId[uy],
                                store.fatherId[uy], store.motherId[uy]) == kUnrelated;
  };
  UnrelatedSample out;
  // Pairs within families, counted one by one; across families every pair
  // is recorded unrelated.
  long long within = 0, withinUnrelated = 0;
  // Each pass takes one run of neighbours with the same family, so the store must keep a family's
  // members together: pairs between two separate runs of one family would be counted as across
  // families.
  for (std::size_t i = 0; i < typed.size();) {
    std::size_t j = i;
    while (j < typed.size() && store.family[static_cast<std::size_t>(typed[j])] ==
                                   store.family[static_cast<std::size_t>(typed[i])]) {
      ++j;
    }
    for (std::size_t a = i; a < j; ++a) {
      for (std::size_t b = a + 1; b < j; ++b) withinUnrelated += unrelated(typed[a], typed[b]);
    }
    within += static_cast<long long>((j - i) * (j - i - 1) / 2);
    i = j;
  }
  const auto n = static_cast<long long>(typed.size());
  const long long all = n * (n - 1) / 2;
  // Typed families of 3 and 2 give 10 pairs in all and 3 + 1 = 4 within families, so 6 across are
  // added to the unrelated ones within.
  const long long recorded = withinUnrelated + (all - within);
  out.walkedUnrelated = withinUnrelated + (allPairs ? all - within : 0);

  std::vector<std::pair<int, int>> pairs;
  if (recorded <= most) {
    for (std::size_t a = 0; a < typed.size(); ++a) {
      for (std::size_t b = a + 1; b < typed.size(); ++b) {
        if (unrelated(typed[a], typed[b])) pairs.emplace_back(typed[a], typed[b]);
      }
    }
  } else {
    Draws draw(kSeed);
    std::set<std::pair<int, int>> seen;
    const auto un = static_cast<std::uint64_t>(n);
    for (long long k = 0; k < kDrawsPerPair * most && static_cast<int>(pairs.size()) < most; ++k) {
      int x = typed[draw.below(un)], y = typed[draw.below(un)];
      if (x == y) continue;
      // Put in one order, so that `seen` takes (x, y) and (y, x) for the same pair.
      if (x > y) std::swap(x, y);
      if (!unrelated(x, y) || !seen.insert({x, y}).second) continue;
      pairs.emplace_back(x, y);
    }
  }
  // In calls of a fixed size, so that the fast kernel sees the same calls
  // at any thread count.
  std::vector<PairTally> tallies(pairs.size());
  // Rounded up: 2000 pairs make 8 calls, the last one of 2000 - 7 * 256 = 208 pairs.
  const std::size_t calls = (pairs.size() + kCallPairs - 1) / kCallPairs;
  parallelFor(calls, threads, [&](std::size_t begin, std::size_t end) {
    // One scratch for each range of calls, big enough for a full call, so that ranges running at
    // once share no working memory.
    std::unique_ptr<FastKernel::Scratch> scratch;
    if (fast) scratch = std::make_unique<FastKernel::Scratch>(*fast, static_cast<int>(kCallPairs));
    std::vector<int> xs(kCallPairs), ys(kCallPairs);
    for (std::size_t call = begin; call < end; ++call) {
      const std::size_t first = call * kCallPairs;
      const std::size_t count = std::min(kCallPairs, pairs.size() - first);
      if (!fast) {
        for (std::size_t k = first; k < first + count; ++k) {
          evaluatePairExact(store, tables, pairs[k].first, pairs[k].second, tallies[k]);
        }
        continue;
      }
      for (std::size_t k = 0; k < count; ++k) {
        xs[k] = pairs[first + k].first;
        ys[k] = pairs[first + k].second;
      }
      fast->evaluate(xs.data(), ys.data(), static_cast<int>(count), *scratch, tallies.data() + first);
    }
  });
  double typedSum = 0;
  for (const PairTally& t : tallies) {
    if (!qualifiesForRow(t.n_typed)) continue;
    out.llrs.push_back(t.llr);
    typedSum += t.n_typed;
  }
  if (!out.llrs.empty() && store.nMarkersTotal() > 0) {
    // Two pairs with 80 and 100 markers typed, of 200 in all, give 180 / 2 / 200 = 0.45.
    out.typedShare = typedSum / static_cast<double>(out.llrs.size()) / store.nMarkersTotal();
  }
  return out;
}

}  // namespace pedtally
