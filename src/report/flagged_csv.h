// The flagged pairs as RFC 4180 CSV (--csv), written row by row as the
// result file is read, so that every flagged row is written while none is
// held.
#pragma once

#include <ostream>

#include "files/csv.h"
#include "report/result_file.h"

namespace pedtally::report {

class FlaggedCsv {
 public:
  // Writes the header. `key` may be null; it must outlive the writer.
  FlaggedCsv(std::ostream& out, const IdKey* key);
  // One record, with the source identifiers when the key has them (empty
  // fields otherwise).
  void add(const PairRow& r);

 private:
  std::ostream& out_;
  const IdKey* key_;
};

}  // namespace pedtally::report
