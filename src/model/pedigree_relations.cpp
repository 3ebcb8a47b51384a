#include "model/pedigree_relations.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "model/extended_relationships.h"

namespace pedtally {

Pedigree::Pedigree(const std::vector<PedigreeMember>& members) {
  // Member k is index k; a parent's identifier names its first record.
  std::unordered_map<int, int>& index = index_;
  auto add = [&](int id) {
    index.emplace(id, static_cast<int>(id_.size()));
    id_.push_back(id);
  };
  for (const PedigreeMember& m : members) add(m.id);
  const int recorded = static_cast<int>(id_.size());
  for (const PedigreeMember& m : members) {
    for (int parent : {m.father, m.mother}) {
      if (parent != 0 && !index.count(parent)) add(parent);
    }
  }
  father_.assign(id_.size(), -1);
  mother_.assign(id_.size(), -1);
  for (int i = 0; i < recorded; ++i) {
    const PedigreeMember& m = members[static_cast<std::size_t>(i)];
    if (m.father != 0) father_[i] = index.at(m.father);
    if (m.mother != 0) mother_[i] = index.at(m.mother);
  }
  // Ancestors first (Kahn's order); whoever is never reached is on a cycle
  // of descent or below one.
  const int n = size();
  std::vector<std::vector<int>> children(n);
  std::vector<int> waiting(n, 0);
  for (int i = 0; i < n; ++i) {
    for (int parent : {father_[i], mother_[i]}) {
      if (parent >= 0) {
        children[parent].push_back(i);
        ++waiting[i];
      }
    }
  }
  order_.assign(n, -1);
  std::vector<int> ready;
  for (int i = n; i-- > 0;) {
    if (waiting[i] == 0) ready.push_back(i);
  }
  int next = 0;
  while (!ready.empty()) {
    const int i = ready.back();
    ready.pop_back();
    order_[i] = next++;
    for (int child : children[i]) {
      if (--waiting[child] == 0) ready.push_back(child);
    }
  }
  belowCycle_.assign(n, false);
  for (int i = 0; i < n; ++i) belowCycle_[i] = order_[i] < 0;
}

std::vector<PedigreeMember> familyMembers(const FamilyData& data, int family) {
  std::vector<PedigreeMember> members;
  for (int k = 0; k < data.nInd[family]; ++k) {
    members.push_back({data.indId[family][k], data.fatherId[family][k], data.motherId[family][k]});
  }
  return members;
}

int Pedigree::indexOf(int id) const {
  const auto it = index_.find(id);
  return it == index_.end() ? -1 : it->second;
}

Kinship::Kinship(const Pedigree& pedigree) : p_(pedigree) {}

// (a, b) as kept: the younger first (a is then no ancestor of b).
std::pair<int, int> Kinship::keyOf(int a, int b) const {
  if (a != b && p_.order(a) < p_.order(b)) std::swap(a, b);
  return {a, b};
}

double Kinship::operator()(int a, int b) {
  if (a < 0 || b < 0) return 0;
  if (p_.belowCycle(a) || p_.belowCycle(b)) return std::numeric_limits<double>::quiet_NaN();
  // The recursion phi(a, a) = (1 + phi(father, mother)) / 2 and, for a the
  // younger, phi(a, b) = (phi(father of a, b) + phi(mother of a, b)) / 2,
  // worked through a stack of the pairs still wanted, so that no depth of
  // pedigree runs out of the call stack.
  const std::pair<int, int> wanted = keyOf(a, b);
  std::vector<std::pair<int, int>> pending{wanted};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    if (known_.count({x, y})) {
      pending.pop_back();
      continue;
    }
    const std::pair<int, int> terms[2] = {{p_.father(x), x == y ? p_.mother(x) : y},
                                          {p_.mother(x), y}};
    const int nTerms = x == y ? 1 : 2;
    double value[2] = {0, 0};
    bool ready = true;
    for (int t = 0; t < nTerms; ++t) {
      if (terms[t].first < 0 || terms[t].second < 0) continue;
      const std::pair<int, int> key = keyOf(terms[t].first, terms[t].second);
      const auto it = known_.find(key);
      if (it != known_.end()) {
        value[t] = it->second;
      } else {
        pending.push_back(key);
        ready = false;
      }
    }
    if (!ready) continue;
    known_.emplace(std::make_pair(x, y), x == y ? (1 + value[0]) / 2 : (value[0] + value[1]) / 2);
    pending.pop_back();
  }
  return known_.at(wanted);
}

namespace {

using Path = std::vector<int>;  // a member, then ancestors upward

void pathsUpward(const Pedigree& p, Path& path, std::vector<Path>& out) {
  out.push_back(path);
  if (static_cast<int>(path.size()) - 1 == kMaxPathMeioses) return;
  for (int parent : {p.father(path.back()), p.mother(path.back())}) {
    if (parent < 0) continue;
    path.push_back(parent);
    pathsUpward(p, path, out);
    path.pop_back();
  }
}

std::vector<Path> pathsUpward(const Pedigree& p, int i) {
  std::vector<Path> out;
  Path path{i};
  pathsUpward(p, path, out);
  return out;
}

// A path of descent with the members on both sides below the ancestor.
struct Descent {
  Path below1, below2;  // from the member up to the ancestor, excluded
  DescentPath path;
};

// The relationship of one path with lo and hi meioses on its two sides.
int onePath(int lo, int hi) {
  const int lineal[] = {kOther, kParentOffspring, kGrandparent, kGreatGrandparent};
  const int collateral[3][3] = {{kOther, kOther, kOther},
                                {kOther, kHalfSibs, kHalfAvuncular},
                                {kOther, kOther, kHalfFirstCousins}};
  if (lo == 0) return lineal[hi];
  return hi <= 2 ? collateral[lo][hi] : kOther;
}

// The relationship of two paths, each with lo and hi meioses, through a
// couple.
int twoPaths(int lo, int hi) {
  const int throughCouple[3][3] = {{kOther, kOther, kOther},
                                   {kOther, kFullSibs, kAvuncular},
                                   {kOther, kOther, kFirstCousins}};
  return hi <= 2 ? throughCouple[lo][hi] : kOther;
}

// The relationship the paths make, before the kinship check.
int byPaths(const std::vector<Descent>& d) {
  if (d.empty()) return kUnrelated;
  const int lo = std::min(d[0].path.meioses1, d[0].path.meioses2);
  const int hi = std::max(d[0].path.meioses1, d[0].path.meioses2);
  if (d.size() == 1) return onePath(lo, hi);
  if (d.size() != 2) return kOther;
  // Two ancestors of the same members: then they are that line's two parents.
  const bool sameBelow = d[0].below1 == d[1].below1 && d[0].below2 == d[1].below2;
  if (!sameBelow || d[0].below1.empty() || d[0].below2.empty()) return kOther;
  return twoPaths(lo, hi);
}

}  // namespace

PairRelation relatePair(const Pedigree& pedigree, int i, int j) {
  Kinship kinship(pedigree);
  return relatePair(pedigree, kinship, i, j);
}

PairRelation relatePair(const Pedigree& pedigree, Kinship& kinship, int i, int j) {
  PairRelation r{kOther, std::numeric_limits<double>::quiet_NaN(), {}};
  if (pedigree.belowCycle(i) || pedigree.belowCycle(j)) return r;
  r.kinship = kinship(i, j);

  std::vector<Descent> descents;
  const std::vector<Path> up1 = pathsUpward(pedigree, i), up2 = pathsUpward(pedigree, j);
  for (const Path& p1 : up1) {
    for (const Path& p2 : up2) {
      if (p1.back() != p2.back()) continue;
      const Path below1(p1.begin(), p1.end() - 1), below2(p2.begin(), p2.end() - 1);
      // No member is on both sides (a path never meets itself: parents come
      // before their children).
      const bool meetOnlyAtTop = std::none_of(below1.begin(), below1.end(), [&](int m) {
        return std::find(below2.begin(), below2.end(), m) != below2.end();
      });
      if (!meetOnlyAtTop) continue;
      descents.push_back({below1, below2,
                          {p1.back(), static_cast<int>(below1.size()), static_cast<int>(below2.size())}});
      r.paths.push_back(descents.back().path);
    }
  }

  const int named = byPaths(descents);
  double expected = 0;
  for (const DescentPath& p : r.paths) expected += std::ldexp(1.0, -(p.meioses1 + p.meioses2 + 1));
  const bool outbred = kinship(pedigree.father(i), pedigree.mother(i)) == 0 &&
                       kinship(pedigree.father(j), pedigree.mother(j)) == 0;
  r.relationship = named != kOther && outbred && r.kinship == expected ? named : kOther;
  return r;
}

}  // namespace pedtally
