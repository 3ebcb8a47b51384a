// The rows of a span of the plan's jobs written in walk order, between the
// progress line and the closing empty line of each family, as the reference
// walk writes them.
//
// A span that is one slice of the plan (--part, the blocks of the ranks)
// writes the empty line of each family whose block ends inside it: the
// slice [b, e) owns the family ends at job positions b < p <= e, the first
// slice also those at 0. Concatenated in order, the slices' files are the
// single run's file. A slice prints the progress line of every family it
// writes rows or an empty line of, so a family cut by a boundary shows in
// both slices.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "engine/pair_plan.h"

namespace pedtally {

class OrderedWriter {
 public:
  // Without `emptyLines` (the table formats), no empty line closes a
  // family; the progress lines stay.
  OrderedWriter(const PairPlan& plan, JobSpan span, std::FILE* out, bool emptyLines = true);

  // Before the rows of `job` are awaited: the families that end before it
  // are closed and the progress line of its own is printed, so that a run
  // that fails while it waits has printed what the reference would have.
  void before(std::size_t job);
  // The rows of `job`, the next job of the span, row by row, as the
  // reference writes them, so that a full disk is noticed at the same row.
  void write(std::size_t job, std::string_view rows);
  // After the span's last job: the families that end with it or after it
  // without jobs of their own.
  void finish();

 private:
  void closeFamiliesUpTo(std::size_t position);
  void startFamily();

  const PairPlan& plan_;
  const JobSpan span_;
  std::FILE* out_;
  const bool emptyLines_;
  std::size_t family_;    // the first family not yet closed
  bool started_ = false;  // whether family_'s progress line is printed
};

}  // namespace pedtally
