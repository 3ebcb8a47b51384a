// The relationship a family's recorded parents give a pair of its members,
// by the paths of descent between them: parent/offspring, full or half sibs,
// one of the extended relationships (extended_relationships.h), unrelated
// where they have no common ancestor, and "other" for every other
// relationship (double relationships such as double first cousins, first
// cousins once removed and further, and every pair that inbreeding touches:
// an inbred member, or a common ancestor inbred or reached more ways than
// the relationship has).
//
// Unlike putativeRelationship (verdict.h), which reads only the pair's own
// parents, this follows the pedigree across generations, through members
// without genotypes and through parents named without a record of their
// own: two members whose fathers are both recorded as 12 are half sibs
// whether or not 12 has a line in the family.
#pragma once

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/loaded_data.h"

namespace pedtally {

// A member as the family records it: its identifier and its parents'
// (0 = not recorded).
struct PedigreeMember {
  int id;
  int father;
  int mother;
};

// The members of family `family` of the loaded data, in the family's order.
std::vector<PedigreeMember> familyMembers(const FamilyData& data, int family);

// One family's pedigree: its members, member k at index k, then every
// parent named without a record of its own, as a founder. A parent's
// identifier names the first member recorded with it. Members recorded as
// their own ancestors, and everyone below them, have no relationship the
// pedigree can give (relatePair says "other").
class Pedigree {
 public:
  explicit Pedigree(const std::vector<PedigreeMember>& members);

  int size() const { return static_cast<int>(father_.size()); }
  // The index of the first member with this identifier, or -1.
  int indexOf(int id) const;
  // Parents' indices, -1 where not recorded.
  int father(int i) const { return father_[i]; }
  int mother(int i) const { return mother_[i]; }
  // Whether i or one of its ancestors is recorded as its own ancestor.
  bool belowCycle(int i) const { return belowCycle_[i]; }
  // Ancestors before descendants: order(parent) < order(child).
  int order(int i) const { return order_[i]; }

 private:
  std::vector<int> id_, father_, mother_, order_;
  std::unordered_map<int, int> index_;  // identifier -> its first index
  std::vector<bool> belowCycle_;
};

// The kinship coefficients of one pedigree's pairs (members below a cycle
// excepted), each computed once and remembered with those it needed, so
// that the pairs of a family share the work. It keeps every pair it has
// computed (for all pairs of a family of n members, some n^2 entries); a
// new one for each member's row of pairs keeps it to what that row needs.
// Not for two threads at once: one per thread.
class Kinship {
 public:
  explicit Kinship(const Pedigree& pedigree);
  // Of members a and b (a == b: (1 + inbreeding of a) / 2); 0 when either
  // is -1 (a parent not recorded), not a number when either is below a
  // cycle.
  double operator()(int a, int b);

 private:
  struct PairHash {
    std::size_t operator()(const std::pair<int, int>& k) const {
      return std::hash<long long>()((static_cast<long long>(k.first) << 32) ^
                                    static_cast<unsigned>(k.second));
    }
  };
  std::pair<int, int> keyOf(int a, int b) const;

  const Pedigree& p_;
  std::unordered_map<std::pair<int, int>, double, PairHash> known_;
};

// A path of descent between the pair: their common ancestor (one of the
// pair itself for a lineal relationship) and the meioses from it down to
// the first member and to the second.
struct DescentPath {
  int ancestor;
  int meioses1;
  int meioses2;
};

// The most meioses between the pair's paths and their common ancestor
// that relatePair follows: the deepest of the relationships it names.
inline constexpr int kMaxPathMeioses = 3;

struct PairRelation {
  // kParentOffspring, kFullSibs, kHalfSibs, kUnrelated, kOther
  // (relationships.h) or an ExtendedRelationshipCode.
  int relationship;
  // The pair's kinship coefficient over the whole pedigree; not a number
  // below a cycle.
  double kinship;
  // Every path that meets only at its ancestor with at most kMaxPathMeioses
  // meioses on each side.
  std::vector<DescentPath> paths;
};

// The relationship of members i and j (indices, i != j) of one pedigree.
// Named only where the paths are exactly the relationship's (one path, or
// two through a couple and the same members below it), where neither
// member is inbred, and where the kinship over the whole pedigree is the
// relationship's, so that no longer path and no inbred ancestor adds to it.
PairRelation relatePair(const Pedigree& pedigree, int i, int j);
// The same with the kinship coefficients of `kinship`, of the same
// pedigree, computed for earlier pairs.
PairRelation relatePair(const Pedigree& pedigree, Kinship& kinship, int i, int j);

}  // namespace pedtally
