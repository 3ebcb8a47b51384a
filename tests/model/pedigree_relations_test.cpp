// The relationships the recorded parents give pairs of small pedigrees:
// every class named, and the double, once-removed, inbred and looped ones
// that stay "other".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "model/extended_chains.h"
#include "model/extended_relationships.h"
#include "model/pedigree_relations.h"
#include "support/inheritance_vectors.h"

namespace pedtally {
namespace {

std::string nameOf(int code) {
  return isExtended(code) ? extendedRelationship(code).name : kRelationships[code].name;
}

struct PairCase {
  int id1, id2;
  int relationship;
  double kinship;
};

void expectPairs(const std::vector<PedigreeMember>& members, const std::vector<PairCase>& cases) {
  const Pedigree pedigree(members);
  for (const PairCase& c : cases) {
    const int i = pedigree.indexOf(c.id1), j = pedigree.indexOf(c.id2);
    ASSERT_GE(i, 0) << c.id1;
    ASSERT_GE(j, 0) << c.id2;
    for (const auto& [a, b] : {std::pair{i, j}, std::pair{j, i}}) {
      const PairRelation r = relatePair(pedigree, a, b);
      const std::string what = std::to_string(c.id1) + " with " + std::to_string(c.id2);
      EXPECT_EQ(nameOf(r.relationship), nameOf(c.relationship)) << what;
      EXPECT_EQ(r.kinship, c.kinship) << what;
    }
  }
}

// Three generations and a fourth: grandparents 1 and 2, their children 3
// and 4 (with spouses 5 and 6), 3's children 7 and 8 with 5 and 13 with 14,
// 4's child 9, 7's child 12 (with 11); 15, a child of 1 with 16, and 15's
// child 17.
const std::vector<PedigreeMember> kFamily = {
    {1, 0, 0},  {2, 0, 0},  {3, 1, 2},   {4, 1, 2},   {5, 0, 0},   {6, 0, 0},
    {7, 3, 5},  {8, 3, 5},  {9, 4, 6},   {11, 0, 0},  {12, 7, 11}, {13, 3, 14},
    {14, 0, 0}, {16, 0, 0}, {15, 1, 16}, {17, 15, 0},
};

TEST(RelatePair, EveryClassInAFamilyOfFourGenerations) {
  expectPairs(kFamily, {
                           {1, 3, kParentOffspring, 0.25},
                           {3, 4, kFullSibs, 0.25},
                           {7, 13, kHalfSibs, 0.125},
                           {3, 15, kHalfSibs, 0.125},
                           {1, 7, kGrandparent, 0.125},
                           {5, 12, kGrandparent, 0.125},
                           {1, 12, kGreatGrandparent, 0.0625},
                           {8, 12, kAvuncular, 0.125},
                           {4, 7, kAvuncular, 0.125},
                           {13, 12, kHalfAvuncular, 0.0625},
                           {15, 7, kHalfAvuncular, 0.0625},
                           {7, 9, kFirstCousins, 0.0625},
                           {9, 13, kFirstCousins, 0.0625},
                           {7, 17, kHalfFirstCousins, 0.03125},
                           {1, 2, kUnrelated, 0},
                           {5, 4, kUnrelated, 0},  // in-laws
                           {2, 17, kUnrelated, 0},
                           {9, 12, kOther, 0.03125},  // first cousins once removed
                           {17, 12, kOther, 0.015625},
                       });
}

TEST(RelatePair, ThroughParentsWithoutARecord) {
  // 20 and 23 share the father 21, who has no line; 31 (a record without
  // parents of its own beyond 30) links 30 to 32.
  expectPairs({{20, 21, 22}, {23, 21, 24}, {30, 0, 0}, {31, 30, 0}, {32, 31, 0}, {33, 0, 22}},
              {
                  {20, 23, kHalfSibs, 0.125},
                  {20, 33, kHalfSibs, 0.125},
                  {23, 33, kUnrelated, 0},
                  {30, 32, kGrandparent, 0.125},
                  {21, 20, kParentOffspring, 0.25},
              });
}

TEST(RelatePair, DoubleAndInbredRelationshipsAreOther) {
  // Two brothers (42, 43) marry two sisters (46, 47): their children 48 and
  // 49 are double first cousins. 76's father 70 is the father of 77's father
  // 72, and 76's mother 71 the mother of 77's mother 74: two half-avuncular
  // paths with the kinship of avuncular. 7 and 9 of kFamily, first cousins,
  // have 50, who is inbred; 50's children 51 and 53 are half sibs through an
  // inbred parent.
  std::vector<PedigreeMember> members = kFamily;
  members.insert(members.end(), {{40, 0, 0},  {41, 0, 0},  {42, 40, 41}, {43, 40, 41},
                                 {44, 0, 0},  {45, 0, 0},  {46, 44, 45}, {47, 44, 45},
                                 {48, 42, 46}, {49, 43, 47}, {70, 0, 0},  {71, 0, 0},
                                 {72, 70, 0}, {74, 0, 71}, {76, 70, 71}, {77, 72, 74},
                                 {50, 7, 9},  {51, 50, 0}, {53, 50, 0}});
  expectPairs(members, {
                           {48, 49, kOther, 0.125},
                           {42, 43, kFullSibs, 0.25},
                           {76, 77, kOther, 0.125},
                           {76, 72, kHalfSibs, 0.125},
                           {50, 7, kOther, 0.25 + 0.0625 / 2},
                           {50, 3, kOther, 0.1875},  // also through 9, 3's nephew
                           {51, 53, kOther, (0.5 + 0.0625 / 2) / 4},
                           {50, 4, kOther, 0.1875},
                       });
}

TEST(RelatePair, DescentLoopsGiveNoRelationship) {
  // 60 and 61 each recorded as the other's father; 62 below them.
  const Pedigree pedigree({{60, 61, 0}, {61, 60, 0}, {62, 60, 0}, {63, 0, 0}, {64, 63, 0}});
  const int below[] = {60, 61, 62};
  for (int id : below) {
    const PairRelation r = relatePair(pedigree, pedigree.indexOf(id), pedigree.indexOf(64));
    EXPECT_EQ(r.relationship, kOther) << id;
    EXPECT_TRUE(std::isnan(r.kinship)) << id;
  }
  EXPECT_EQ(relatePair(pedigree, pedigree.indexOf(63), pedigree.indexOf(64)).relationship,
            kParentOffspring);
}

TEST(RelatePair, DeepLinesOfDescent) {
  // 200,000 generations, each the only child of the one before: nothing on
  // the way may grow with the depth but memory.
  constexpr int kGenerations = 200000;
  std::vector<PedigreeMember> line;
  for (int g = 1; g <= kGenerations; ++g) line.push_back({g, g - 1, 0});
  const Pedigree pedigree(line);
  Kinship kinship(pedigree);
  const int last = kGenerations - 1;
  EXPECT_EQ(relatePair(pedigree, kinship, last, last - 1).relationship, kParentOffspring);
  EXPECT_EQ(relatePair(pedigree, kinship, last, last - 3).relationship, kGreatGrandparent);
  const PairRelation far = relatePair(pedigree, kinship, last - 10, last - 20);
  EXPECT_EQ(far.relationship, kOther);
  EXPECT_EQ(far.kinship, std::ldexp(1.0, -11));
  EXPECT_EQ(kinship(last, 0), 0);  // 2^-200001: below the smallest double
}

// Four generations of three or four, each parent drawn from the generation
// before (so that half sibs, cousins, loops and inbreeding come about), a
// spouse from outside (with a record or without), or not recorded.
std::vector<PedigreeMember> randomFamily(std::mt19937& rng) {
  std::vector<PedigreeMember> members;
  int next = 1;
  std::vector<int> previous;
  for (int k = 0; k < 3; ++k) {
    members.push_back({next, 0, 0});
    previous.push_back(next++);
  }
  for (int generation = 1; generation < 4; ++generation) {
    std::vector<int> current;
    const int size = 3 + static_cast<int>(rng() % 2);
    for (int k = 0; k < size; ++k) {
      auto parent = [&] {
        const auto u = rng() % 10;
        if (u < 6) return previous[rng() % previous.size()];
        if (u == 9) return 0;
        const int spouse = next++;
        if (u == 6) members.push_back({spouse, 0, 0});
        return spouse;
      };
      const int father = parent();
      int mother = parent();
      if (mother == father) mother = 0;
      members.push_back({next, father, mother});
      current.push_back(next++);
    }
    previous = current;
  }
  return members;
}

// The pedigree of the pair's ancestors (themselves included), ancestors
// first.
PairPedigree ancestorsOf(const Pedigree& p, int i, int j) {
  std::vector<int> ancestors;
  std::function<void(int)> add = [&](int a) {
    if (a < 0 || std::find(ancestors.begin(), ancestors.end(), a) != ancestors.end()) return;
    ancestors.push_back(a);
    add(p.father(a));
    add(p.mother(a));
  };
  add(i);
  add(j);
  std::sort(ancestors.begin(), ancestors.end(),
            [&](int a, int b) { return p.order(a) < p.order(b); });
  auto at = [&](int a) {
    return a < 0 ? -1 : static_cast<int>(std::find(ancestors.begin(), ancestors.end(), a) - ancestors.begin());
  };
  PairPedigree sub{"ancestors", {}, at(i), at(j)};
  for (int a : ancestors) sub.parents.push_back({at(p.father(a)), at(p.mother(a))});
  return sub;
}

const double* sharesOf(int code) {
  return isExtended(code) ? extendedRelationship(code).ibd : kRelationships[code].ibd;
}

// Every relationship relatePair names in random families is the one their
// inheritance vectors give: the IBD shares at one marker, the kinship, and
// for the extended ones the joint IBD of two linked markers as the
// relationship's chain has it.
TEST(RelatePair, NamedRelationshipsHaveTheirInheritance) {
  std::mt19937 rng(1987);
  std::vector<int> checked(kFirstExtended + kExtendedCount, 0);
  constexpr double r = 0.13;
  for (int family = 0; family < 300; ++family) {
    const Pedigree pedigree(randomFamily(rng));
    Kinship kinship(pedigree);
    for (int i = 0; i < pedigree.size(); ++i) {
      for (int j = i + 1; j < pedigree.size(); ++j) {
        const PairRelation rel = relatePair(pedigree, kinship, i, j);
        if (rel.relationship == kOther) continue;
        const PairPedigree sub = ancestorsOf(pedigree, i, j);
        const Inheritance h = inheritanceOf(sub);
        if (h.meioses > 12) continue;
        const std::string what = "family " + std::to_string(family) + ", " +
                                 std::to_string(i) + " with " + std::to_string(j) + " (" +
                                 nameOf(rel.relationship) + ")";
        const unsigned vectors = 1U << h.meioses;
        double shares[3] = {0, 0, 0};
        for (int ibd : h.ibd) shares[ibd] += 1.0 / vectors;
        const double* want = sharesOf(rel.relationship);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(shares[k], want[k]) << what << ", k" << k;
        EXPECT_EQ(rel.kinship, want[1] / 4 + want[2] / 2) << what;
        ++checked[rel.relationship];
        if (!isExtended(rel.relationship) || h.meioses > 10) continue;
        // P(IBD 1 at both markers), by the vectors and by the chain.
        long double both = 0;
        for (unsigned v = 0; v < vectors; ++v) {
          for (unsigned w = 0; w < vectors; ++w) {
            if (h.ibd[v] != 1 || h.ibd[w] != 1) continue;
            long double t = 1.0L / vectors;
            for (int m = 0; m < h.meioses; ++m) t *= ((v ^ w) >> m & 1U) ? r : 1 - r;
            both += t;
          }
        }
        const int chain = rel.relationship - kFirstExtended;
        const ChainShape& shape = chainShape(chain);
        std::vector<double> weights(shape.states * shape.states);
        chainTransitions(chain, r, weights.data());
        double byChain = 0;
        for (int s = 0; s < shape.states; ++s) {
          for (int t = 0; t < shape.states; ++t) {
            if (shape.ibd[s] == 1 && shape.ibd[t] == 1) byChain += shape.start[s] * weights[s * shape.states + t];
          }
        }
        EXPECT_NEAR(static_cast<double>(both), byChain, 1e-14) << what;
      }
    }
  }
  // The families must have shown every relationship named.
  for (int code : {int{kUnrelated}, int{kParentOffspring}, int{kFullSibs}, int{kHalfSibs}, int{kGrandparent},
                   int{kGreatGrandparent}, int{kAvuncular}, int{kHalfAvuncular}, int{kFirstCousins},
                   int{kHalfFirstCousins}}) {
    EXPECT_GT(checked[code], 0) << nameOf(code);
  }
}

}  // namespace
}  // namespace pedtally
