// Numbers for the people of a result whose rows name them by the study's
// own identifiers (pedtally --ids, or a table of a --bfile run): each family
// gets a number in the order the file first names it, each individual one
// within its family likewise. The report's tallies, sample and page key
// pairs by numbers, so such a result is read as one of pedtally's integers
// is; the names are kept as a key of those numbers for the page and the
// CSV. Memory grows with the people named, not with the rows.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "files/csv.h"

namespace pedtally::report {

class ResultNames {
 public:
  // The numbers of the individual, given them where new.
  std::pair<int, int> number(std::string_view family, std::string_view individual);

  const IdKey& key() const { return key_; }
  IdKey take() && { return std::move(key_); }

 private:
  std::unordered_map<std::string, int> families_;
  // By the family's number, a NUL and the individual's name.
  std::unordered_map<std::string, int> individuals_;
  std::vector<int> members_;  // individuals numbered so far, per family
  std::string probe_;
  IdKey key_;
};

}  // namespace pedtally::report
