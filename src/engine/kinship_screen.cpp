/*
 * Packs the two-allele genotypes of a list of people into bit planes, then compares two people
 * with ANDs and bit counts instead of decoding genotypes. build() has to come first: it sets the
 * word count and the planes that all counting reads, and counting changes neither. One loop
 * template does the counting, compiled for three kinds of processor and reached through a function
 * pointer picked at run time. The estimates and the pass test work on the resulting counts alone,
 * without the planes.
 */
#include "engine/kinship_screen.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "platform/cpu_features.h"
#include "engine/parallel_for.h"

namespace pedtally {

namespace {

// The two-allele markers, by global index.
std::vector<int> twoAlleleMarkers(const GenotypeStore& store) {
  // A marker's place in this list, not its global index, becomes its bit position in the planes.
  std::vector<int> out;
  for (int g = 0; g < store.nMarkersTotal(); ++g) {
    if (store.coding(g).nAlleles == 2 && store.coding(g).width != 8) out.push_back(g);
  }
  return out;
}

// Sums of one pair over `words` words of the four planes of each.
template <class Popcount>
inline void countWords(const std::uint64_t* a, const std::uint64_t* b, std::size_t words,
                       ScreenCounts& c, Popcount pop) {
  // The plane order here must match the one build() writes: 0, 1 and 2 by genotype, 3 for typed.
  const std::uint64_t *aHom1 = a, *aHet = a + words, *aHom2 = a + 2 * words, *aTyped = a + 3 * words;
  const std::uint64_t *bHom1 = b, *bHet = b + words, *bHom2 = b + 2 * words, *bTyped = b + 3 * words;
  std::uint64_t both = 0, ibs0 = 0, hethet = 0, hetA = 0, hetB = 0;
  for (std::size_t w = 0; w < words; ++w) {
    both += pop(aTyped[w] & bTyped[w]);
    // A person has at most one genotype bit per marker, so the two terms never overlap and one
    // count of their OR gives the sum.
    ibs0 += pop((aHom1[w] & bHom2[w]) | (aHom2[w] & bHom1[w]));
    hethet += pop(aHet[w] & bHet[w]);
    // Masked by the other's typed plane so that markers missing in either person drop out; the two
    // counts above need no mask, as a genotype bit implies a typed one.
    hetA += pop(aHet[w] & bTyped[w]);
    hetB += pop(bHet[w] & aTyped[w]);
  }
  c = {static_cast<int>(both), static_cast<int>(ibs0), static_cast<int>(hethet),
       static_cast<int>(hetA), static_cast<int>(hetB)};
}

struct PlainPopcount {
  int operator()(std::uint64_t v) const { return std::popcount(v); }
};

// The same loop where the processor counts bits in one instruction, or 8
// words at once with AVX-512.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vpopcntdq"))) void countRangeAvx512(
    const std::uint64_t* a, const std::uint64_t* planes, std::size_t stride, std::size_t words,
    int b0, int b1, ScreenCounts* out) {
  for (int b = b0; b < b1; ++b) {
    countWords(a, planes + static_cast<std::size_t>(b) * stride, words, out[b - b0],
               [](std::uint64_t v) { return __builtin_popcountll(v); });
  }
}

__attribute__((target("popcnt"))) void countRangePopcnt(const std::uint64_t* a,
                                                         const std::uint64_t* planes,
                                                         std::size_t stride, std::size_t words,
                                                         int b0, int b1, ScreenCounts* out) {
  for (int b = b0; b < b1; ++b) {
    countWords(a, planes + static_cast<std::size_t>(b) * stride, words, out[b - b0],
               [](std::uint64_t v) { return __builtin_popcountll(v); });
  }
}

void countRangePortable(const std::uint64_t* a, const std::uint64_t* planes, std::size_t stride,
                        std::size_t words, int b0, int b1, ScreenCounts* out) {
  for (int b = b0; b < b1; ++b) {
    countWords(a, planes + static_cast<std::size_t>(b) * stride, words, out[b - b0], PlainPopcount{});
  }
}

using CountRange = void (*)(const std::uint64_t*, const std::uint64_t*, std::size_t, std::size_t,
                            int, int, ScreenCounts*);

// The first two functions hold instructions that not every processor has, so a path must have
// passed available() before its function is called.
CountRange countRangeOf(KinshipScreen::Path path) {
  switch (path) {
    case KinshipScreen::Path::kAvx512: return countRangeAvx512;
    case KinshipScreen::Path::kPopcnt: return countRangePopcnt;
    case KinshipScreen::Path::kPortable: break;
  }
  return countRangePortable;
}

KinshipScreen::Path fastestPath() {
  // Tried widest first; the first available path wins.
  for (auto path : {KinshipScreen::Path::kAvx512, KinshipScreen::Path::kPopcnt}) {
    if (KinshipScreen::available(path)) return path;
  }
  return KinshipScreen::Path::kPortable;
}

}  // namespace

void KinshipScreen::build(const GenotypeStore& store, const std::vector<int>& people, int threads) {
  const std::vector<int> snps = twoAlleleMarkers(store);
  markers_ = static_cast<int>(snps.size());
  // Rounded up: 65 markers take 2 words, and the unused high bits stay 0 and count nowhere.
  words_ = (snps.size() + 63) / 64;
  const std::size_t stride = 4 * words_;
  planes_.assign(people.size() * stride, 0);
  slot_.assign(store.indId.size(), -1);
  // If a person is listed twice, the later position stays in slot_.
  for (std::size_t p = 0; p < people.size(); ++p) slot_[static_cast<std::size_t>(people[p])] = static_cast<int>(p);
  // Threads need no lock: each writes only the strides of its own people.
  parallelFor(people.size(), threads, [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1; ++p) {
      const std::uint8_t* codes = store.codesOf(people[p]);
      std::uint64_t* plane = planes_.data() + p * stride;
      for (std::size_t k = 0; k < snps.size(); ++k) {
        // Codes of a two-allele marker: 0 first allele twice, 1 and 2
        // heterozygous, 3 second allele twice; above 3 missing or not read.
        const std::uint32_t code = GenotypeStore::codeIn(codes, store.coding(snps[k]));
        // The marker at place 70 goes to word 1, bit 6.
        const std::size_t w = k / 64;
        const std::uint64_t bit = std::uint64_t{1} << (k % 64);
        // An untyped marker leaves all four planes at 0.
        if (code > 3) continue;
        const std::size_t which = code == 0 ? 0 : code == 3 ? 2 : 1;
        plane[which * words_ + w] |= bit;
        plane[3 * words_ + w] |= bit;
      }
    }
  });
}

ScreenCounts KinshipScreen::count(int a, int b) const {
  ScreenCounts c;
  countRange(a, b, b + 1, &c);
  return c;
}

bool KinshipScreen::available(Path path) {
  const CpuFeatures& cpu = cpuFeatures();
  switch (path) {
    case Path::kAvx512: return cpu.avx512vpopcntdq && cpu.avx512bw && cpu.avx512vl;
    case Path::kPopcnt: return cpu.popcnt;
    case Path::kPortable: break;
  }
  return true;
}

void KinshipScreen::countRange(int a, int b0, int b1, ScreenCounts* out) const {
  // Chosen once, on the first call, and shared by all later ones.
  static const Path kFastest = fastestPath();
  countRange(a, b0, b1, out, kFastest);
}

void KinshipScreen::countRange(int a, int b0, int b1, ScreenCounts* out, Path path) const {
  const std::size_t stride = 4 * words_;
  countRangeOf(path)(planes_.data() + static_cast<std::size_t>(a) * stride, planes_.data(), stride,
                     words_, b0, b1, out);
}

// With hethet 30, ibs0 5, hetFirst 40 and hetSecond 60 this gives (30 - 10) / 100 = 0.2. Many
// opposite homozygotes make it negative.
double KinshipScreen::kinship(const ScreenCounts& c) {
  const int het = c.hetFirst + c.hetSecond;
  if (het == 0) return std::numeric_limits<double>::quiet_NaN();
  return (c.hethet - 2.0 * c.ibs0) / het;
}

// The same counts give 20 / 80 + 0.5 - 0.25 * 100 / 40 = 0.125 here, against 0.2 from kinship().
// Where both heterozygote counts are equal, the last two terms cancel and the two estimates agree.
double KinshipScreen::kinshipBetweenFamilies(const ScreenCounts& c) {
  const int m = std::min(c.hetFirst, c.hetSecond);
  if (m == 0) return std::numeric_limits<double>::quiet_NaN();
  return (c.hethet - 2.0 * c.ibs0) / (2.0 * m) + 0.5 - 0.25 * (c.hetFirst + c.hetSecond) / m;
}

bool KinshipScreen::passes(const ScreenCounts& c, double threshold) {
  // Tested before the estimate, so a pair with 4999 shared markers passes even when its estimate
  // is negative.
  if (c.both < kMinScreenMarkers) return true;
  const double phi = kinship(c);
  // Written as a negated comparison because any comparison with NaN is false; phi >= threshold
  // would drop those pairs. An estimate equal to the threshold passes too.
  return !(phi < threshold);  // NaN passes
}

}  // namespace pedtally
