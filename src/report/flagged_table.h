// The flagged rows the page embeds: at most a fixed number, those whose
// putative relationship falls furthest short of the best, so that the page
// stays small however many rows are flagged (--csv writes every one).
#pragma once

#include <cstddef>
#include <vector>

#include "report/result_file.h"

namespace pedtally::report {

// True when `a` comes before `b` in the table: the larger shortfall first
// (+inf first of all, nan, for "other", last), then file order.
bool tableOrder(const PairRow& a, const PairRow& b);

class FlaggedTable {
 public:
  explicit FlaggedTable(std::size_t limit) : limit_(limit) {}

  void offer(const PairRow& row);

  // The kept rows in table order.
  std::vector<PairRow> take() &&;

 private:
  std::size_t limit_;
  std::vector<PairRow> heap_;  // the row that goes first when one must go, on top
};

}  // namespace pedtally::report
