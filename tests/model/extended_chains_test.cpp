// The chains of the extended relationships against brute force: the
// pedigree that connects the pair, every meiosis on its paths followed
// marker by marker, and the likelihood summed over every sequence of
// inheritance vectors along a few linked markers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "model/extended_chains.h"
#include "model/likelihood.h"
#include "support/inheritance_vectors.h"

namespace pedtally {
namespace {

const PairPedigree kGrandparent{"grandparent", {{-1, -1}, {0, -1}, {1, -1}}, 0, 2};
const PairPedigree kGreatGrandparent{
    "great-grandparent", {{-1, -1}, {-1, 0}, {1, -1}, {-1, 2}}, 0, 3};
const PairPedigree kAvuncular{
    "avuncular", {{-1, -1}, {-1, -1}, {0, 1}, {0, 1}, {-1, 3}}, 2, 4};
const PairPedigree kHalfAvuncular{
    "half-avuncular", {{-1, -1}, {0, -1}, {-1, 0}, {2, -1}}, 3, 1};
const PairPedigree kFirstCousins{
    "first cousins", {{-1, -1}, {-1, -1}, {0, 1}, {0, 1}, {2, -1}, {-1, 3}}, 4, 5};
const PairPedigree kHalfFirstCousins{
    "half first cousins", {{-1, -1}, {0, -1}, {-1, 0}, {1, -1}, {2, -1}}, 3, 4};
// Indexed as kExtendedRelationships.
const PairPedigree* const kPedigrees[kExtendedCount] = {
    &kGrandparent,   &kGreatGrandparent, &kAvuncular,
    &kHalfAvuncular, &kFirstCousins,     &kHalfFirstCousins};

// One chromosome of a pair: each marker's weights of IBD 0, 1, 2 and the
// fractions of the intervals between them.
struct Chromosome {
  std::vector<IbdWeights> e;
  std::vector<double> r;
};

// ln of the sum, over every sequence of inheritance vectors along the
// markers, of its chance times its emissions: every sequence one term, in
// long double.
double bruteForce(const Inheritance& h, const Chromosome& c) {
  const unsigned vectors = 1U << h.meioses;
  const int markers = static_cast<int>(c.e.size());
  long double total = 0;
  std::vector<unsigned> seq(markers, 0);
  std::vector<long double> partial(markers + 1);
  partial[0] = 1;
  int m = 0;
  // An odometer over the sequences, the products of the common beginnings
  // kept in partial[].
  while (true) {
    const unsigned v = seq[m];
    long double w;
    if (m == 0) {
      w = 1.0L / vectors;
    } else {
      w = 1;
      const long double r = c.r[m - 1];
      for (int k = 0; k < h.meioses; ++k) w *= ((v ^ seq[m - 1]) >> k & 1U) ? r : 1 - r;
    }
    partial[m + 1] = partial[m] * w * c.e[m].w[h.ibd[v]];
    if (m + 1 < markers) {
      seq[++m] = 0;
      continue;
    }
    total += partial[m + 1];
    while (m >= 0 && ++seq[m] == vectors) --m;
    if (m < 0) break;
  }
  return static_cast<double>(std::log(total));
}

// ln ratio of one chain along one chromosome.
double chainRatio(int chain, const Chromosome& c) {
  const ChainShape& shape = chainShape(chain);
  ChainForward f;
  f.start(shape, c.e[0]);
  std::vector<double> weights(shape.states * shape.states);
  for (std::size_t j = 1; j < c.e.size(); ++j) {
    chainTransitions(chain, c.r[j - 1], weights.data());
    f.step(shape, weights.data(), c.e[j]);
  }
  return f.lnRatio();
}

// Random markers and their genotypes, 15 % of alleles missing, their
// weights through calcPrX at the given doubled error rate; intervals with
// fractions 0, 0.5, near 0 or anywhere between.
struct RandomPairs {
  std::mt19937 rng;
  explicit RandomPairs(unsigned seed) : rng(seed) {}

  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  double fraction() {
    switch (pick(4)) {
      case 0: return 0;
      case 1: return 0.5;
      case 2: return 0.001;
      default: return uniform(0, 0.5);
    }
  }
  double errorRate() {
    const double rates[] = {0, 0.02, 0.37, 1};
    return rates[pick(4)];
  }
  // One marker: its frequencies and the pair's four alleles, drawn alike
  // (the same genotype twice), as opposite homozygotes, or any way.
  enum Kind { kAny, kAlike, kOpposite };
  void marker(std::vector<double>& freq, std::array<int, 4>& g, Kind kind = kAny) {
    const int n = 2 + pick(3);
    freq.assign(n, 0);
    double sum = 0;
    for (double& f : freq) sum += (f = uniform(0.05, 1));
    for (double& f : freq) f /= sum;
    for (int& a : g) a = uniform(0, 1) < 0.15 ? 0 : 1 + pick(n);
    if (kind == kAlike) {
      g[2] = g[0];
      g[3] = g[1];
    } else if (kind == kOpposite && g[0] && g[1] && g[2] && g[3]) {
      g = {1, 1, 2, 2};
    }
  }
  IbdWeights weights(double err, Kind kind) {
    std::vector<double> freq;
    std::array<int, 4> g;
    marker(freq, g, kind);
    double lnP0, lnP1, lnP2;
    calcPrX(g[0], g[1], g[2], g[3], freq, lnP0, lnP1, lnP2, err);
    return ibdWeights(lnP1 - lnP0, lnP2 - lnP0);
  }
  Chromosome chromosome(int markers, double err, Kind kind = kAny) {
    Chromosome c;
    for (int j = 0; j < markers; ++j) {
      c.e.push_back(weights(err, kind));
      if (j) c.r.push_back(fraction());
    }
    return c;
  }
};

void expectSame(double brute, double chain, const std::string& what) {
  if (std::isinf(brute)) {
    EXPECT_EQ(brute, chain) << what;
  } else {
    EXPECT_NEAR(brute, chain, 1e-12) << what;  // the likelihoods to 1e-12 relative
  }
}

TEST(ExtendedChains, EachEqualsTheSumOverEveryInheritanceVector) {
  RandomPairs random(35);
  for (int chain = 0; chain < kExtendedCount; ++chain) {
    const Inheritance h = inheritanceOf(*kPedigrees[chain]);
    // As many markers as keep the sum near a quarter of a million terms.
    const int maxMarkers = std::min(5, 18 / h.meioses);
    for (int trial = 0; trial < 30; ++trial) {
      const double err = random.errorRate();
      const Chromosome c = random.chromosome(1 + trial % maxMarkers, err);
      expectSame(bruteForce(h, c), chainRatio(chain, c),
                 std::string(kPedigrees[chain]->name) + ", trial " + std::to_string(trial) +
                     ", err " + std::to_string(err));
    }
  }
}

// The brute force itself, held to the sib chains of calcLLR.
TEST(ExtendedChains, BruteForceGivesTheSibChains) {
  const PairPedigree fullSibs{"full sibs", {{-1, -1}, {-1, -1}, {0, 1}, {0, 1}}, 2, 3};
  const PairPedigree halfSibs{"half sibs", {{-1, -1}, {0, -1}, {0, -1}}, 1, 2};
  const Inheritance full = inheritanceOf(fullSibs), half = inheritanceOf(halfSibs);
  RandomPairs random(34);
  for (int trial = 0; trial < 30; ++trial) {
    const double err = random.errorRate();
    const int markers = 1 + trial % 4;
    std::vector<std::vector<double>> recFrac(1), freqs(markers);
    FrequencyTable freq(1);
    MarkerTable a1(1), b1(1), a2(1), b2(1);
    Chromosome c;
    for (int j = 0; j < markers; ++j) {
      std::array<int, 4> g;
      random.marker(freqs[j], g);
      freq[0].push_back(freqs[j]);
      a1[0].push_back(g[0]);
      b1[0].push_back(g[1]);
      a2[0].push_back(g[2]);
      b2[0].push_back(g[3]);
      double lnP0, lnP1, lnP2;
      calcPrX(g[0], g[1], g[2], g[3], freqs[j], lnP0, lnP1, lnP2, err);
      c.e.push_back(ibdWeights(lnP1 - lnP0, lnP2 - lnP0));
      if (j) c.r.push_back(std::max(0.001, random.fraction()));  // the sib chains' range
    }
    recFrac[0] = c.r;
    LlrVector llr;
    calcLLR(1, {markers}, recFrac, freq, a1, b1, a2, b2, llr, err);
    expectSame(bruteForce(full, c), llr[2], "full sibs, trial " + std::to_string(trial));
    expectSame(bruteForce(half, c), llr[3], "half sibs, trial " + std::to_string(trial));
  }
}

// At the two ends of linkage every chain is its relationship's IBD shares
// k0, k1, k2: over unlinked markers (r = 0.5) each marker adds
// ln(k0 + k1 exp(D1) + k2 exp(D2)); over markers that never recombine
// (r = 0) no state changes and the chromosome has ln(k0 + k1 exp(sum of
// D1) + k2 exp(sum of D2)). Long chromosomes of a pair alike at every
// marker and of opposite homozygotes, so that the forward values go far
// outside the range they are kept in.
TEST(ExtendedChains, UnlinkedAndUnbrokenChromosomesGiveTheIbdShares) {
  RandomPairs random(2000);
  for (int chain = 0; chain < kExtendedCount; ++chain) {
    const double* k = kExtendedRelationships[chain].ibd;
    for (RandomPairs::Kind kind : {RandomPairs::kAlike, RandomPairs::kOpposite}) {
      Chromosome c = random.chromosome(6000, 0.02, kind);
      double unlinked = 0, sum1 = 0, sum2 = 0;
      for (const IbdWeights& e : c.e) {
        unlinked += std::log(k[0] + k[1] * e.w[1] + k[2] * e.w[2]);
        sum1 += std::log(e.w[1]);
        sum2 += std::log(e.w[2]);
      }
      // ln(k0 + k1 exp(sum1) + k2 exp(sum2)), k2 = 0 for every chain.
      const double top = std::max(0.0, sum1);
      const double unbroken = top + std::log(k[0] * std::exp(-top) + k[1] * std::exp(sum1 - top));
      ASSERT_EQ(k[2], 0);
      ASSERT_GT(std::fabs(unlinked), 512 * std::log(2.0));  // past 2^256 or 2^-256 twice
      const std::string what = std::string(kExtendedRelationships[chain].name) +
                               (kind == RandomPairs::kAlike ? ", alike" : ", opposite");
      c.r.assign(c.r.size(), 0.5);
      EXPECT_NEAR(unlinked, chainRatio(chain, c), 1e-12 * std::fabs(unlinked)) << what;
      c.r.assign(c.r.size(), 0);
      EXPECT_NEAR(unbroken, chainRatio(chain, c), 1e-12 * std::max(1.0, std::fabs(unbroken))) << what;
    }
  }
}

// A sum near the bottom of the kept range times an emission of 1e-240
// falls below the smallest normal double; it is brought back without the
// factor overflowing (which made every later value nan). The grandparent
// chain on an unbroken chromosome: ln(k0 + k1 exp(sum of ln w1)).
TEST(ExtendedChains, ASubnormalSumIsRescaled) {
  Chromosome c;
  c.e.assign(202, IbdWeights{{1, 1e6, 1}});
  c.e[200].w[1] = 1e-107;
  c.e[201].w[1] = 1e-240;
  c.r.assign(c.e.size() - 1, 0);
  const int chain = pedtally::kGrandparent - pedtally::kFirstExtended;
  const double* k = kExtendedRelationships[chain].ibd;
  double sum1 = 0;
  for (const IbdWeights& e : c.e) sum1 += std::log(e.w[1]);
  const double expected = sum1 + std::log(k[1] + k[0] * std::exp(-sum1));
  // The subnormal product itself keeps only some 40 of a double's 53 bits.
  EXPECT_NEAR(chainRatio(chain, c), expected, 1e-6);
}

// A batch of pairs gives each pair the bits of its own pass, in the blocks
// and in the rest: 19 pairs (two blocks of 8 and 3 alone), some alike so
// that their values are rescaled on the way, one interval of r = 0.
TEST(ExtendedChains, ABatchGivesEveryPairItsOwnBits) {
  RandomPairs random(34);
  constexpr int kPairs = 19, kMarkers = 1500;
  std::vector<Chromosome> chromosomes;
  for (int k = 0; k < kPairs; ++k) {
    chromosomes.push_back(random.chromosome(kMarkers, 0.02, k % 3 ? RandomPairs::kAny : RandomPairs::kAlike));
  }
  std::vector<double> r = random.chromosome(kMarkers, 0.02).r;
  r[7] = 0;
  for (int chain = 0; chain < kExtendedCount; ++chain) {
    const ChainShape& shape = chainShape(chain);
    std::vector<double> weights(shape.states * shape.states), w1(kPairs), w2(kPairs);
    ChainBatch batch(chain, kPairs);
    for (int j = 0; j < kMarkers; ++j) {
      for (int k = 0; k < kPairs; ++k) {
        w1[k] = chromosomes[k].e[j].w[1];
        w2[k] = chromosomes[k].e[j].w[2];
      }
      if (j == 0) {
        batch.start(w1.data(), w2.data());
      } else {
        chainTransitions(chain, r[j - 1], weights.data());
        batch.step(weights.data(), w1.data(), w2.data());
      }
    }
    for (int k = 0; k < kPairs; ++k) {
      Chromosome c = chromosomes[k];
      c.r = r;
      EXPECT_EQ(batch.lnRatio(k), chainRatio(chain, c))
          << kExtendedRelationships[chain].name << ", pair " << k;
    }
  }
}

// The whole computation of a pair: calcPrX at every marker, the chains
// restarted on every chromosome, the map's weights computed once.
TEST(ExtendedChains, CalcExtendedLLRAddsTheChromosomes) {
  RandomPairs random(1983);
  for (int trial = 0; trial < 12; ++trial) {
    const double err = random.errorRate();
    const int nChrom = 1 + trial % 3;
    std::vector<int> nMarkers;
    std::vector<std::vector<double>> recFrac;
    FrequencyTable freq;
    MarkerTable a1, b1, a2, b2;
    std::vector<Chromosome> chromosomes;
    for (int i = 0; i < nChrom; ++i) {
      const int markers = 1 + random.pick(3);
      nMarkers.push_back(markers);
      Chromosome c;
      freq.emplace_back();
      for (MarkerTable* t : {&a1, &b1, &a2, &b2}) t->emplace_back();
      for (int j = 0; j < markers; ++j) {
        std::vector<double> f;
        std::array<int, 4> g;
        random.marker(f, g);
        double lnP0, lnP1, lnP2;
        calcPrX(g[0], g[1], g[2], g[3], f, lnP0, lnP1, lnP2, err);
        c.e.push_back(ibdWeights(lnP1 - lnP0, lnP2 - lnP0));
        if (j) c.r.push_back(random.fraction());
        freq.back().push_back(f);
        a1.back().push_back(g[0]);
        b1.back().push_back(g[1]);
        a2.back().push_back(g[2]);
        b2.back().push_back(g[3]);
      }
      recFrac.push_back(c.r);
      chromosomes.push_back(c);
    }
    const ExtendedTransitions transitions(recFrac);
    ExtendedLlr llr;
    llr.fill(99);
    calcExtendedLLR(nChrom, nMarkers, transitions, freq, a1, b1, a2, b2, llr, err);
    ExtendedLlr swapped;
    calcExtendedLLR(nChrom, nMarkers, transitions, freq, a2, b2, a1, b1, swapped, err);
    for (int chain = 0; chain < kExtendedCount; ++chain) {
      const Inheritance h = inheritanceOf(*kPedigrees[chain]);
      double want = 0;
      for (const Chromosome& c : chromosomes) want += bruteForce(h, c);
      const std::string what = std::string(kPedigrees[chain]->name) + ", trial " +
                               std::to_string(trial);
      expectSame(want, llr[chain], what);
      expectSame(llr[chain], swapped[chain], what + ", individuals swapped");
    }
  }
}

}  // namespace
}  // namespace pedtally
