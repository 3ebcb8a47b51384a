/*
 * Keeps the first limit_ rows by tableOrder in a heap, which take() sorts once at the end.
 */
#include "report/flagged_table.h"

#include <algorithm>
#include <cmath>

namespace pedtally::report {

bool tableOrder(const PairRow& a, const PairRow& b) {
  double x = a.shortfall(), y = b.shortfall();
  bool xn = std::isnan(x), yn = std::isnan(y);
  // Comparisons with nan are false, which would make it tie with every number and break the sort's
  // ordering.
  if (xn != yn) return yn;
  if (!xn && x != y) return x > y;
  return a.line < b.line;
}

void FlaggedTable::offer(const PairRow& row) {
  if (limit_ == 0) return;
  if (heap_.size() < limit_) {
    heap_.push_back(row);
    std::push_heap(heap_.begin(), heap_.end(), tableOrder);
  } else if (tableOrder(row, heap_.front())) {
    // The front is the kept row latest in table order; pop_heap moves it to the back, where the
    // new row replaces it.
    std::pop_heap(heap_.begin(), heap_.end(), tableOrder);
    heap_.back() = row;
    std::push_heap(heap_.begin(), heap_.end(), tableOrder);
  }
}

std::vector<PairRow> FlaggedTable::take() && {
  std::sort(heap_.begin(), heap_.end(), tableOrder);
  return std::move(heap_);
}

}  // namespace pedtally::report
