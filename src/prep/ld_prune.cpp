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

// The integer sums of r^2, a word at a time: a dosage is one + two, its
// square one + 3 two, a product the four products of the planes. Inlined
// into each variant below, so that each counts with its own instruction.
template <typename Count>
[[gnu::always_inline]] inline double squaredCorrelationWith(const DosagePlanes& x, const DosagePlanes& y,
                                                            Count count) {
  std::uint64_t n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (std::size_t w = 0; w < x.typed.size(); ++w) {
    const std::uint64_t both = x.typed[w] & y.typed[w];
    const std::uint64_t x1 = count(x.one[w] & both), x2 = count(x.two[w] & both);
    const std::uint64_t y1 = count(y.one[w] & both), y2 = count(y.two[w] & both);
    n += count(both);
    sx += x1 + x2;
    sy += y1 + y2;
    sxx += x1 + 3 * x2;
    syy += y1 + 3 * y2;
    sxy += count(x.one[w] & y.one[w]) + count(x.one[w] & y.two[w]) + count(x.two[w] & y.one[w]) +
           count(x.two[w] & y.two[w]);
  }
  const auto real = [](std::uint64_t v) { return static_cast<double>(v); };
  const double vx = real(n) * real(sxx) - real(sx) * real(sx);
  const double vy = real(n) * real(syy) - real(sy) * real(sy);
  if (vx <= 0 || vy <= 0) return 0;
  const double cov = real(n) * real(sxy) - real(sx) * real(sy);
  return cov * cov / (vx * vy);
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
  const SquaredCorrelation r2Of = squaredCorrelationVariant();
  for (std::size_t i = 0; i < n; ++i) dose[i] = dosages(markers[order[i]], freqs[order[i]], use);
  // A pair seen in an earlier window with both markers kept was below the
  // threshold then and still is: only pairs with a marker new to the window
  // are looked at.
  std::size_t seen = 0;  // the end of the windows before
  for (std::size_t start = 0; start < n; start += opt.step) {
    const std::size_t end = std::min(n, start + opt.window);
    for (std::size_t j = std::max(seen, start + 1); j < end; ++j) {
      for (std::size_t i = start; i < j && keep[j].kept; ++i) {
        if (!keep[i].kept) continue;
        const double r2 = r2Of(dose[i], dose[j]);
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
