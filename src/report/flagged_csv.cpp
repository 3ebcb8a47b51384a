/*
 * Writes the header in the constructor, then one record for each row given to add(), its columns
 * in the header's order. A missing value becomes an empty field, so later columns keep their
 * place. The LOD count and the sex check are fixed at construction for that reason, while
 * nameFrom() may change the key between rows.
 */
#include "report/flagged_csv.h"

#include <string>
#include <string_view>
#include <vector>

#include "report/members.h"

namespace pedtally::report {

std::string guardedFormula(const std::string& field) {
  // front() on an empty string is undefined, so the empty case is settled first.
  if (field.empty() || std::string_view("=+-@\t\r").find(field.front()) == std::string_view::npos) {
    return field;
  }
  return "'" + field;
}

FlaggedCsv::FlaggedCsv(std::ostream& out, const IdKey* key, bool guardFormulas, int lodColumns,
                       const SexCheck* sexCheck)
    : out_(out), key_(key), guardFormulas_(guardFormulas), lodColumns_(lodColumns), sexCheck_(sexCheck) {
  std::vector<std::string> header{"family1", "individual1", "source_family1", "source_individual1",
                                  "family2", "individual2", "source_family2", "source_individual2",
                                  "putative", "inferred", "ibs0", "ibs1", "ibs2", "n_typed"};
  for (int k = 0; k < lodColumns_; ++k) header.push_back(lodColumnName(k));
  if (sexCheck_) header.emplace_back("uncertain_sex");
  writeCsvRecord(out_, header);
}

void FlaggedCsv::add(const PairRow& r) {
  std::vector<std::string> rec;
  // Only a capacity: the record has 14 fields, the LOD columns and perhaps uncertain_sex, and may
  // grow past it.
  rec.reserve(19);
  auto [a, b] = members(r, key_);
  for (const Member& m : {a, b}) {
    rec.push_back(numbered_ ? std::to_string(m.family) : "");
    rec.push_back(numbered_ ? std::to_string(m.individual) : "");
    // A member without a source gives two null pointers here, hence two empty fields.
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
  if (sexCheck_) {
    // A member with no sample in the sex check counts as not in doubt.
    const auto doubt = [&](const Member& m) {
      const SexCheckSample* s = sampleOf(*sexCheck_, m, key_ != nullptr);
      return s && s->uncertain();
    };
    const bool first = doubt(a), second = doubt(b);
    rec.emplace_back(first && second ? "both" : first ? "1" : second ? "2" : "");
  }
  writeCsvRecord(out_, rec);
}

}  // namespace pedtally::report
