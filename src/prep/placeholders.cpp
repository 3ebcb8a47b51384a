/*
 * Gives a parent who is named in a family but has no record there an untyped record, and returns a
 * message for each one added. Absent parents are first gathered with their children, then appended
 * after the people read.
 */
#include "prep/placeholders.h"

#include <map>
#include <set>
#include <utility>

#include "prep/pedigree.h"
#include "prep/run_report.h"

namespace pedtally::prep {

std::vector<std::string> addPlaceholders(Dataset& data) {
  std::set<std::pair<std::string, std::string>> present;  // (family, individual)
  for (const Individual& p : data.people) present.emplace(p.family, p.id);

  struct Absent {
    const char* role;
    std::vector<std::string> children;
  };
  std::map<std::pair<std::string, std::string>, Absent> absent;
  std::vector<std::pair<std::string, std::string>> order;  // first mention first
  const std::size_t read = data.people.size();
  for (std::size_t i = 0; i < read; ++i) {
    const Individual& child = data.people[i];
    for (const auto& [parent, role] : {std::pair(child.father, "father"), std::pair(child.mother, "mother")}) {
      if (!parentRecorded(parent) || present.count({child.family, parent})) continue;
      // The first mention fixes the role: a parent named as father, then elsewhere in the family
      // as mother, gets one record, of sex 1.
      auto [it, added] = absent.try_emplace({child.family, parent}, Absent{role, {}});
      if (added) order.push_back(it->first);
      it->second.children.push_back(sourceName(child));
    }
  }

  std::vector<std::string> lines;
  for (const auto& key : order) {
    const Absent& a = absent.at(key);
    Individual p;
    p.family = key.first;
    p.id = key.second;
    p.father = p.mother = "0";
    p.sex = std::string(a.role) == "father" ? 1 : 2;
    data.people.push_back(std::move(p));
    lines.push_back(std::string(a.role) + " " + key.second + " of " + Report::names(a.children, 5) +
                    " has no record in family " + key.first + "; an untyped placeholder is added");
  }
  // Calls are indexed by individual, so every marker's column must reach the new people too.
  for (Marker& m : data.markers) m.calls.growUntyped(data.people.size());
  return lines;
}

}  // namespace pedtally::prep
