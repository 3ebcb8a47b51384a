/*
 * Turns a family name and an individual name into two integers that both count from 1, each
 * through a map from name to number.
 */
#include "report/result_names.h"

namespace pedtally::report {

std::pair<int, int> ResultNames::number(std::string_view family, std::string_view individual) {
  probe_.assign(family);
  // A new family gets the count of families so far plus one, so numbers run without gaps.
  auto [fam, freshFamily] = families_.try_emplace(probe_, static_cast<int>(members_.size()) + 1);
  if (freshFamily) members_.push_back(0);
  const int f = fam->second;
  probe_ = std::to_string(f);
  probe_ += '\0';
  probe_ += individual;
  auto [ind, fresh] = individuals_.try_emplace(probe_, 0);
  if (fresh) {
    ind->second = ++members_[static_cast<std::size_t>(f - 1)];
    // Reached once per person, so a repeated row adds nothing to the key.
    key_.add(f, ind->second, SourceId{std::string(family), std::string(individual)});
  }
  return {f, ind->second};
}

}  // namespace pedtally::report
