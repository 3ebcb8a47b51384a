// The inheritance vectors of a small pedigree that connects a pair, for
// the tests' brute-force sums: every meiosis followed, the founders'
// alleles traced down to the pair.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace pedtally {

// A pedigree that connects a pair: individuals with parents first, each
// with the indices of its two parents, -1 for a parent outside the pedigree
// (who passes on an allele of its own).
struct PairPedigree {
  const char* name;
  std::vector<std::array<int, 2>> parents;
  int x, y;
};

// The pair's IBD count under every inheritance vector (bit m = which allele
// of its parent meiosis m passed on): the founders' alleles traced down.
struct Inheritance {
  int meioses = 0;
  std::vector<int> ibd;  // per vector
};

inline Inheritance inheritanceOf(const PairPedigree& ped) {
  Inheritance h;
  for (const auto& p : ped.parents) h.meioses += (p[0] >= 0) + (p[1] >= 0);
  for (unsigned v = 0; v < (1U << h.meioses); ++v) {
    std::vector<std::array<int, 2>> allele(ped.parents.size());
    int fresh = 0, meiosis = 0;
    for (std::size_t i = 0; i < ped.parents.size(); ++i) {
      for (int side = 0; side < 2; ++side) {
        const int parent = ped.parents[i][side];
        allele[i][side] = parent < 0 ? fresh++ : allele[parent][(v >> meiosis++) & 1U];
      }
    }
    const auto& a = allele[ped.x];
    const auto& b = allele[ped.y];
    const int shared = (a[0] == b[0] || a[0] == b[1]) + (a[1] == b[0] || a[1] == b[1]);
    h.ibd.push_back(shared);
  }
  return h;
}

}  // namespace pedtally
