// The likelihood kernels: IBS tally, genotype-pair probabilities and the
// log-likelihood ratios with their sib chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/likelihood.h"

namespace pedtally {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// runPrX starts its outputs at this value, because NaN compares unequal to everything: an output
// that calcPrX left unset would fail each EXPECT_EQ on it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Everything calcIBS and calcLLR read for one pair.
struct PairData {
  int nChrom = 0;
  std::vector<int> nMarkers;
  // recFrac[i][j - 1] is the fraction between markers j - 1 and j of chromosome i, so a chromosome
  // of n markers that goes to calcLLR carries n - 1 entries.
  std::vector<std::vector<double>> recFrac;
  // Indexed by chromosome, marker and allele number minus 1.
  FrequencyTable freq;
  MarkerTable a1, b1, a2, b2;

  // Appends a chromosome; each genotype pair is {a1, b1, a2, b2}.
  void addChromosome(const std::vector<std::array<int, 4>>& g, std::vector<double> rec,
                     const std::vector<std::vector<double>>& f) {
    ++nChrom;
    // The marker count comes from the genotypes alone, and the lengths of rec and f are not
    // checked against it. The IBS tests can therefore pass empty ones, while a pair meant for
    // calcLLR must bring matching lengths.
    nMarkers.push_back(static_cast<int>(g.size()));
    recFrac.push_back(std::move(rec));
    freq.push_back(f);
    a1.emplace_back();
    b1.emplace_back();
    a2.emplace_back();
    b2.emplace_back();
    for (const auto& m : g) {
      a1.back().push_back(m[0]);
      b1.back().push_back(m[1]);
      a2.back().push_back(m[2]);
      b2.back().push_back(m[3]);
    }
  }

  // Returns a changed copy, so one pair can be scored in several orders against the same
  // expectation.
  PairData swappedIndividuals() const {
    PairData s = *this;
    std::swap(s.a1, s.a2);
    std::swap(s.b1, s.b2);
    return s;
  }
  PairData swappedAlleles() const {  // within both individuals
    PairData s = *this;
    std::swap(s.a1, s.b1);
    std::swap(s.a2, s.b2);
    return s;
  }
};

// Takes neither map nor frequencies from the pair, since the IBS tally compares allele numbers
// only.
void runIBS(const PairData& p, int& n_typed, IbsCounts& ibs) {
  calcIBS(p.nChrom, p.nMarkers, n_typed, ibs, p.a1, p.b1, p.a2, p.b2);
}

// Entries 0 and 1 sum ln(P2/P0) and ln(P1/P0) over the markers; entries 2 and 3 are the full-sib
// and half-sib chains, which also depend on recFrac.
LlrVector runLLR(const PairData& p, double err) {
  LlrVector llr{};
  calcLLR(p.nChrom, p.nMarkers, p.recFrac, p.freq, p.a1, p.b1, p.a2, p.b2, llr, err);
  return llr;
}

// Equal up to a relative 1e-9, or the same infinity.
void expectClose(double expected, double actual, const std::string& what) {
  // The difference of two equal infinities is NaN, which is within no tolerance, so infinities are
  // compared for equality. An unexpected NaN fails in either branch.
  if (std::isinf(expected)) {
    EXPECT_EQ(expected, actual) << what;
  } else {
    // The tolerance is absolute for values up to 1 in size and grows with them above that: an
    // expected 250 allows 2.5e-7.
    EXPECT_NEAR(expected, actual, 1e-9 * std::max(1.0, std::fabs(expected))) << what;
  }
}

// ---------------------------------------------------------------------------
// calcIBS

struct IbsCase {
  std::array<int, 4> g;  // a1, b1, a2, b2
  // The number of shared alleles, used directly as the index into IbsCounts.
  int cls;
};

// One row per pattern of the IBS rule, A..D = 1..4; with negative and
// out-of-range numbers, which are compared like any other.
const IbsCase kIbsCases[] = {
    {{1, 1, 1, 1}, 2}, {{1, 2, 1, 2}, 2}, {{1, 2, 2, 1}, 2},
    {{1, 1, 1, 2}, 1}, {{1, 1, 2, 1}, 1}, {{1, 2, 1, 1}, 1}, {{1, 2, 2, 2}, 1},
    {{1, 2, 1, 3}, 1}, {{1, 2, 3, 1}, 1}, {{1, 2, 2, 3}, 1}, {{1, 2, 3, 2}, 1},
    {{1, 1, 2, 2}, 0}, {{1, 1, 2, 3}, 0}, {{1, 2, 3, 3}, 0}, {{1, 2, 3, 4}, 0},
    {{-1, -1, -1, -1}, 2}, {{-1, 99, 99, -1}, 2}, {{-1, 5, 5, 99}, 1},
    {{-1, -2, 1, 2}, 0}, {{INT_MIN, INT_MAX, INT_MAX, 7}, 1},
};

TEST(CalcIBS, ClassifiesEveryPatternWhateverTheOrder) {
  for (const auto& c : kIbsCases) {
    const auto [a1, b1, a2, b2] = c.g;
    // The genotype pair, the individuals swapped, and the alleles swapped
    // within either individual.
    const std::array<int, 4> variants[] = {{a1, b1, a2, b2}, {a2, b2, a1, b1},
                                           {b1, a1, a2, b2}, {a1, b1, b2, a2},
                                           {b1, a1, b2, a2}, {b2, a2, b1, a1}};
    for (const auto& v : variants) {
      PairData p;
      p.addChromosome({v}, {}, {{}});
      // The counts start at -1 so that adding to them without a reset shows: one typed marker
      // would then leave n_typed at 0 instead of 1.
      int n_typed = -1;
      IbsCounts ibs{-1, -1, -1};
      runIBS(p, n_typed, ibs);
      IbsCounts want{0, 0, 0};
      want[c.cls] = 1;
      EXPECT_EQ(n_typed, 1);
      EXPECT_EQ(ibs, want) << v[0] << "/" << v[1] << " with " << v[2] << "/" << v[3];
    }
  }
}

TEST(CalcIBS, MarkerWithAnyZeroAlleleIsCountedNowhere) {
  // Two chromosomes: a typed IBS 2 marker on each, and between them every
  // position of a single 0 (and an all-missing marker).
  PairData p;
  // The typed marker 3/4 with 4/3 comes first, then a 0 at a1, b1 and a2 in turn; the next
  // chromosome starts with the 0 at b2.
  p.addChromosome({{3, 4, 4, 3}, {0, 2, 1, 2}, {1, 0, 1, 2}, {1, 2, 0, 2}}, {0.1, 0.1, 0.1},
                  {{}, {}, {}, {}});
  // If 0 were compared like an allele, 0/0 with 0/0 would land in the IBS 2 count and 0/0 with 5/5
  // in the IBS 0 count, so both the typed total and the tally would be off.
  p.addChromosome({{1, 2, 1, 0}, {0, 0, 0, 0}, {0, 0, 5, 5}, {5, 5, 5, 5}}, {0.1, 0.1, 0.1},
                  {{}, {}, {}, {}});
  int n_typed;
  IbsCounts ibs;
  runIBS(p, n_typed, ibs);
  EXPECT_EQ(n_typed, 2);
  EXPECT_EQ(ibs, (IbsCounts{0, 0, 2}));
}

TEST(CalcIBS, OverwritesEarlierResults) {
  int n_typed = 77;
  IbsCounts ibs{5, 6, 7};
  PairData none;  // nChrom 0
  runIBS(none, n_typed, ibs);
  EXPECT_EQ(n_typed, 0);
  EXPECT_EQ(ibs, (IbsCounts{0, 0, 0}));

  PairData p;
  // The two markers share 0 and 1 alleles. Adding to the earlier results would give 79 typed and
  // {6, 7, 7} instead of 2 and {1, 1, 0}.
  p.addChromosome({{1, 1, 2, 2}, {1, 2, 2, 3}}, {0.2}, {{}, {}});
  n_typed = 77;
  ibs = {5, 6, 7};
  runIBS(p, n_typed, ibs);
  EXPECT_EQ(n_typed, 2);
  EXPECT_EQ(ibs, (IbsCounts{1, 1, 0}));
}

// Number of alleles the two genotypes share, as a multiset intersection.
int sharedAlleles(int a1, int b1, int a2, int b2) {
  std::array<int, 2> second{a2, b2};
  int shared = 0;
  for (int x : {a1, b1}) {
    auto it = std::find(second.begin(), second.end(), x);
    if (it != second.end()) {
      ++shared;
      *it = INT_MIN + 1;  // used up; never drawn below
    }
  }
  return shared;
}

TEST(CalcIBS, RandomPairsMatchSharedAlleleCounts) {
  std::mt19937 rng(20000824);
  // The ranges take in pairs without chromosomes, chromosomes without markers, and the allele 0. A
  // single allele is 0 one time in six, so a marker is typed with probability (5/6)^4, about 0.48,
  // and both outcomes are common.
  std::uniform_int_distribution<int> allele(-1, 4), chroms(0, 3), markers(0, 12);
  for (int trial = 0; trial < 300; ++trial) {
    PairData p;
    IbsCounts want{0, 0, 0};
    int wantTyped = 0;
    for (int c = chroms(rng); c > 0; --c) {
      std::vector<std::array<int, 4>> g(markers(rng));
      for (auto& m : g) {
        for (int& a : m) a = allele(rng);
        // Only 0 means missing here; -1 converts to true and is counted as a typed allele.
        if (m[0] && m[1] && m[2] && m[3]) {
          ++wantTyped;
          ++want[sharedAlleles(m[0], m[1], m[2], m[3])];
        }
      }
      p.addChromosome(g, {}, {});
    }
    for (const PairData& q : {p, p.swappedIndividuals(), p.swappedAlleles()}) {
      int n_typed;
      IbsCounts ibs;
      runIBS(q, n_typed, ibs);
      EXPECT_EQ(n_typed, ibs[0] + ibs[1] + ibs[2]);
      EXPECT_EQ(n_typed, wantTyped);
      EXPECT_EQ(ibs, want) << "trial " << trial;
    }
  }
}

// ---------------------------------------------------------------------------
// calcPrX

struct Freqs {
  double A, B, C, D;
};
using ProbFn = double (*)(const Freqs&);

// Joint probabilities of the two genotypes when the individuals share 0, 1 or 2 alleles by
// descent. For ABAB, P0 is (2AB)(2AB). P1 adds a shared A with two separate Bs, A·B·B, to a shared
// B with two separate As, B·A·A, giving A·B·(A + B). P2 is the frequency of one genotype, 2AB.
struct PrCase {
  const char* pattern;  // a1 b1 a2 b2 as letters
  ProbFn P0, P1, P2;
};

// Stands for sharing that a pattern rules out: two different genotypes cannot share both alleles
// by descent, and genotypes without a common allele cannot share even one.
double zero(const Freqs&) { return 0; }

// All fifteen patterns of equal and unequal alleles.
const PrCase kPrCases[] = {
    {"AAAA", [](const Freqs& p) { return p.A * p.A * p.A * p.A; },
     [](const Freqs& p) { return p.A * p.A * p.A; }, [](const Freqs& p) { return p.A * p.A; }},
    {"AAAB", [](const Freqs& p) { return 2 * p.A * p.A * p.A * p.B; },
     [](const Freqs& p) { return p.A * p.A * p.B; }, zero},
    {"AABA", [](const Freqs& p) { return 2 * p.A * p.A * p.A * p.B; },
     [](const Freqs& p) { return p.A * p.A * p.B; }, zero},
    {"AABB", [](const Freqs& p) { return p.A * p.A * p.B * p.B; }, zero, zero},
    {"AABC", [](const Freqs& p) { return 2 * p.A * p.A * p.B * p.C; }, zero, zero},
    {"ABAA", [](const Freqs& p) { return 2 * p.A * p.A * p.A * p.B; },
     [](const Freqs& p) { return p.A * p.A * p.B; }, zero},
    {"ABAB", [](const Freqs& p) { return 4 * p.A * p.A * p.B * p.B; },
     [](const Freqs& p) { return p.A * p.B * (p.A + p.B); },
     [](const Freqs& p) { return 2 * p.A * p.B; }},
    {"ABAC", [](const Freqs& p) { return 4 * p.A * p.A * p.B * p.C; },
     [](const Freqs& p) { return p.A * p.B * p.C; }, zero},
    {"ABBA", [](const Freqs& p) { return 4 * p.A * p.A * p.B * p.B; },
     [](const Freqs& p) { return p.A * p.B * (p.A + p.B); },
     [](const Freqs& p) { return 2 * p.A * p.B; }},
    {"ABBB", [](const Freqs& p) { return 2 * p.A * p.B * p.B * p.B; },
     [](const Freqs& p) { return p.A * p.B * p.B; }, zero},
    {"ABBC", [](const Freqs& p) { return 4 * p.A * p.B * p.B * p.C; },
     [](const Freqs& p) { return p.A * p.B * p.C; }, zero},
    {"ABCA", [](const Freqs& p) { return 4 * p.A * p.A * p.B * p.C; },
     [](const Freqs& p) { return p.A * p.B * p.C; }, zero},
    {"ABCB", [](const Freqs& p) { return 4 * p.A * p.B * p.B * p.C; },
     [](const Freqs& p) { return p.A * p.B * p.C; }, zero},
    {"ABCC", [](const Freqs& p) { return 2 * p.A * p.B * p.C * p.C; }, zero, zero},
    {"ABCD", [](const Freqs& p) { return 4 * p.A * p.B * p.C * p.D; }, zero, zero},
};

struct PrResult {
  double lnP0, lnP1, lnP2;
};

PrResult runPrX(const std::array<int, 4>& g, const std::vector<double>& freq, double err) {
  PrResult r{kNaN, kNaN, kNaN};
  calcPrX(g[0], g[1], g[2], g[3], freq, r.lnP0, r.lnP1, r.lnP2, err);
  return r;
}

// Allele numbers of a pattern under a letter-to-allele assignment.
std::array<int, 4> alleles(const char* pattern, const std::array<int, 4>& number) {
  std::array<int, 4> g{};
  for (int k = 0; k < 4; ++k) g[k] = number[pattern[k] - 'A'];
  return g;
}

// The six reorderings that must not change anything: the individuals
// swapped, the alleles swapped within either, and both.
std::vector<std::array<int, 4>> reorderings(const std::array<int, 4>& g) {
  const auto [a1, b1, a2, b2] = g;
  return {{a2, b2, a1, b1}, {b1, a1, a2, b2}, {a1, b1, b2, a2},
          {b1, a1, b2, a2}, {b2, a2, b1, a1}, {a2, b2, b1, a1}};
}

TEST(CalcPrX, FifteenPatternsFollowTheirFormulas) {
  const std::vector<double> freq{0.11, 0.23, 0.31, 0.35, 0.07};
  // Letters to allele numbers: in order, and scrambled (allele 5 on D).
  const std::array<int, 4> numberings[] = {{1, 2, 3, 4}, {4, 2, 1, 5}};
  for (const auto& number : numberings) {
    // Allele numbers start at 1 and the row at index 0, hence the subtraction. Under the scrambled
    // numbering A is 0.35 and D is 0.07, which catches a lookup that goes by position in the
    // pattern instead of by allele number.
    const Freqs p{freq[number[0] - 1], freq[number[1] - 1], freq[number[2] - 1],
                  freq[number[3] - 1]};
    for (const auto& c : kPrCases) {
      const double P0 = c.P0(p), P1 = c.P1(p), P2 = c.P2(p);
      for (double err : {0.02, 0.0, 0.5, 1.0}) {
        // Exact: the order of the multiplications is part of the result.
        const auto r = runPrX(alleles(c.pattern, number), freq, err);
        const std::string what = std::string(c.pattern) + " err " + std::to_string(err);
        EXPECT_EQ(r.lnP0, std::log(P0)) << what;
        // An error, with probability err, makes the pair look unrelated, so P0 is mixed into P1
        // and P2. A pattern with P1 = 0 then keeps err·P0 and a finite logarithm, unless err is 0.
        const double lnM1 = std::log(err * P0 + (1 - err) * P1);
        const double lnM2 = std::log(err * P0 + (1 - err) * P2);
        if (err == 0 && P1 == 0) {
          EXPECT_EQ(r.lnP1, -kInf) << what;
        } else {
          EXPECT_EQ(r.lnP1, lnM1) << what;
        }
        if (err == 0 && P2 == 0) {
          EXPECT_EQ(r.lnP2, -kInf) << what;
        } else {
          EXPECT_EQ(r.lnP2, lnM2) << what;
        }
        if (err == 1) {  // the mixture is P0 itself
          EXPECT_EQ(r.lnP1, r.lnP0) << what;
          EXPECT_EQ(r.lnP2, r.lnP0) << what;
        }
      }
    }
  }
}

TEST(CalcPrX, ReorderingTheGenotypesChangesNothing) {
  // With powers of two every product and mixture is exact, so the results
  // agree to the last bit; otherwise the multiplication order may move the
  // last bit.
  const std::vector<double> exact{0.5, 0.25, 0.125, 0.0625};
  const std::vector<double> general{0.11, 0.23, 0.31, 0.35};
  for (const auto& c : kPrCases) {
    const auto g = alleles(c.pattern, {1, 2, 3, 4});
    // 1/32 leaves 31/32 for the other part of the mixture, and both are exact in binary; 0.02 is
    // not, so the general run below is compared with EXPECT_DOUBLE_EQ, which allows a few units in
    // the last place.
    const auto e0 = runPrX(g, exact, 1.0 / 32);
    const auto g0 = runPrX(g, general, 0.02);
    for (const auto& v : reorderings(g)) {
      const auto e = runPrX(v, exact, 1.0 / 32);
      EXPECT_EQ(e.lnP0, e0.lnP0) << c.pattern;
      EXPECT_EQ(e.lnP1, e0.lnP1) << c.pattern;
      EXPECT_EQ(e.lnP2, e0.lnP2) << c.pattern;
      const auto r = runPrX(v, general, 0.02);
      EXPECT_DOUBLE_EQ(r.lnP0, g0.lnP0) << c.pattern;
      EXPECT_DOUBLE_EQ(r.lnP1, g0.lnP1) << c.pattern;
      EXPECT_DOUBLE_EQ(r.lnP2, g0.lnP2) << c.pattern;
    }
  }
}

TEST(CalcPrX, WorkedValues) {
  const std::vector<double> freq{0.5, 0.25};
  // P0 = 4·0.25·0.0625 = 0.0625, P1 = 0.125·0.75 = 0.09375 and P2 = 0.25. Mixed with err 0.02 they
  // give 0.093125 for P1 and 0.24625 for P2, whose logarithms are the values below.
  const auto het = runPrX({1, 2, 2, 1}, freq, 0.02);
  EXPECT_NEAR(het.lnP0, -2.772589, 5e-7);
  EXPECT_NEAR(het.lnP1, -2.373813, 5e-7);
  EXPECT_NEAR(het.lnP2, -1.401408, 5e-7);
  // P1 and P2 are both 0 here, so each mixture is only 0.02·P0 = 0.02·0.015625 = 0.0003125, and
  // the two logarithms are the same.
  const auto opposite = runPrX({1, 1, 2, 2}, freq, 0.02);
  EXPECT_NEAR(opposite.lnP0, -4.158883, 5e-7);
  EXPECT_NEAR(opposite.lnP1, -8.070906, 5e-7);
  EXPECT_NEAR(opposite.lnP2, -8.070906, 5e-7);
  // Without errors a homozygote pair gives 4, 3 and 2 times ln pA.
  const auto homo = runPrX({1, 1, 1, 1}, freq, 0.0);
  EXPECT_DOUBLE_EQ(homo.lnP0, 4 * std::log(0.5));
  EXPECT_DOUBLE_EQ(homo.lnP1, 3 * std::log(0.5));
  EXPECT_DOUBLE_EQ(homo.lnP2, 2 * std::log(0.5));
}

TEST(CalcPrX, MissingOrUnusableAlleleGivesOnes) {
  // Exactly three frequencies: a read past them would show under ASan.
  const std::vector<double> freq{0.2, 0.3, 0.5};
  // 4 is the first number past the row. INT_MIN requires the range check to come before the
  // subtraction of 1, which would overflow on it.
  const int unusable[] = {0, 4, 5, -1, -3, INT_MAX, INT_MIN};
  for (const auto& c : kPrCases) {
    const auto g = alleles(c.pattern, {1, 2, 3, 3});  // only three alleles exist
    for (int pos = 0; pos < 4; ++pos) {
      for (int bad : unusable) {
        auto h = g;
        h[pos] = bad;
        for (double err : {0.02, 0.0}) {
          const auto r = runPrX(h, freq, err);
          // The value itself matters less than its being the same in all three: the ratios use
          // only l1 - l0 and l2 - l0, which become 0, so such a marker adds nothing and weighs
          // every IBD state by 1.
          EXPECT_EQ(r.lnP0, 1.0) << c.pattern << " pos " << pos << " allele " << bad;
          EXPECT_EQ(r.lnP1, 1.0);
          EXPECT_EQ(r.lnP2, 1.0);
        }
      }
    }
  }
  const auto allBad = runPrX({0, -1, 4, 0}, freq, 0.02);
  EXPECT_EQ(allBad.lnP0, 1.0);
  // No frequency row at all: every allele is out of range.
  const auto empty = runPrX({1, 1, 1, 1}, {}, 0.02);
  EXPECT_EQ(empty.lnP0, 1.0);
  EXPECT_EQ(empty.lnP2, 1.0);
  // The last allele of the row is usable.
  const auto last = runPrX({3, 3, 3, 3}, freq, 0.0);
  EXPECT_DOUBLE_EQ(last.lnP2, 2 * std::log(0.5));
}

TEST(CalcPrX, ZeroFrequencyMakesEverythingImpossible) {
  // Allele 2 lies inside the row, so it is usable and must not give the ones of a missing allele.
  // Its frequency makes P0, P1 and P2 all 0, and the error mixture cannot lift them because it
  // draws on P0.
  const std::vector<double> freq{0.4, 0.0, 0.6};
  for (const std::array<int, 4> g : {std::array{1, 2, 2, 3}, std::array{2, 2, 2, 2}}) {
    const auto r = runPrX(g, freq, 0.02);
    EXPECT_EQ(r.lnP0, -kInf);
    EXPECT_EQ(r.lnP1, -kInf);
    EXPECT_EQ(r.lnP2, -kInf);
  }
}

// ---------------------------------------------------------------------------
// stepSibChains and calcLLR

TEST(StepSibChains, ImpossibleStateIsRebuiltFromTheOthers) {
  const double r = 0.15;
  // An indicator is unchanged when both or neither of two meioses recombined. With r = 0.15, stay
  // = 0.0225 + 0.7225 = 0.745 and flip = 0.255.
  const double stay = r * r + (1 - r) * (1 - r), flip = 1 - stay;
  const double D1 = -0.3, D2 = 0.8;
  // Full sibs have two indicators that move independently, so the weights are products: ss for
  // neither changing, sf for one given indicator, ff for both. Here they are 0.555025, 0.189975
  // and 0.065025, and ss + 2·sf + ff = 1.
  const double sf = stay * flip, ss = stay * stay, ff = flip * flip;

  struct Case {
    // Logarithmic weights. F1 stands for just one of the two equally likely IBD 1 states, which is
    // why it enters F0 and F2 with 2·sf, and why F1 itself can be kept by no change (ss) or by
    // both indicators changing (ff).
    std::array<double, 5> in;  // F0 F1 F2 H0 H1
  };
  const Case cases[] = {
      {{-1.2, -2.5, -0.7, -0.4, -1.9}},     // all possible: the plain formulas
      {{-1.2, -kInf, -0.7, -0.4, -kInf}},   // an IBD-1 state impossible
      {{-1.2, -kInf, -kInf, -0.4, -kInf}},  // IBD 1 and 2 impossible
      {{-1.2, -2.5, -kInf, -0.4, -1.9}},    // IBD 2 impossible
      {{-kInf, -2.5, -0.7, -kInf, -1.9}},   // IBD 0 impossible
      {{-kInf, -kInf, -0.7, -kInf, -1.9}},
      {{-kInf, -kInf, -kInf, -kInf, -kInf}},
      {{-kInf, kNaN, -kInf, -kInf, kNaN}},
  };
  // Sums two weighted states by factoring out the larger, so the exponentials stay at most 1. NaN
  // is tested first because std::max can drop it, and -infinity next because subtracting it from
  // itself gives NaN. With weights 0.37995 at -2.5 and 0.065025 at -0.7 the result is -0.7 +
  // ln(0.12783), about -2.757.
  auto fromOthers = [](double x, double wx, double y, double wy) {
    if (std::isnan(x) || std::isnan(y)) return kNaN;
    const double m = std::max(x, y);
    if (m == -kInf) return -kInf;
    return m + std::log(0.0 + wx * std::exp(x - m) + wy * std::exp(y - m));
  };
  // The exponent is 0 for finite x, so this comes to x + ln(wx): a half-sib chain has only one
  // other state to rebuild from.
  auto fromOther = [](double x, double wx) {
    if (std::isnan(x)) return kNaN;
    if (x == -kInf) return -kInf;
    return x + std::log(0.0 + wx * std::exp(x - x));
  };
  for (const auto& c : cases) {
    const auto [F0, F1, F2, H0, H1] = c.in;
    // Each formula factors out the state's own old value, which works only while that is finite;
    // at -infinity the differences would be infinite or NaN, hence the second branch. The placing
    // of the brackets around D1 and D2 counts, since the comparison is bit for bit.
    const double want[5] = {
        F0 != -kInf
            ? F0 + std::log(ss + 2 * sf * std::exp(F1 - F0) + ff * std::exp(F2 - F0))
            : fromOthers(F1, 2 * sf, F2, ff),
        F1 != -kInf ? F1 + (std::log(ss + ff + sf * (std::exp(F0 - F1) + std::exp(F2 - F1))) + D1)
                    : fromOthers(F0, sf, F2, sf) + D1,
        F2 != -kInf
            ? F2 + (std::log(ss + ff * std::exp(F0 - F2) + 2 * sf * std::exp(F1 - F2)) + D2)
            : fromOthers(F0, ff, F1, 2 * sf) + D2,
        H0 != -kInf ? H0 + std::log(stay + flip * std::exp(H1 - H0)) : fromOther(H1, flip),
        H1 != -kInf ? H1 + (std::log(stay + flip * std::exp(H0 - H1)) + D1)
                    : fromOther(H0, flip) + D1,
    };
    // The step updates these in place, while the new F1 and F2 still need the old F0. The
    // expectations above are built from the untouched inputs, so a value overwritten too early
    // would show.
    double got[5] = {F0, F1, F2, H0, H1};
    stepSibChains(stay, flip, D1, D2, got[0], got[1], got[2], got[3], got[4]);
    for (int s = 0; s < 5; ++s) {
      // NaN is unequal to itself, so EXPECT_EQ could not confirm it.
      if (std::isnan(want[s])) {
        EXPECT_TRUE(std::isnan(got[s])) << "state " << s;
      } else {
        // Bit for bit: the printed LODs depend on the last bits.
        EXPECT_EQ(got[s], want[s]) << "state " << s << " from " << F0 << " " << F1 << " "
                                   << F2 << " " << H0 << " " << H1;
      }
    }
  }
}

// Three markers, intervals 0.1 and 0.2; D1/D2 0.7/1.5, missing, -0.4/-2.0.
constexpr double kWorkedD1[3] = {0.7, 0.0, -0.4};
constexpr double kWorkedD2[3] = {1.5, 0.0, -2.0};
constexpr double kWorkedRec[2] = {0.1, 0.2};

TEST(CalcLLR, WorkedExampleThroughTheChainStep) {
  // All four full-sib indicator states start at 1/4. F1 takes ln 0.25 and not ln 0.5 because it is
  // one of the two IBD 1 states; the closing sum counts it twice.
  double F0 = std::log(0.25), F1 = std::log(0.25) + kWorkedD1[0],
         F2 = std::log(0.25) + kWorkedD2[0];
  double H0 = std::log(0.5), H1 = std::log(0.5) + kWorkedD1[0];
  for (int j = 1; j < 3; ++j) {
    const double r = kWorkedRec[j - 1];
    const double stay = r * r + (1 - r) * (1 - r);
    // The middle marker has D1 = D2 = 0 but still needs its step: skipping it would lose the
    // interval on one side of it, and with that the right stay and flip between the outer markers.
    stepSibChains(stay, 1 - stay, kWorkedD1[j], kWorkedD2[j], F0, F1, F2, H0, H1);
  }
  EXPECT_NEAR(F0 + std::log(std::exp(F2 - F0) + 2 * std::exp(F1 - F0) + 1), 0.324863, 5e-7);
  EXPECT_NEAR(H0 + std::log(std::exp(H1 - H0) + 1), 0.214492, 5e-7);
}

TEST(CalcLLR, WorkedExampleFromGenotypes) {
  // Without errors, A/B with A/B gives D1 = ln((pA + pB) / (4·pA·pB)) and
  // D2 = ln(1 / (2·pA·pB)); frequencies need not sum to 1, so any D1 and D2
  // can be reached by solving for pA and pB.
  auto frequencies = [](double D1, double D2) {
    // Product q and sum s are known, so pA and pB are the roots of x² - s·x + q. For D1 = 0.7 and
    // D2 = 1.5 they are about 0.750 and 0.149; for -0.4 and -2.0 pA even lies near 9.5. The root d
    // is real only if 2·D1 - D2 + ln 2 is at least 0, which holds for both calls.
    const double q = std::exp(-D2) / 2;   // pA·pB
    const double s = 4 * q * std::exp(D1);  // pA + pB
    const double d = std::sqrt(s * s - 4 * q);
    return std::vector<double>{(s + d) / 2, (s - d) / 2};
  };
  PairData p;
  p.addChromosome({{1, 2, 1, 2}, {1, 0, 1, 2}, {2, 1, 1, 2}}, {0.1, 0.2},
                  {frequencies(0.7, 1.5), {0.5, 0.5}, frequencies(-0.4, -2.0)});
  for (const PairData& q : {p, p.swappedIndividuals()}) {
    const auto llr = runLLR(q, 0.0);
    // The first two ratios are plain sums over the markers: 1.5 + 0 - 2.0 = -0.5 and 0.7 + 0 - 0.4
    // = 0.3. The middle marker gives 0 because its b1 is missing.
    EXPECT_NEAR(llr[0], -0.5, 1e-12);
    EXPECT_NEAR(llr[1], 0.3, 1e-12);
    EXPECT_NEAR(llr[2], 0.324863, 5e-7);
    EXPECT_NEAR(llr[3], 0.214492, 5e-7);
  }
}

// The four ratios by forward passes in plain probabilities over all four
// full-sib indicator states and both half-sib states, rescaled at every
// marker so that long chromosomes do not underflow.
LlrVector bruteForce(const PairData& p, double err) {
  LlrVector llr{0, 0, 0, 0};
  for (int i = 0; i < p.nChrom; ++i) {
    std::array<double, 4> full{};  // state bits: paternal, maternal indicator
    std::array<double, 2> half{};
    double logFull = 0, logHalf = 0;
    for (int j = 0; j < p.nMarkers[i]; ++j) {
      double l0, l1, l2;
      calcPrX(p.a1[i][j], p.b1[i][j], p.a2[i][j], p.b2[i][j], p.freq[i][j], l0, l1, l2, err);
      // Dividing by P0 makes the unrelated hypothesis weigh 1 at each marker, so the totals are
      // already likelihood ratios and need no separate pass for unrelated pairs.
      const double emit[3] = {1.0, std::exp(l1 - l0), std::exp(l2 - l0)};
      llr[0] += l2 - l0;
      llr[1] += l1 - l0;
      std::array<double, 4> nf{};
      std::array<double, 2> nh{};
      if (j == 0) {
        // Adding the two bits of t gives the number of alleles shared: states 1 and 2 both read
        // emit[1], state 3 reads emit[2].
        for (int t = 0; t < 4; ++t) nf[t] = 0.25 * emit[(t & 1) + (t >> 1)];
        for (int t = 0; t < 2; ++t) nh[t] = 0.5 * emit[t];
      } else {
        const double r = p.recFrac[i][j - 1];
        const double stay = r * r + (1 - r) * (1 - r), flip = 1 - stay;
        for (int t = 0; t < 4; ++t) {
          for (int s = 0; s < 4; ++s) {
            // The bits move independently, so their factors multiply. From state 1 to state 3 the
            // low bit stays and the high bit flips, which gives stay·flip.
            const double w = ((s & 1) == (t & 1) ? stay : flip) * ((s >> 1) == (t >> 1) ? stay : flip);
            nf[t] += full[s] * w;
          }
          nf[t] *= emit[(t & 1) + (t >> 1)];
        }
        for (int t = 0; t < 2; ++t) {
          nh[t] = (half[t] * stay + half[1 - t] * flip) * emit[t];
        }
      }
      // The product of these per-marker sums is the full likelihood ratio, so adding their
      // logarithms loses nothing to the rescaling. State 0 has emission 1 and stay is at least
      // 0.5, so the sums remain above 0 even where the other states are impossible.
      const double sf = nf[0] + nf[1] + nf[2] + nf[3], sh = nh[0] + nh[1];
      for (auto& v : nf) v /= sf;
      for (auto& v : nh) v /= sh;
      logFull += std::log(sf);
      logHalf += std::log(sh);
      full = nf;
      half = nh;
    }
    if (p.nMarkers[i] > 0) {
      llr[2] += logFull;
      llr[3] += logHalf;
    }
  }
  return llr;
}

void expectLlrClose(const LlrVector& want, const LlrVector& got, const std::string& what) {
  for (int k = 0; k < 4; ++k) expectClose(want[k], got[k], what + " llr[" + std::to_string(k) + "]");
}

TEST(CalcLLR, MatchesForwardPassInProbabilities) {
  std::mt19937 rng(67);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> chroms(1, 3), markers(1, 30), nAlleles(2, 6);
  const double errs[] = {0.02, 0.002, 0.2};
  for (int trial = 0; trial < 200; ++trial) {
    PairData p;
    for (int c = chroms(rng); c > 0; --c) {
      const int n = markers(rng);
      std::vector<std::array<int, 4>> g(n);
      std::vector<std::vector<double>> f(n);
      // Needs n to be at least 1, which the range of markers ensures; for 0 the size would wrap
      // round to a huge number.
      std::vector<double> rec(n - 1);
      for (double& r : rec) r = 0.001 + 0.499 * unit(rng);
      for (int m = 0; m < n; ++m) {
        const int k = nAlleles(rng);
        double sum = 0;
        // The added 0.02 keeps every frequency above 0, so P0 is not 0 and the differences of
        // logarithms stay finite.
        for (int a = 0; a < k; ++a) sum += (f[m].emplace_back(0.02 + unit(rng)));
        for (double& x : f[m]) x /= sum;
        std::uniform_int_distribution<int> pick(1, k);
        auto& gm = g[m];
        for (int& a : gm) a = pick(rng);
        // Share alleles often, so the IBD states carry weight.
        if (unit(rng) < 0.5) gm[2] = gm[0];
        if (unit(rng) < 0.3) gm[3] = gm[1];
        // Alleles are blanked after the sharing step, so that a 0 is not copied to the other
        // individual. About 0.95^4 = 0.81 of the markers stay complete.
        for (int& a : gm) {
          if (unit(rng) < 0.05) a = 0;
        }
      }
      p.addChromosome(g, rec, f);
    }
    const double err = errs[trial % 3];
    const auto want = bruteForce(p, err);
    const std::string what = "trial " + std::to_string(trial);
    expectLlrClose(want, runLLR(p, err), what);
    expectLlrClose(want, runLLR(p.swappedIndividuals(), err), what + " swapped individuals");
    expectLlrClose(want, runLLR(p.swappedAlleles(), err), what + " swapped alleles");
  }
}

TEST(CalcLLR, ClosedFormsForOneMarkerChromosomesAndUnlinkedMarkers) {
  const std::vector<double> f{0.3, 0.45, 0.25};
  const std::vector<std::array<int, 4>> g{{1, 2, 1, 2}, {1, 1, 1, 3}, {2, 3, 1, 1}, {3, 3, 3, 3}};
  auto D = [&](const std::array<int, 4>& m) {
    double l0, l1, l2;
    calcPrX(m[0], m[1], m[2], m[3], f, l0, l1, l2, 0.02);
    return std::pair{l1 - l0, l2 - l0};
  };
  double full = 0, half = 0, fullUnlinked = 0, halfUnlinked = 0;
  PairData single, unlinked;
  for (const auto& m : g) {
    const auto [D1, D2] = D(m);
    // With one marker there is no transition: the ratio is the average of the emissions over the
    // start states, and each chromosome adds its own logarithm.
    full += std::log(0.25 * (1 + 2 * std::exp(D1) + std::exp(D2)));
    half += std::log(0.5 * (1 + std::exp(D1)));
    fullUnlinked += std::log(0.25 + 0.5 * std::exp(D1) + 0.25 * std::exp(D2));
    halfUnlinked += std::log(0.5 + 0.5 * std::exp(D1));
    single.addChromosome({m}, {}, {f});
  }
  // At r = 0.5 both stay and flip are 0.5, so every state is entered with its start weight
  // whatever came before. Four markers on one chromosome then score like four chromosomes of one
  // marker.
  unlinked.addChromosome(g, {0.5, 0.5, 0.5}, {f, f, f, f});
  const auto s = runLLR(single, 0.02);
  EXPECT_NEAR(s[2], full, 1e-12);
  EXPECT_NEAR(s[3], half, 1e-12);
  const auto u = runLLR(unlinked, 0.02);
  EXPECT_NEAR(u[2], fullUnlinked, 1e-12);
  EXPECT_NEAR(u[3], halfUnlinked, 1e-12);
  // MZ twins and parent/offspring ignore the map.
  EXPECT_EQ(s[0], u[0]);
  EXPECT_EQ(s[1], u[1]);
}

TEST(CalcLLR, NothingTypedInBothGivesZeros) {
  const std::vector<double> f{0.5, 0.5};
  PairData p;
  p.addChromosome({{1, 2, 0, 0}, {0, 1, 2, 2}, {1, 1, 1, 0}, {3, 1, 1, 1}}, {0.01, 0.3, 0.5},
                  {f, f, f, f});  // allele 3 is out of range: treated as missing
  p.addChromosome({{0, 0, 0, 0}}, {}, {f});
  const auto llr = runLLR(p, 0.02);
  EXPECT_EQ(llr[0], 0.0);
  EXPECT_EQ(llr[1], 0.0);
  // The plain sums above add exact zeros, but the chains pass through logarithms and exponentials
  // of weights that total 1, which can leave a rounding error.
  EXPECT_NEAR(llr[2], 0.0, 1e-14);
  EXPECT_NEAR(llr[3], 0.0, 1e-14);
}

TEST(CalcLLR, OverwritesEarlierValues) {
  PairData none;
  // Adding to NaN or -infinity can never lead back to 0, so any accumulation onto old values
  // shows. The call is made directly because runLLR starts from zeros.
  LlrVector llr{9, -9, kNaN, -kInf};
  calcLLR(none.nChrom, none.nMarkers, none.recFrac, none.freq, none.a1, none.b1, none.a2,
          none.b2, llr, 0.02);
  EXPECT_EQ(llr, (LlrVector{0, 0, 0, 0}));

  const std::vector<double> f{0.2, 0.8};
  PairData p;
  p.addChromosome({{1, 2, 1, 2}, {2, 2, 1, 2}}, {0.05}, {f, f});
  const auto fresh = runLLR(p, 0.02);
  llr = {9, -9, kNaN, -kInf};
  calcLLR(p.nChrom, p.nMarkers, p.recFrac, p.freq, p.a1, p.b1, p.a2, p.b2, llr, 0.02);
  EXPECT_EQ(llr, fresh);
}

TEST(CalcLLR, WithoutErrorsImpossibleStatesKeepSibValuesFinite) {
  // err 0: A/A with B/B rules out IBD 1 and 2, A/A with A/B rules out IBD 2.
  const std::array<int, 4> ok{1, 2, 1, 2}, none{1, 1, 2, 2}, noTwo{1, 1, 1, 2},
      missing{0, 1, 1, 1};
  struct Case {
    const char* name;
    std::vector<std::vector<std::array<int, 4>>> chromosomes;
    // True just for the cases without a `none` marker. `noTwo` leaves P1/P0 at 1/(2·0.35), so its
    // D1 is about 0.357, while `none` makes D1 -infinity, and one such term decides the whole sum.
    bool parentOffspringPossible;
  };
  const Case cases[] = {
      {"IBD 2 ruled out inside", {{ok, noTwo, ok, noTwo, noTwo, ok}}, true},
      {"IBD 2 ruled out at the ends", {{noTwo, ok, ok}, {ok, noTwo}}, true},
      {"IBD 1 and 2 ruled out inside", {{ok, ok, none, ok, missing, ok}}, false},
      {"consecutive and at the ends", {{none, none, ok, noTwo, none}, {ok, none}}, false},
      {"across a missing marker", {{ok, none, missing, noTwo, ok}}, false},
      {"every marker", {{none, none, none, none}, {none}}, false},
  };
  const std::vector<double> f{0.35, 0.65};
  for (const auto& c : cases) {
    PairData p;
    for (const auto& g : c.chromosomes) {
      std::vector<double> rec;
      // The intervals differ, from 0.071 up to 0.351 for six markers, so a step that reads the
      // wrong interval changes the result; all stay below 0.5.
      for (std::size_t m = 1; m < g.size(); ++m) rec.push_back(0.001 + 0.07 * static_cast<double>(m));
      p.addChromosome(g, rec, std::vector<std::vector<double>>(g.size(), f));
    }
    const auto want = bruteForce(p, 0.0);
    for (const PairData& q : {p, p.swappedIndividuals()}) {
      const auto llr = runLLR(q, 0.0);
      // Each case has at least one marker that rules out IBD 2, which suffices to make the MZ twin
      // ratio -infinity.
      EXPECT_EQ(llr[0], -kInf) << c.name;
      if (c.parentOffspringPossible) {
        EXPECT_TRUE(std::isfinite(llr[1])) << c.name;
      } else {
        EXPECT_EQ(llr[1], -kInf) << c.name;
      }
      // Checks the reference itself first: were it infinite, the comparison below would accept an
      // equal infinity for the sib values, which must stay finite because IBD 0 remains possible
      // at every marker.
      ASSERT_TRUE(std::isfinite(want[2]) && std::isfinite(want[3])) << c.name;
      expectLlrClose(want, llr, c.name);
    }
  }
}

}  // namespace
}  // namespace pedtally
