/*
 * Writes rows job by job while tracking the first family still open. Callers go through the span
 * in order, before and then write for each job, and call finish once at the end to close the
 * remaining families.
 */
#include "engine/ordered_writer.h"

#include "files/console.h"
#include "files/result_rows.h"

namespace pedtally {

// With family ends at 0, 4 and 9, a span starting at job 4 skips the first two families and opens
// the third; a span starting at 0 skips none.
OrderedWriter::OrderedWriter(const PairPlan& plan, JobSpan span, std::FILE* out, bool emptyLines)
    : plan_(plan), span_(span), out_(out), emptyLines_(emptyLines), family_(0) {
  // The first family whose end the span owns or whose jobs it holds.
  if (span.begin > 0) {
    while (family_ < plan.families() && plan.familyJobStart[family_ + 1] <= span.begin) ++family_;
  }
}

void OrderedWriter::startFamily() {
  if (started_) return;
  const auto n = static_cast<int>(plan_.families());
  say(" ---Family %4d out of %4d\n", static_cast<int>(family_) + 1, n);
  started_ = true;
}

void OrderedWriter::closeFamiliesUpTo(std::size_t position) {
  // A family without jobs ends where it starts, so it is announced and closed here too.
  while (family_ < plan_.families() && plan_.familyJobStart[family_ + 1] <= position) {
    startFamily();
    if (emptyLines_) putResult(out_, "\n", 1);
    ++family_;
    started_ = false;
  }
}

void OrderedWriter::before(std::size_t job) {
  closeFamiliesUpTo(job);
  startFamily();
}

void OrderedWriter::write(std::size_t /*job*/, std::string_view rows) {
  std::size_t at = 0;
  while (at < rows.size()) {
    const std::size_t end = rows.find('\n', at) + 1;
    putResult(out_, rows.data() + at, end - at);
    at = end;
  }
}

void OrderedWriter::finish() { closeFamiliesUpTo(span_.end); }

}  // namespace pedtally
