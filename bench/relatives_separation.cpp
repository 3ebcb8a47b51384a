// How often each relationship is told apart from the others by the linked
// likelihoods, five relationships and the six extended ones together: pairs
// of every relationship made by gene dropping through the pedigree that
// connects them (every meiosis with crossovers along the map, Haldane's
// function, no interference), with genotyping errors and missing genotypes,
// scored by calcLLR and calcExtendedLLR. For each true relationship: how
// many pairs have their best LOD at the truth and where the others go; then
// how many the flag rule (the recorded relationship's LOD more than 2 below
// the best) would flag were the pedigree to record each scored
// relationship: the truth's column is the false flags, every other column
// the errors caught.
//   relatives_separation KIND MARKERS [PAIRS [SEED]]
//     KIND: snp (two alleles, minor frequency 0.05 to 0.5) or msat (8
//     alleles); MARKERS spread evenly over 22 chromosomes of 160 cM.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/draws.h"
#include "model/extended_chains.h"
#include "model/likelihood.h"
#include "model/scored_relationships.h"
#include "model/verdict.h"

using namespace pedtally;

namespace {

constexpr int kChromosomes = 22;
constexpr double kChromosomeCm = 160;
constexpr double kErrorRate = 0.005, kMissing = 0.01;
constexpr double kDoubledErrorRate = 0.02;  // the default rate, 0.01, as the run holds it

// A pedigree connecting the pair: members with parents first, each with its
// parents' indices, -1 for one from outside.
struct Truth {
  const char* name;
  int code;  // the relationship's code (relationships.h, extended_relationships.h)
  std::vector<std::array<int, 2>> parents;
  int x, y;
};

const Truth kTruths[] = {
    {"parent/offspring", kParentOffspring, {{-1, -1}, {0, -1}}, 0, 1},
    {"full sibs", kFullSibs, {{-1, -1}, {-1, -1}, {0, 1}, {0, 1}}, 2, 3},
    {"half sibs", kHalfSibs, {{-1, -1}, {0, -1}, {0, -1}}, 1, 2},
    {"grandparent", kGrandparent, {{-1, -1}, {0, -1}, {1, -1}}, 0, 2},
    {"avuncular", kAvuncular, {{-1, -1}, {-1, -1}, {0, 1}, {0, 1}, {3, -1}}, 2, 4},
    {"great-grandparent", kGreatGrandparent, {{-1, -1}, {0, -1}, {1, -1}, {2, -1}}, 0, 3},
    {"half-avuncular", kHalfAvuncular, {{-1, -1}, {0, -1}, {0, -1}, {2, -1}}, 1, 3},
    {"first cousins", kFirstCousins, {{-1, -1}, {-1, -1}, {0, 1}, {0, 1}, {2, -1}, {3, -1}}, 4, 5},
    {"half first cousins", kHalfFirstCousins, {{-1, -1}, {0, -1}, {0, -1}, {1, -1}, {2, -1}}, 3, 4},
    {"unrelated", kUnrelated, {{-1, -1}, {-1, -1}}, 0, 1},
};

// The scored relationships: the five, then the extended ones.
constexpr int kScored = kMaxScored;

MarkerMap makeMap(bool snp, int markers, Draws& draws) {
  MarkerMap m;
  m.nChrom = kChromosomes;
  const int perChromosome = markers / kChromosomes;
  const double spacing = kChromosomeCm / perChromosome;
  const double r = 0.5 * (1 - std::exp(-2 * spacing / 100));
  for (int i = 0; i < kChromosomes; ++i) {
    m.nMarkers.push_back(perChromosome);
    m.recFrac.emplace_back(perChromosome - 1, r);
    m.alleleFreq.emplace_back();
    for (int j = 0; j < perChromosome; ++j) {
      std::vector<double> f;
      if (snp) {
        const double p = 0.05 + 0.45 * draws.uniform();
        f = {p, 1 - p};
      } else {
        double sum = 0;
        for (int a = 0; a < 8; ++a) sum += f.emplace_back(0.2 + draws.uniform());
        for (double& x : f) x /= sum;
      }
      m.alleleFreq.back().push_back(f);
    }
  }
  return m;
}

using Haplotype = std::vector<std::vector<int>>;  // [chromosome][marker]

Haplotype founderHaplotype(const MarkerMap& m, Draws& draws) {
  Haplotype h(m.nChrom);
  for (int i = 0; i < m.nChrom; ++i) {
    for (int j = 0; j < m.nMarkers[i]; ++j) h[i].push_back(draws.allele(m.alleleFreq[i][j]));
  }
  return h;
}

// What a parent passes on: its two haplotypes in turn, switching at each
// crossover.
Haplotype meiosis(const MarkerMap& m, const std::array<Haplotype, 2>& parent, Draws& draws) {
  Haplotype h(m.nChrom);
  for (int i = 0; i < m.nChrom; ++i) {
    int copy = draws.coin();
    for (int j = 0; j < m.nMarkers[i]; ++j) {
      if (j && draws.uniform() < m.recFrac[i][j - 1]) copy = 1 - copy;
      h[i].push_back(parent[copy][i][j]);
    }
  }
  return h;
}

struct Genotypes {
  MarkerTable a, b;
};

// The pair's genotypes as typed: errors replace a genotype by one drawn
// from the frequencies, missing ones are 0/0.
Genotypes typed(const MarkerMap& m, const std::array<Haplotype, 2>& h, Draws& draws) {
  Genotypes g{MarkerTable(m.nChrom), MarkerTable(m.nChrom)};
  for (int i = 0; i < m.nChrom; ++i) {
    for (int j = 0; j < m.nMarkers[i]; ++j) {
      int x = h[0][i][j], y = h[1][i][j];
      if (draws.uniform() < kErrorRate) {
        x = draws.allele(m.alleleFreq[i][j]);
        y = draws.allele(m.alleleFreq[i][j]);
      }
      if (draws.uniform() < kMissing) x = y = 0;
      g.a[i].push_back(x);
      g.b[i].push_back(y);
    }
  }
  return g;
}

std::array<Genotypes, 2> dropGenes(const MarkerMap& m, const Truth& t, Draws& draws) {
  std::vector<std::array<Haplotype, 2>> member(t.parents.size());
  for (std::size_t k = 0; k < t.parents.size(); ++k) {
    for (int side = 0; side < 2; ++side) {
      const int p = t.parents[k][side];
      member[k][side] = p < 0 ? founderHaplotype(m, draws) : meiosis(m, member[p], draws);
    }
  }
  return {typed(m, member[t.x], draws), typed(m, member[t.y], draws)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: relatives_separation snp|msat MARKERS [PAIRS [SEED]]\n");
    return 2;
  }
  const bool snp = std::string(argv[1]) == "snp";
  const int markers = std::atoi(argv[2]);
  const int pairs = argc > 3 ? std::atoi(argv[3]) : 100;
  Draws draws(argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 35);
  if (markers < 2 * kChromosomes || pairs < 1) {
    std::fprintf(stderr, "relatives_separation: at least %d markers and one pair\n", 2 * kChromosomes);
    return 2;
  }
  const MarkerMap m = makeMap(snp, markers, draws);
  const ExtendedTransitions transitions(m.recFrac);

  std::printf("%s, %d markers (%d per chromosome), %d pairs of each truth, error %.3f, missing %.2f\n",
              snp ? "SNPs" : "microsatellites (8 alleles)", markers,
              markers / kChromosomes, pairs, kErrorRate, kMissing);
  std::printf("%-20s %5s  %s\n", "truth", "best", "inferred otherwise (pairs)");
  std::vector<std::array<int, kScored>> flaggedAs;
  for (const Truth& t : kTruths) {
    int right = 0;
    std::array<int, kScored> inferred{}, flagged{};
    for (int k = 0; k < pairs; ++k) {
      const std::array<Genotypes, 2> g = dropGenes(m, t, draws);
      LlrVector llr;
      ExtendedLlr extended;
      calcLLR(m.nChrom, m.nMarkers, m.recFrac, m.alleleFreq, g[0].a, g[0].b, g[1].a, g[1].b, llr,
              kDoubledErrorRate);
      calcExtendedLLR(m.nChrom, m.nMarkers, transitions, m.alleleFreq, g[0].a, g[0].b, g[1].a,
                      g[1].b, extended, kDoubledErrorRate);
      // The verdict as a run gives it, for each relationship the pedigree
      // might record.
      const ScoredLods lods = scoredLods(llr, extended);
      const int best = scoredPosition(judgePair(lods, t.code).inferred);
      ++inferred[best];
      right += scoredCode(best) == t.code;
      for (int s = 0; s < kScored; ++s) flagged[s] += judgePair(lods, scoredCode(s)).flagged;
    }
    flaggedAs.push_back(flagged);
    std::string others;
    for (int s = 0; s < kScored; ++s) {
      if (scoredCode(s) == t.code || inferred[s] == 0) continue;
      char part[80];
      std::snprintf(part, sizeof part, "%s%s %d", others.empty() ? "" : ", ",
                    relationshipName(scoredCode(s)), inferred[s]);
      others += part;
    }
    std::printf("%-20s %5d  %s\n", t.name, right, others.c_str());
  }
  std::printf("\npairs flagged if recorded as:\n%-20s", "truth");
  for (int s = 0; s < kScored; ++s) {
    const int code = scoredCode(s);
    std::printf(" %5s", code < kRelationshipCount ? kRelationships[code].shortLabel
                                                  : extendedRelationship(code).shortLabel);
  }
  std::printf("\n");
  for (std::size_t k = 0; k < flaggedAs.size(); ++k) {
    std::printf("%-20s", kTruths[k].name);
    for (int s = 0; s < kScored; ++s) std::printf(" %5d", flaggedAs[k][s]);
    std::printf("\n");
  }
  return 0;
}
