// Integer identifiers: kept when every source identifier is a distinct
// integer, numbered otherwise.
#include <cstdint>
#include <map>
#include <set>

#include "prep/line_reader.h"
#include "prep/pedigree.h"

namespace pedtally::prep {

namespace {

// The identifier as an int, if it is one that pedtally can be given as is.
bool asInt(const std::string& id, int& value) {
  long long v;
  // The range is tested only once parsing has succeeded, and `value` is left alone on failure.
  // Different spellings can merge: "07" and "7" both give 7, so the callers look for duplicates
  // among the integers, not the strings.
  if (!parseInteger(id, v) || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

std::string sourceName(const Individual& person) { return person.family + ":" + person.id; }

// Groups the people by family, decides separately for family and individual identifiers whether
// they can stay, then fills them in. One unusable identifier renumbers all of its kind, so kept
// and assigned numbers never mix. familyOf, famId and indId are indexed like `people`.
Pedigree assignIdentifiers(const std::vector<Individual>& people) {
  Pedigree ped;
  const std::size_t n = people.size();
  ped.familyOf.resize(n);
  ped.famId.resize(n);
  ped.indId.resize(n);
  std::map<std::string, int> familyIndex;
  std::vector<std::vector<int>> members;
  for (std::size_t i = 0; i < n; ++i) {
    // Families are indexed from 0 by first appearance; for one already present, emplace changes
    // nothing and returns its existing index.
    auto [it, added] = familyIndex.emplace(people[i].family, static_cast<int>(ped.families.size()));
    if (added) {
      ped.families.push_back(people[i].family);
      members.emplace_back();
    }
    ped.familyOf[i] = it->second;
    members[static_cast<std::size_t>(it->second)].push_back(static_cast<int>(i));
  }
  // People of families A, B, A give the order 0, 2, 1: each family together, its members in input
  // order.
  for (const auto& family : members) ped.order.insert(ped.order.end(), family.begin(), family.end());

  // Families: distinct integers, or 1..F.
  ped.familyIdsKept = true;
  std::set<int> seenFamilies;
  for (const std::string& f : ped.families) {
    int v;
    if (!asInt(f, v)) {
      ped.familyIdNote = "family " + shown(f) + " is not a 32-bit integer";
    } else if (!seenFamilies.insert(v).second) {
      ped.familyIdNote = "family " + shown(f) + " reads as the same integer as another";
    } else {
      continue;
    }
    // Reached only by an unusable identifier, so the note names the first one met.
    ped.familyIdsKept = false;
    break;
  }
  // Individuals: non-zero integers, distinct within each family, or 1..n.
  ped.individualIdsKept = true;
  for (const auto& family : members) {
    // A new set for each family, since individual 1 may occur in several.
    std::set<int> seen;
    for (int i : family) {
      const Individual& p = people[static_cast<std::size_t>(i)];
      int v;
      if (!asInt(p.id, v)) {
        ped.individualIdNote = "individual " + shown(p.id) + " of family " + shown(p.family) +
                               " is not a 32-bit integer";
      } else if (v == 0) {
        ped.individualIdNote = "individual 0 in family " + shown(p.family) +
                               " (0 stands for a parent not recorded)";
      } else if (!seen.insert(v).second) {
        ped.individualIdNote = "individual " + shown(p.id) + " of family " + shown(p.family) +
                               " reads as the same integer as another of that family";
      } else {
        continue;
      }
      ped.individualIdsKept = false;
      break;
    }
    if (!ped.individualIdsKept) break;
  }
  for (std::size_t f = 0; f < members.size(); ++f) {
    int next = 1;
    for (int i : members[f]) {
      const Individual& p = people[static_cast<std::size_t>(i)];
      int v = 0;
      // For kept identifiers this second parse succeeds, as the loops above have already tried
      // each of them.
      ped.famId[static_cast<std::size_t>(i)] =
          ped.familyIdsKept && asInt(p.family, v) ? v : static_cast<int>(f + 1);
      // Assigned numbers restart at 1 in each family, so an individual is unique only together
      // with its famId.
      ped.indId[static_cast<std::size_t>(i)] = ped.individualIdsKept && asInt(p.id, v) ? v : next;
      ++next;
    }
  }
  return ped;
}

}  // namespace pedtally::prep
