// The two individuals of a pair as the outputs name them.
#pragma once

#include <string>
#include <utility>

#include "files/csv.h"
#include "report/result_file.h"

namespace pedtally::report {

// One member of a pair, with its entry in the key when there is one.
struct Member {
  int family;
  int individual;
  const SourceId* source;  // null without a key or a key entry

  std::string numeric() const { return std::to_string(family) + "/" + std::to_string(individual); }
  std::string label() const { return source ? source->family + " / " + source->individual : numeric(); }
};

// `key` may be null.
inline std::pair<Member, Member> members(const PairRow& r, const IdKey* key) {
  return {{r.fam1, r.ind1, key ? key->find(r.fam1, r.ind1) : nullptr},
          {r.fam2, r.ind2, key ? key->find(r.fam2, r.ind2) : nullptr}};
}

}  // namespace pedtally::report
