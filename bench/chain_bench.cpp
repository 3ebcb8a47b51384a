// The extended relationships' chains on one thread: nanoseconds per pair
// per marker of each chain's forward step, against the sib chains' step
// (full and half sibs together, as calcLLR runs them) in the same run, and a
// whole pair through calcExtendedLLR against calcLLR (best of three rounds
// taken in turn). The pairs are random genotypes on one map of random
// fractions; the cost of a step does not depend on the data.
//   chain_bench [PAIRS [MARKERS]]     (default 32 pairs, 20000 markers)
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "best_seconds.h"
#include "model/extended_chains.h"
#include "model/likelihood.h"

using namespace pedtally;

namespace {

struct Data {
  int pairs, markers;
  std::vector<double> r;                 // per interval, one chromosome
  std::vector<std::vector<double>> freq;  // per marker
  MarkerTable a1, b1, a2, b2;            // per pair: one chromosome of its genotypes
  std::vector<double> D1, D2;            // per pair and marker
  // The map as calcLLR reads it.
  std::vector<int> nMarkers;
  std::vector<std::vector<double>> recFrac;
  FrequencyTable freqTable;
};

Data makeData(int pairs, int markers) {
  Data d{pairs, markers, {}, {}, {}, {}, {}, {}, {}, {}, {markers}, {}, {}};
  std::mt19937 rng(35);
  std::uniform_real_distribution<double> u(0, 1);
  for (int j = 1; j < markers; ++j) d.r.push_back(0.001 + 0.05 * u(rng));
  for (int j = 0; j < markers; ++j) {
    const double p = 0.05 + 0.9 * u(rng);
    d.freq.push_back({p, 1 - p});
  }
  for (int k = 0; k < pairs; ++k) {
    for (MarkerTable* t : {&d.a1, &d.b1, &d.a2, &d.b2}) t->emplace_back();
    for (int j = 0; j < markers; ++j) {
      int g[4];
      for (int& a : g) a = u(rng) < 0.01 ? 0 : u(rng) < d.freq[j][0] ? 1 : 2;
      d.a1[k].push_back(g[0]);
      d.b1[k].push_back(g[1]);
      d.a2[k].push_back(g[2]);
      d.b2[k].push_back(g[3]);
      double lnP0, lnP1, lnP2;
      calcPrX(g[0], g[1], g[2], g[3], d.freq[j], lnP0, lnP1, lnP2, 0.02);
      d.D1.push_back(lnP1 - lnP0);
      d.D2.push_back(lnP2 - lnP0);
    }
  }
  d.recFrac = {d.r};
  d.freqTable = {d.freq};
  return d;
}

volatile double sink;

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 32;
  const int markers = argc > 2 ? std::atoi(argv[2]) : 20000;
  if (pairs < 1 || markers < 2) {
    std::fprintf(stderr, "usage: chain_bench [PAIRS [MARKERS]]\n");
    return 2;
  }
  const Data d = makeData(pairs, markers);
  const ExtendedTransitions transitions({d.r});
  std::vector<IbdWeights> weights;
  for (std::size_t k = 0; k < d.D1.size(); ++k) weights.push_back(ibdWeights(d.D1[k], d.D2[k]));

  std::vector<std::function<void()>> runs;
  // The sib chains' step, stay and flip computed for each pair as calcLLR does.
  runs.push_back([&] {
    double total = 0;
    for (int k = 0; k < pairs; ++k) {
      const double* D1 = &d.D1[static_cast<std::size_t>(k) * markers];
      const double* D2 = &d.D2[static_cast<std::size_t>(k) * markers];
      SibChains chains;
      chains.start(D1[0], D2[0]);
      for (int j = 1; j < markers; ++j) {
        double stay, flip;
        intervalWeights(d.r[j - 1], stay, flip);
        chains.step(stay, flip, D1[j], D2[j]);
      }
      LlrVector llr{};
      chains.close(llr);
      total += llr[2] + llr[3];
    }
    sink = total;
  });
  // The emission weights of the extended chains: two exponentials a marker,
  // shared by all of them.
  runs.push_back([&] {
    double total = 0;
    for (std::size_t k = 0; k < d.D1.size(); ++k) {
      const IbdWeights e = ibdWeights(d.D1[k], d.D2[k]);
      total += e.w[1] + e.w[2];
    }
    sink = total;
  });
  // Each chain's step alone, from weights computed beforehand.
  for (int c = 0; c < kExtendedCount; ++c) {
    runs.push_back([&, c] {
      const ChainShape& shape = chainShape(c);
      double total = 0;
      for (int k = 0; k < pairs; ++k) {
        const IbdWeights* e = &weights[static_cast<std::size_t>(k) * markers];
        ChainForward f;
        f.start(shape, e[0]);
        for (int j = 1; j < markers; ++j) f.step(shape, transitions.at(c, 0, j), e[j]);
        total += f.lnRatio();
      }
      sink = total;
    });
  }
  // Each chain over a batch of all the pairs (ChainBatch), one interval at
  // a time.
  std::vector<double> w1(weights.size()), w2(weights.size());  // [marker][pair]
  for (int k = 0; k < pairs; ++k) {
    for (int j = 0; j < markers; ++j) {
      const IbdWeights& e = weights[static_cast<std::size_t>(k) * markers + j];
      w1[static_cast<std::size_t>(j) * pairs + k] = e.w[1];
      w2[static_cast<std::size_t>(j) * pairs + k] = e.w[2];
    }
  }
  for (int c = 0; c < kExtendedCount; ++c) {
    runs.push_back([&, c] {
      ChainBatch batch(c, pairs);
      batch.start(w1.data(), w2.data());
      for (int j = 1; j < markers; ++j) {
        const std::size_t at = static_cast<std::size_t>(j) * pairs;
        batch.step(transitions.at(c, 0, j), &w1[at], &w2[at]);
      }
      double total = 0;
      for (int k = 0; k < pairs; ++k) total += batch.lnRatio(k);
      sink = total;
    });
  }
  // Whole pairs, calcPrX included.
  auto one = [](const MarkerTable& t, int k) { return MarkerTable{t[k]}; };
  std::vector<std::array<MarkerTable, 4>> genotypes;  // per pair
  for (int k = 0; k < pairs; ++k) {
    genotypes.push_back({one(d.a1, k), one(d.b1, k), one(d.a2, k), one(d.b2, k)});
  }
  using Genotypes = std::array<MarkerTable, 4>;
  auto overPairs = [&](double (*ratio)(const Genotypes&, const Data&, const ExtendedTransitions&)) {
    return [&, ratio] {
      double total = 0;
      for (const Genotypes& g : genotypes) total += ratio(g, d, transitions);
      sink = total;
    };
  };
  runs.push_back(overPairs([](const Genotypes& g, const Data& data, const ExtendedTransitions&) {
    LlrVector llr;
    calcLLR(1, data.nMarkers, data.recFrac, data.freqTable, g[0], g[1], g[2], g[3], llr, 0.02);
    return llr[2];
  }));
  runs.push_back(overPairs([](const Genotypes& g, const Data& data, const ExtendedTransitions& t) {
    ExtendedLlr llr;
    calcExtendedLLR(1, data.nMarkers, t, data.freqTable, g[0], g[1], g[2], g[3], llr, 0.02);
    return llr[0];
  }));
  // The map's weights, once per run.
  runs.push_back([&] { sink = ExtendedTransitions({d.r}).at(0, 0, 1)[0]; });

  const std::vector<double> best = bestSecondsTakingTurns(runs);
  const double pairMarkers = static_cast<double>(pairs) * markers;
  auto ns = [&](double seconds) { return seconds / pairMarkers * 1e9; };
  const double sib = ns(best[0]);
  std::printf("%d pairs x %d markers, one thread, ns per pair per marker (ratio to the sib chains' step):\n",
              pairs, markers);
  std::printf("  %-28s %7.2f  1.00\n", "sib chains (full + half)", sib);
  std::printf("  %-28s %7.2f  %.2f\n", "emission weights (shared)", ns(best[1]), ns(best[1]) / sib);
  // Each chain's line from its time in best[first + chain]; the sum of all
  // six with the emission weights.
  auto chainLines = [&](int first) {
    double all = ns(best[1]);
    for (int c = 0; c < kExtendedCount; ++c) {
      const double t = ns(best[first + c]);
      all += t;
      std::printf("  %-28s %7.2f  %.2f  (%d states)\n", kExtendedRelationships[c].name, t,
                  t / sib, chainShape(c).states);
    }
    std::printf("  %-28s %7.2f  %.2f\n", "all six, weights included", all, all / sib);
  };
  chainLines(2);
  std::printf("the same steps over a batch of all %d pairs, one interval at a time:\n", pairs);
  chainLines(2 + kExtendedCount);
  const int whole = 2 + 2 * kExtendedCount;
  const double classic = ns(best[whole]), extended = ns(best[whole + 1]);
  std::printf("whole pairs: calcLLR %.2f, calcExtendedLLR %.2f ns per pair per marker: %.2f x;"
              " both together %.2f x calcLLR\n",
              classic, extended, extended / classic, (classic + extended) / classic);
  std::printf("the map's weights of all six chains: %.1f ns per interval, once per run\n",
              best[whole + 2] / (markers - 1) * 1e9);
  return 0;
}
