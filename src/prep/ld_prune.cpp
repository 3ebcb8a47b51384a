#include "prep/ld_prune.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "platform/cpu_features.h"

namespace pedtally::prep {

namespace {

// The count of the marker's most frequent allele in each individual used,
// as bit planes laid out as a .bed row's codes (the low bit of each pair):
// from a .bed row 32 individuals a word. For two alleles the choice of
// allele does not change r^2; for more it is the allele that tells most.
DosagePlanes dosages(const Marker& m, const std::vector<double>& freq, const IndividualSet& use) {
  const std::uint16_t major =
      static_cast<std::uint16_t>(std::max_element(freq.begin(), freq.end()) - freq.begin() + 1);
  const auto count = [&](const Call& c) { return c.typed() ? (c.a == major) + (c.b == major) : -1; };
  const CallColumn& calls = m.calls;
  const std::size_t words = CallColumn::wordsFor(calls.size());
  DosagePlanes d;
  d.typed.assign(words, 0);
  d.one.assign(words, 0);
  d.two.assign(words, 0);
  if (calls.isPacked()) {
    int of[4];
    for (int k = 0; k < 4; ++k) of[k] = count(calls.meaning()[static_cast<std::size_t>(k)]);
    for (std::size_t w = 0; w < words; ++w) {
      const std::array<std::uint64_t, 4> in = calls.codesIn(w);
      for (std::size_t k = 0; k < 4; ++k) {
        const std::uint64_t v = in[k] & use.mask()[w];
        if (of[k] >= 0) d.typed[w] |= v;
        if (of[k] >= 1) d.one[w] |= v;
        if (of[k] == 2) d.two[w] |= v;
      }
    }
    return d;
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (!use[i]) continue;
    const int c = count(calls[i]);
    const std::uint64_t bit = std::uint64_t{1} << (2 * (i % CallColumn::kPerWord));
    const std::size_t w = i / CallColumn::kPerWord;
    if (c >= 0) d.typed[w] |= bit;
    if (c >= 1) d.one[w] |= bit;
    if (c == 2) d.two[w] |= bit;
  }
  return d;
}

double minorFrequency(const std::vector<double>& freq) { return 1 - *std::max_element(freq.begin(), freq.end()); }

// r^2 from the integer sums over the individuals typed at both markers: of
// the counts, their squares and their products.
double squaredCorrelationOfSums(std::uint64_t n, std::uint64_t sx, std::uint64_t sy, std::uint64_t sxx,
                                std::uint64_t syy, std::uint64_t sxy) {
  const auto real = [](std::uint64_t v) { return static_cast<double>(v); };
  const double vx = real(n) * real(sxx) - real(sx) * real(sx);
  const double vy = real(n) * real(syy) - real(sy) * real(sy);
  if (vx <= 0 || vy <= 0) return 0;
  const double cov = real(n) * real(sxy) - real(sx) * real(sy);
  return cov * cov / (vx * vy);
}

// The integer sums of r^2, a word at a time: a dosage is one + two, its
// square one + 3 two, a product the four products of the planes. The
// planes use the low bit of each pair only, so two of them shifted into
// one word are counted by one popcount (x1 + x2 as the count of one | two
// << 1). Inlined into each variant below, so that each counts with its own
// instruction.
template <typename Count>
[[gnu::always_inline]] inline double squaredCorrelationWith(const DosagePlanes& x, const DosagePlanes& y,
                                                            Count count) {
  std::uint64_t n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (std::size_t w = 0; w < x.typed.size(); ++w) {
    const std::uint64_t both = x.typed[w] & y.typed[w];
    const std::uint64_t xOne = x.one[w] & both, xTwo = x.two[w] & both;
    const std::uint64_t yOne = y.one[w] & both, yTwo = y.two[w] & both;
    const std::uint64_t x2 = count(xTwo), y2 = count(yTwo);
    const std::uint64_t x12 = count(xOne | xTwo << 1), y12 = count(yOne | yTwo << 1);
    n += count(both);
    sx += x12;
    sy += y12;
    sxx += x12 + 2 * x2;
    syy += y12 + 2 * y2;
    sxy += count((xOne & yOne) | (xOne & yTwo) << 1) + count((xTwo & yOne) | (xTwo & yTwo) << 1);
  }
  return squaredCorrelationOfSums(n, sx, sy, sxx, syy, sxy);
}

double squaredCorrelationPortable(const DosagePlanes& x, const DosagePlanes& y) {
  return squaredCorrelationWith(x, y,
                                [](std::uint64_t v) { return static_cast<std::uint64_t>(std::popcount(v)); });
}

#if defined(__x86_64__) && defined(__GNUC__)
#define PEDTALLY_LD_POPCNT 1
// With the processor's popcount, where cpuFeatures() says it has one: a
// window compares every marker with fifty others over all the individuals.
__attribute__((target("popcnt"))) double squaredCorrelationPopcnt(const DosagePlanes& x,
                                                                 const DosagePlanes& y) {
  return squaredCorrelationWith(
      x, y, [](std::uint64_t v) { return static_cast<std::uint64_t>(__builtin_popcountll(v)); });
}
#endif

using SquaredCorrelation = double (*)(const DosagePlanes&, const DosagePlanes&);

SquaredCorrelation squaredCorrelationVariant() {
#ifdef PEDTALLY_LD_POPCNT
  if (pedtally::cpuFeatures().popcnt) return squaredCorrelationPopcnt;
#endif
  return squaredCorrelationPortable;
}

// A marker's sums over the individuals typed at it, and those used but not
// typed: most markers miss few, and the sums of a pair over the
// individuals typed at both are then these less the few the other misses.
struct DosageSums {
  std::uint64_t n = 0, s = 0, ss = 0;
  std::vector<std::uint32_t> missing;  // used, untyped, in order
};

int dosageAt(const DosagePlanes& d, std::uint32_t i) {
  const std::size_t w = i / CallColumn::kPerWord;
  const unsigned bit = 2 * (i % CallColumn::kPerWord);
  return static_cast<int>((d.one[w] >> bit) & 1) + static_cast<int>((d.two[w] >> bit) & 1);
}
bool typedAt(const DosagePlanes& d, std::uint32_t i) {
  return (d.typed[i / CallColumn::kPerWord] >> (2 * (i % CallColumn::kPerWord))) & 1;
}

DosageSums sumsOf(const DosagePlanes& d, const IndividualSet& use) {
  DosageSums t;
  for (std::size_t w = 0; w < d.typed.size(); ++w) {
    t.n += static_cast<std::uint64_t>(std::popcount(d.typed[w]));
    const std::uint64_t one = static_cast<std::uint64_t>(std::popcount(d.one[w]));
    const std::uint64_t two = static_cast<std::uint64_t>(std::popcount(d.two[w]));
    t.s += one + two;
    t.ss += one + 3 * two;
    for (std::uint64_t gap = use.mask()[w] & ~d.typed[w]; gap; gap &= gap - 1) {
      t.missing.push_back(static_cast<std::uint32_t>(w * CallColumn::kPerWord + std::countr_zero(gap) / 2));
    }
  }
  return t;
}

// r^2 from the product sum over every word (the planes are 0 where a
// marker is untyped, so the products need no mask) and each marker's sums
// less what it has where the other misses: the same integers as
// squaredCorrelationWith, so the same r^2, with two popcounts a word in
// place of seven. Worth it while the missing are few against the words.
template <typename Count>
[[gnu::always_inline]] inline double squaredCorrelationFromSums(const DosagePlanes& x, const DosageSums& tx,
                                                                const DosagePlanes& y, const DosageSums& ty,
                                                                Count count) {
  std::uint64_t sxy = 0;
  for (std::size_t w = 0; w < x.typed.size(); ++w) {
    const std::uint64_t x1 = x.one[w], x2 = x.two[w], y1 = y.one[w], y2 = y.two[w];
    sxy += count((x1 & y1) | (x1 & y2) << 1) + count((x2 & y1) | (x2 & y2) << 1);
  }
  std::uint64_t n = tx.n, sx = tx.s, sxx = tx.ss, sy = ty.s, syy = ty.ss;
  for (std::uint32_t i : ty.missing) {
    if (!typedAt(x, i)) continue;
    const std::uint64_t d = static_cast<std::uint64_t>(dosageAt(x, i));
    --n;
    sx -= d;
    sxx -= d * d;
  }
  for (std::uint32_t i : tx.missing) {
    if (!typedAt(y, i)) continue;
    const std::uint64_t d = static_cast<std::uint64_t>(dosageAt(y, i));
    sy -= d;
    syy -= d * d;
  }
  return squaredCorrelationOfSums(n, sx, sy, sxx, syy, sxy);
}

using SquaredCorrelationFromSums = double (*)(const DosagePlanes&, const DosageSums&, const DosagePlanes&,
                                              const DosageSums&);

double squaredCorrelationFromSumsPortable(const DosagePlanes& x, const DosageSums& tx, const DosagePlanes& y,
                                          const DosageSums& ty) {
  return squaredCorrelationFromSums(
      x, tx, y, ty, [](std::uint64_t v) { return static_cast<std::uint64_t>(std::popcount(v)); });
}

#ifdef PEDTALLY_LD_POPCNT
__attribute__((target("popcnt"))) double squaredCorrelationFromSumsPopcnt(const DosagePlanes& x,
                                                                         const DosageSums& tx,
                                                                         const DosagePlanes& y,
                                                                         const DosageSums& ty) {
  return squaredCorrelationFromSums(
      x, tx, y, ty, [](std::uint64_t v) { return static_cast<std::uint64_t>(__builtin_popcountll(v)); });
}
#endif

SquaredCorrelationFromSums squaredCorrelationFromSumsVariant() {
#ifdef PEDTALLY_LD_POPCNT
  if (pedtally::cpuFeatures().popcnt) return squaredCorrelationFromSumsPopcnt;
#endif
  return squaredCorrelationFromSumsPortable;
}

}  // namespace

double squaredCorrelation(const DosagePlanes& x, const DosagePlanes& y) {
  return squaredCorrelationVariant()(x, y);
}

std::vector<LdVerdict> pruneByLd(const std::vector<Marker>& markers, const std::vector<std::size_t>& order,
                            const std::vector<std::vector<double>>& freqs, const IndividualSet& use,
                            const LdPruning& opt) {
  const std::size_t n = order.size();
  std::vector<LdVerdict> keep(n);
  std::vector<DosagePlanes> dose(n);
  std::vector<DosageSums> sums(n);
  const SquaredCorrelation full = squaredCorrelationVariant();
  const SquaredCorrelationFromSums fromSums = squaredCorrelationFromSumsVariant();
  // Only the window's markers have their planes at a time: a chromosome's
  // all would take as much memory as its genotypes again.
  std::size_t built = 0, freed = 0;
  // The corrections cost a look-up each, the full sums some ten operations
  // a word.
  const std::size_t fewMissing = 2 * CallColumn::wordsFor(use.size());
  const auto r2Of = [&](std::size_t i, std::size_t j) {
    return sums[i].missing.size() + sums[j].missing.size() <= fewMissing
               ? fromSums(dose[i], sums[i], dose[j], sums[j])
               : full(dose[i], dose[j]);
  };
  // A pair seen in an earlier window with both markers kept was below the
  // threshold then and still is: only pairs with a marker new to the window
  // are looked at.
  std::size_t seen = 0;  // the end of the windows before
  for (std::size_t start = 0; start < n; start += opt.step) {
    const std::size_t end = std::min(n, start + opt.window);
    for (; freed < start; ++freed) {
      dose[freed] = {};
      sums[freed] = {};
    }
    for (; built < end; ++built) {
      dose[built] = dosages(markers[order[built]], freqs[order[built]], use);
      sums[built] = sumsOf(dose[built], use);
    }
    for (std::size_t j = std::max(seen, start + 1); j < end; ++j) {
      for (std::size_t i = start; i < j && keep[j].kept; ++i) {
        if (!keep[i].kept) continue;
        const double r2 = r2Of(i, j);
        if (r2 <= opt.r2) continue;
        // The rarer goes; of two as common, the later.
        if (minorFrequency(freqs[order[i]]) < minorFrequency(freqs[order[j]])) {
          keep[i] = {false, j, r2};
        } else {
          keep[j] = {false, i, r2};
        }
      }
    }
    seen = std::max(seen, end);
    if (end == n) break;
  }
  return keep;
}

}  // namespace pedtally::prep
