#include "report/flagged_csv.h"

#include <string>
#include <string_view>
#include <vector>

#include "report/members.h"

namespace pedtally::report {

std::string guardedFormula(const std::string& field) {
  if (field.empty() || std::string_view("=+-@\t\r").find(field.front()) == std::string_view::npos) {
    return field;
  }
  return "'" + field;
}

FlaggedCsv::FlaggedCsv(std::ostream& out, const IdKey* key, bool guardFormulas, int lodColumns)
    : out_(out), key_(key), guardFormulas_(guardFormulas), lodColumns_(lodColumns) {
  std::vector<std::string> header{"family1", "individual1", "source_family1", "source_individual1",
                                  "family2", "individual2", "source_family2", "source_individual2",
                                  "putative", "inferred", "ibs0", "ibs1", "ibs2", "n_typed"};
  for (int k = 0; k < lodColumns_; ++k) header.push_back(lodColumnName(k));
  writeCsvRecord(out_, header);
}

void FlaggedCsv::add(const PairRow& r) {
  std::vector<std::string> rec;
  rec.reserve(19);
  auto [a, b] = members(r, key_);
  for (const Member& m : {a, b}) {
    rec.push_back(numbered_ ? std::to_string(m.family) : "");
    rec.push_back(numbered_ ? std::to_string(m.individual) : "");
    for (const std::string* id : {m.source ? &m.source->family : nullptr,
                                  m.source ? &m.source->individual : nullptr}) {
      rec.push_back(!id ? "" : guardFormulas_ ? guardedFormula(*id) : *id);
    }
  }
  rec.emplace_back(relationshipName(r.putative));
  rec.emplace_back(relationshipName(r.inferred));
  for (int v : r.ibs) rec.push_back(std::to_string(v));
  rec.push_back(std::to_string(r.nTyped));
  for (int k = 0; k < lodColumns_; ++k) rec.push_back(formatLod(r.lod[k]));
  writeCsvRecord(out_, rec);
}

}  // namespace pedtally::report
