// The flagged pairs as RFC 4180 CSV (--csv), written row by row as the
// result file is read, so that every flagged row is written while none is
// held.
#pragma once

#include <ostream>
#include <string>

#include "files/csv.h"
#include "report/result_file.h"
#include "report/sex_check.h"

namespace pedtally::report {

// A field a spreadsheet would take for a formula (it begins with =, +, -,
// @, a tab or a carriage return) with a ' before it, which makes it text;
// any other as it is.
std::string guardedFormula(const std::string& field);

class FlaggedCsv {
 public:
  // Writes the header. `key` may be null; it must outlive the writer. With
  // `guardFormulas`, the source identifiers go through guardedFormula();
  // else they are written byte for byte. `lodColumns`: the result's
  // (ResultReader::lodColumns), as many as the CSV has. With a sex check
  // (which must outlive the writer), a last column uncertain_sex names the
  // members whose sex it leaves in doubt: 1, 2, both, or empty.
  FlaggedCsv(std::ostream& out, const IdKey* key, bool guardFormulas = false, int lodColumns = kLodColumns,
             const SexCheck* sexCheck = nullptr);
  // One record, with the source identifiers when the key has them (empty
  // fields otherwise).
  void add(const PairRow& r);
  // The rows name people by their identifiers, numbered by the reader as
  // `names` records: the identifiers from it, and no numbers.
  void nameFrom(const IdKey& names) {
    key_ = &names;
    numbered_ = false;
  }

 private:
  std::ostream& out_;
  const IdKey* key_;
  bool guardFormulas_;
  int lodColumns_;
  const SexCheck* sexCheck_;
  bool numbered_ = true;
};

}  // namespace pedtally::report
