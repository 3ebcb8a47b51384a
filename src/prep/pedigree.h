// The pedigree as it will be written: families grouped in order of first
// appearance, the integer identifiers, the parents found for each
// individual, and the problems found on the way.
#pragma once

#include <string>
#include <vector>

#include "prep/dataset.h"

namespace pedtally::prep {

struct Pedigree {
  std::vector<std::string> families;  // source family identifiers, first appearance order
  std::vector<int> familyOf;          // per individual: index into families
  std::vector<int> famId, indId;      // per individual: the integers written
  std::vector<int> father, mother;    // per individual: index of the parent, -1 for none
  std::vector<int> order;             // individuals in writing order, family by family
  bool familyIdsKept = false, individualIdsKept = false;
  std::string familyIdNote, individualIdNote;  // why identifiers were renumbered
  std::vector<std::string> problems;
  std::size_t sharedIdentifiers = 0;  // individual identifiers found in several families

  bool founder(std::size_t i) const { return father[i] < 0 && mother[i] < 0; }
};

// Groups the families and chooses the integer identifiers (identifiers.cpp).
Pedigree assignIdentifiers(const std::vector<Individual>& people);

// Links parents within each family and records every problem with the
// pedigree structure (pedigree_checks.cpp). Nothing is changed but the link
// of a parent that cannot be found, which is written as not recorded.
void linkParents(const std::vector<Individual>& people, Pedigree& pedigree);

// Per individual, the number of the given markers at which the genotype
// cannot come from the typed parent(s).
std::vector<int> mendelianErrors(const Pedigree& pedigree, const std::vector<Marker>& markers,
                                 const std::vector<std::size_t>& kept);

// "FAMILY:INDIVIDUAL" as the source names them, for messages.
std::string sourceName(const Individual& person);

}  // namespace pedtally::prep
