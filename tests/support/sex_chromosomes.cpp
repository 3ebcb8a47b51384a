/*
 * Simulates 30 families of two parents and two children and writes them as a PLINK .map and .ped,
 * returning the people whose recorded sex or genotypes were altered. The sites are laid out first,
 * then parents are drawn, children derived from them, and each person altered only while being
 * written. One site index runs through the site list, a person's alleles and the columns of both
 * files. A single generator with a fixed seed feeds it all, so adding or moving one draw changes
 * everything after it.
 */
#include "support/sex_chromosomes.h"

#include <array>
#include <random>
#include <sstream>

#include "support/run_harness.h"

namespace pedtally_test {

namespace {

// The order matters: the values index the names written to the .map, where kPar and kX both become
// X.
enum class Chrom { kAutosome, kPar, kX, kY };

struct Site {
  Chrom chrom;
  long long bp;
  // Chance of allele 1, written as G; allele 0 is written as A.
  double p;
};

// One person's alleles: on X outside the PAR a male has x[1] < 0.
struct Person {
  // A lone allele sits at index 0, so a negative first entry means no call at all.
  std::vector<std::array<int, 2>> a;  // per site; -1 for none
};

}  // namespace

std::vector<SexCase> writeSexChromosomeFileset(const std::string& prefix) {
  std::mt19937 rng(20261230);
  // Dividing a 32-bit draw by 2^32 gives a value in [0, 1).
  auto uniform = [&] { return static_cast<double>(rng()) / 4294967296.0; };
  std::vector<Site> sites;
  for (int i = 0; i < 60; ++i) sites.push_back({Chrom::kAutosome, 1000000 + 400000LL * i, 0});
  for (int i = 0; i < 20; ++i) sites.push_back({Chrom::kPar, 100000 + 120000LL * i, 0});
  // These lie between the last position of the row above (2,380,000) and the first kX one
  // (3,000,000), which keeps X in ascending order in the .map.
  for (long long bp : {2740000LL, 2750000LL, 2760000LL}) sites.push_back({Chrom::kPar, bp, 0});
  for (int i = 0; i < 250; ++i) sites.push_back({Chrom::kX, 3000000 + 500000LL * i, 0});
  for (int i = 0; i < 5; ++i) sites.push_back({Chrom::kPar, 155800000 + 10000LL * i, 0});
  for (int i = 0; i < 20; ++i) sites.push_back({Chrom::kY, 3000000 + 100000LL * i, 0});
  // Frequencies run from 0.1 to 0.9, so both alleles are common at every site.
  for (Site& s : sites) s.p = 0.1 + 0.8 * uniform();

  std::ostringstream map;
  const char* names[] = {"1", "X", "X", "Y"};
  for (std::size_t k = 0; k < sites.size(); ++k) {
    map << names[static_cast<int>(sites[k].chrom)] << " m" << k << " 0 " << sites[k].bp << "\n";
  }
  writeFile(prefix + ".map", map.str());

  auto draw = [&](double p) { return uniform() < p ? 1 : 0; };
  auto founder = [&](bool male) {
    Person h{std::vector<std::array<int, 2>>(sites.size())};
    for (std::size_t k = 0; k < sites.size(); ++k) {
      const Site& s = sites[k];
      if (s.chrom == Chrom::kY) {
        h.a[k] = {male ? draw(s.p) : -1, -1};
      } else if (s.chrom == Chrom::kX && male) {
        h.a[k] = {draw(s.p), -1};
      } else {
        h.a[k] = {draw(s.p), draw(s.p)};
      }
    }
    return h;
  };
  auto child = [&](const Person& f, const Person& m, bool male) {
    Person h{std::vector<std::array<int, 2>>(sites.size())};
    for (std::size_t k = 0; k < sites.size(); ++k) {
      const Site& s = sites[k];
      // Each site picks the mother's copy afresh, so neighbouring sites are not linked. On Y the
      // draw is made but not used.
      const int fromMother = m.a[k][rng() % 2];
      if (s.chrom == Chrom::kY) {
        h.a[k] = {male ? f.a[k][0] : -1, -1};
      } else if (s.chrom == Chrom::kX) {
        // The father has to be male here: his only X allele is at index 0. The mother's allele
        // goes first, which is the one loseX leaves.
        h.a[k] = {fromMother, male ? -1 : f.a[k][0]};
      } else {
        h.a[k] = {f.a[k][rng() % 2], fromMother};
      }
    }
    return h;
  };

  std::vector<SexCase> cases;
  std::ostringstream ped;
  // What a person's genotypes are made into: X and Y calls missing but for
  // `xCalls` of X, a second X, Y calls for a female.
  struct Twist {
    bool secondX = false, loseX = false, yCalls = false;
    int xCalls = -1;  // -1: all
  };
  auto write = [&](const std::string& fam, const std::string& id, const std::string& father,
                   const std::string& mother, int recorded, Person h, const Twist& t) {
    ped << fam << " " << id << " " << father << " " << mother << " " << recorded << " -9";
    int xSeen = 0;
    for (std::size_t k = 0; k < sites.size(); ++k) {
      const Site& s = sites[k];
      std::array<int, 2> g = h.a[k];
      if (s.chrom == Chrom::kX) {
        if (t.secondX && g[1] < 0) g[1] = draw(s.p);
        if (t.loseX) g[1] = -1;
        // Counts only kX sites, not kPar ones: with xCalls 8, sites 0 to 7 are kept and the ninth,
        // seen as 8, is the first to go missing. Kept ones can still be lost to the 2% below.
        if (t.xCalls >= 0 && xSeen++ >= t.xCalls) g = {-1, -1};
      }
      // Only sites without a Y allele qualify, and about 30% of them get a call.
      if (s.chrom == Chrom::kY && t.yCalls && g[0] < 0 && uniform() < 0.3) g[0] = draw(s.p);
      const char* labels = "AG";
      if (g[0] < 0 || uniform() < 0.02) {
        ped << "  0 0";
      } else if (g[1] < 0) {
        // A hemizygous call, now and then read as heterozygous.
        ped << "  " << labels[g[0]] << " " << labels[uniform() < 0.005 ? 1 - g[0] : g[0]];
      } else {
        ped << "  " << labels[g[0]] << " " << labels[g[1]];
      }
    }
    ped << "\n";
  };
  for (int f = 0; f < 30; ++f) {
    const std::string fam = "fam" + std::to_string(f + 1);
    const Person dad = founder(true), mum = founder(false);
    // The father of family 3 is a woman's sample (a swap); the mother of
    // family 4 a man's; the father of family 5 is recorded female.
    const bool dadSwapped = f == 2, mumSwapped = f == 3;
    // A swap changes only the written line; the children below still descend from the dad and mum
    // drawn above.
    write(fam, "dad", "0", "0", f == 4 ? 2 : 1, dadSwapped ? founder(false) : dad, {});
    write(fam, "mum", "0", "0", 2, mumSwapped ? founder(true) : mum, {});
    if (dadSwapped) cases.push_back({fam, "dad", 1, "father with a woman's genotypes"});
    if (mumSwapped) cases.push_back({fam, "mum", 2, "mother with a man's genotypes"});
    if (f == 4) cases.push_back({fam, "dad", 2, "father recorded female"});
    for (int c = 0; c < 2; ++c) {
      // Gives each family one son and one daughter, the son first when f is even.
      const bool male = (f + c) % 2 == 0;
      const std::string id = "kid" + std::to_string(c + 1);
      Twist t;
      int recorded = male ? 1 : 2;
      std::string what;
      // Numbers the children 0 to 59: case 21 is f 10, c 1, which is kid2 of fam11. The sexes
      // noted below follow from the parity rule above, so changing either means checking the
      // other.
      switch (f * 2 + c) {
        // 3 - recorded turns 1 into 2 and 2 into 1.
        case 12: recorded = 3 - recorded; what = "recorded as the other sex"; break;
        case 14: recorded = 3 - recorded; what = "recorded as the other sex"; break;
        case 16: t.secondX = true; what = "XXY"; break;          // a son
        case 18: t.loseX = true; what = "X0"; break;             // a daughter
        case 21: t.xCalls = 8; what = "8 X calls"; break;
        case 22: t.xCalls = 0; what = "no X call"; break;
        case 25: recorded = 0; what = "recorded sex unknown"; break;
        case 26: t.yCalls = true; what = "a daughter with Y calls"; break;
        default: break;
      }
      write(fam, id, "dad", "mum", recorded, child(dad, mum, male), t);
      // An empty text marks an unaltered child, which is left out of the returned list.
      if (!what.empty()) cases.push_back({fam, id, recorded, what});
    }
  }
  writeFile(prefix + ".ped", ped.str());
  return cases;
}

}  // namespace pedtally_test
