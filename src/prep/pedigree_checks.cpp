// Parent links and what is wrong with the pedigree. Problems are reported,
// never mended: the only change is that a parent who cannot be found in the
// family is written as not recorded.
#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "prep/pedigree.h"

namespace pedtally::prep {

namespace {

// Individuals who are their own ancestor. A depth-first walk up the parent
// links with a stack of its own: a pedigree can be far deeper (a chain of
// generations listed children first) than the call stack would allow.
std::vector<int> inCycles(const Pedigree& ped) {
  const std::size_t n = ped.father.size();
  std::vector<int> state(n, 0);  // 0 unseen, 1 on the path, 2 done
  std::vector<bool> cyclic(n, false);
  struct Step {
    int who;
    int next;  // 0 father, 1 mother, 2 both walked
  };
  std::vector<Step> path;
  auto parentOf = [&](const Step& s) {
    const std::size_t i = static_cast<std::size_t>(s.who);
    return s.next == 0 ? ped.father[i] : ped.mother[i];
  };
  for (std::size_t start = 0; start < n; ++start) {
    if (state[start] != 0) continue;
    state[start] = 1;
    path.push_back({static_cast<int>(start), 0});
    while (!path.empty()) {
      Step& top = path.back();
      if (top.next == 2) {
        state[static_cast<std::size_t>(top.who)] = 2;
        path.pop_back();
        continue;
      }
      const int parent = parentOf(top);
      ++top.next;
      if (parent < 0) continue;
      const std::size_t p = static_cast<std::size_t>(parent);
      if (state[p] == 1) {
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
          cyclic[static_cast<std::size_t>(it->who)] = true;
          if (it->who == parent) break;
        }
      } else if (state[p] == 0) {
        state[p] = 1;
        path.push_back({parent, 0});  // `top` is not used past here
      }
    }
  }
  std::vector<int> result;
  for (std::size_t i = 0; i < n; ++i) {
    if (cyclic[i]) result.push_back(static_cast<int>(i));
  }
  return result;
}

bool carries(const Call& c, std::uint16_t allele) { return c.a == allele || c.b == allele; }

// Whether a child's genotype can come from its parents' (null, or not
// typed: that parent tells nothing).
bool inheritable(const Call& child, const Call* father, const Call* mother) {
  if (!child.typed()) return true;
  const bool fTyped = father && father->typed(), mTyped = mother && mother->typed();
  if (fTyped && mTyped) {
    return (carries(*father, child.a) && carries(*mother, child.b)) ||
           (carries(*father, child.b) && carries(*mother, child.a));
  }
  if (fTyped || mTyped) {
    const Call& parent = fTyped ? *father : *mother;
    return carries(parent, child.a) || carries(parent, child.b);
  }
  return true;
}

}  // namespace

void linkParents(const std::vector<Individual>& people, Pedigree& ped) {
  const std::size_t n = people.size();
  ped.father.assign(n, -1);
  ped.mother.assign(n, -1);
  std::map<std::pair<int, std::string>, int> byId;        // (family, id) -> first individual
  std::map<std::string, std::set<int>> familiesOfId;
  for (std::size_t i = 0; i < n; ++i) {
    const auto key = std::make_pair(ped.familyOf[i], people[i].id);
    auto [it, added] = byId.emplace(key, static_cast<int>(i));
    if (!added) {
      ped.problems.push_back("duplicate identifier " + sourceName(people[i]) + ": individuals " +
                             std::to_string(it->second + 1) + " and " + std::to_string(i + 1) +
                             " of the input; parents named so are matched to the first");
    }
    familiesOfId[people[i].id].insert(ped.familyOf[i]);
  }

  // Identifiers are per family (PLINK's rule): one used in several
  // families is several people, not a problem.
  for (const auto& [id, fams] : familiesOfId) ped.sharedIdentifiers += fams.size() > 1;

  for (std::size_t i = 0; i < n; ++i) {
    const Individual& p = people[i];
    const auto link = [&](const std::string& parent, const char* role, int wantSex,
                          std::vector<int>& slot) {
      if (!parentRecorded(parent)) return;
      auto it = byId.find({ped.familyOf[i], parent});
      if (it == byId.end()) {
        ped.problems.push_back(std::string(role) + " " + parent + " of " + sourceName(p) +
                               " has no record in family " + p.family + "; written as not recorded");
        return;
      }
      slot[i] = it->second;
      const int sex = people[static_cast<std::size_t>(it->second)].sex;
      if (sex != 0 && sex != wantSex) {
        ped.problems.push_back(std::string(role) + " " + parent + " of " + sourceName(p) +
                               " is recorded as " + (sex == 1 ? "male" : "female"));
      }
    };
    link(p.father, "father", 1, ped.father);
    link(p.mother, "mother", 2, ped.mother);
    if (ped.father[i] >= 0 && ped.father[i] == ped.mother[i]) {
      ped.problems.push_back(sourceName(p) + " has " + p.father + " as both father and mother");
    }
  }
  for (int i : inCycles(ped)) {
    ped.problems.push_back(sourceName(people[static_cast<std::size_t>(i)]) +
                           " is their own ancestor");
  }
}

std::vector<int> mendelianErrors(const Pedigree& ped, const std::vector<Marker>& markers,
                                 const std::vector<std::size_t>& kept) {
  const std::size_t n = ped.father.size();
  std::vector<int> errors(n, 0);
  // The individuals with a parent, those with both first.
  struct Trio {
    std::size_t child, father, mother;  // one parent: father is that parent, mother unused
  };
  std::vector<Trio> trios;
  for (std::size_t i = 0; i < n; ++i) {
    if (ped.father[i] >= 0 && ped.mother[i] >= 0) {
      trios.push_back({i, static_cast<std::size_t>(ped.father[i]), static_cast<std::size_t>(ped.mother[i])});
    }
  }
  const std::size_t withBoth = trios.size();
  for (std::size_t i = 0; i < n; ++i) {
    if ((ped.father[i] >= 0) != (ped.mother[i] >= 0)) {
      trios.push_back({i, static_cast<std::size_t>(std::max(ped.father[i], ped.mother[i])), 0});
    }
  }

  // Markers as the calls are kept. The verdicts of a .bed marker are looked
  // up by the codes of child and parents, eight markers at a time for each
  // child, whose count is added once.
  constexpr std::size_t kBlock = 8;
  std::size_t next = 0;
  while (next < kept.size()) {
    std::size_t end = next;
    while (end < kept.size() && end - next < kBlock && markers[kept[end]].calls.isPacked()) ++end;
    if (end == next) {
      const CallColumn& calls = markers[kept[next++]].calls;
      for (std::size_t k = 0; k < trios.size(); ++k) {
        const Trio& t = trios[k];
        const Call fa = calls[t.father];
        const Call mo = k < withBoth ? calls[t.mother] : Call{};
        errors[t.child] += !inheritable(calls[t.child], &fa, &mo);
      }
      continue;
    }
    const std::size_t width = end - next;
    std::array<const std::uint64_t*, kBlock> words{};
    std::array<std::array<char, 64>, kBlock> wrongBoth{};  // by child, father, mother code
    std::array<std::array<char, 16>, kBlock> wrongOne{};   // by child, parent code
    for (std::size_t j = 0; j < width; ++j) {
      const CallColumn& calls = markers[kept[next + j]].calls;
      words[j] = calls.words();
      const std::array<Call, 4>& meaning = calls.meaning();
      for (unsigned c = 0; c < 4; ++c) {
        for (unsigned f = 0; f < 4; ++f) {
          wrongOne[j][c * 4 + f] = !inheritable(meaning[c], &meaning[f], nullptr);
          for (unsigned m = 0; m < 4; ++m) {
            wrongBoth[j][(c * 4 + f) * 4 + m] = !inheritable(meaning[c], &meaning[f], &meaning[m]);
          }
        }
      }
    }
    auto codeAt = [](const std::uint64_t* w, std::size_t i) {
      return static_cast<unsigned>(w[i / CallColumn::kPerWord] >> (2 * (i % CallColumn::kPerWord))) & 3u;
    };
    for (std::size_t k = 0; k < trios.size(); ++k) {
      const Trio& t = trios[k];
      int e = 0;
      if (k < withBoth) {
        for (std::size_t j = 0; j < width; ++j) {
          e += wrongBoth[j][(codeAt(words[j], t.child) * 4 + codeAt(words[j], t.father)) * 4 +
                            codeAt(words[j], t.mother)];
        }
      } else {
        for (std::size_t j = 0; j < width; ++j) {
          e += wrongOne[j][codeAt(words[j], t.child) * 4 + codeAt(words[j], t.father)];
        }
      }
      errors[t.child] += e;
    }
    next = end;
  }
  return errors;
}

}  // namespace pedtally::prep
