// The plan's slices (--part, the blocks of an MPI run) and its outline, whose
// jobs are made only when asked for.
#include <algorithm>

#include "engine/pair_plan.h"

namespace pedtally {

namespace {

// The job boundary of [span.begin, span.end] nearest to `share` of the
// span's pairs, the first one on a tie; before(j) the pairs of the jobs
// before j.
template <class PairsBefore>
std::size_t boundaryAt(const PairsBefore& before, JobSpan span, std::size_t share, std::size_t count) {
  // Pinning both outer ends makes the slices cover the whole span, including jobs at its edges
  // that hold no pairs.
  if (share == 0) return span.begin;
  if (share >= count) return span.end;
  const long long base = before(span.begin);
  // The product with share is taken in 128 bits, so it cannot overflow before the division.
  const auto total = static_cast<unsigned __int128>(before(span.end) - base);
  const long long target = base + static_cast<long long>(total * share / count);
  // The first boundary at or past the target; the span's end is one.
  std::size_t lo = span.begin, hi = span.end;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (before(mid) < target) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // Steps back when the boundary before is as near or nearer. For boundaries 0, 4, 8, 12 and two
  // slices the target is 6; the search finds 8, the tie goes to 4, and the slices get 1 and 2
  // jobs.
  if (lo != span.begin && target - before(lo - 1) <= before(lo) - target) --lo;
  return lo;
}

}  // namespace

// A slice's end and the next one's begin come from the same call, so neighbours meet without gap
// or overlap.
JobSpan sliceJobs(const PairPlan& plan, JobSpan span, std::size_t index, std::size_t count) {
  const auto before = [&plan](std::size_t j) { return plan.pairsBefore[j]; };
  return {boundaryAt(before, span, index, count), boundaryAt(before, span, index + 1, count)};
}

namespace {

// Pairs of the first members [tb, t) of a family whose first member tb is
// followed by the seconds up to `secondEnd`: (secondEnd - 1 - u) for each u.
long long rowsBefore(long long tb, long long t, long long secondEnd) {
  // The sum in closed form: tb = 0, t = 2, secondEnd = 5 gives 2 * 4 - 1 = 7, the rows of 4 and 3
  // pairs. A product of neighbouring numbers is even, so the division is exact.
  return (t - tb) * (secondEnd - 1) - (t * (t - 1) - tb * (tb - 1)) / 2;
}

}  // namespace

PlanOutline::PlanOutline(const GenotypeStore& store, bool allPairs, long long pairsPerJob)
    : allPairs_(allPairs), pairsPerJob_(pairsPerJob), people_(plannedPeople(store, allPairs)) {
  const std::size_t nFamilies = people_.families();
  const auto n = static_cast<long long>(people_.typed.size());
  familyJobStart_.assign(nFamilies + 1, 0);
  familyPairsBefore_.assign(nFamilies + 1, 0);
  for (std::size_t f = 0; f < nFamilies; ++f) {
    const long long tb = f == 0 ? 0 : people_.familyTypedEnd[f - 1], te = people_.familyTypedEnd[f];
    const long long pairs = rowsBefore(tb, te, allPairs ? n : te);
    familyPairsBefore_[f + 1] = familyPairsBefore_[f] + pairs;
    // Rounded up for the shorter last job: 10 pairs in jobs of 4 take (10 + 3) / 4 = 3. A family
    // without pairs adds no job and its start repeats.
    familyJobStart_[f + 1] =
        familyJobStart_[f] + static_cast<std::size_t>((pairs + pairsPerJob - 1) / pairsPerJob);
  }
}

std::size_t PlanOutline::jobs() const { return whole_ ? whole_->jobs.size() : familyJobStart_.back(); }

std::size_t PlanOutline::families() const { return whole_ ? whole_->families() : people_.families(); }

std::size_t PlanOutline::familyJobStart(std::size_t f) const {
  return whole_ ? whole_->familyJobStart[f] : familyJobStart_[f];
}

std::size_t PlanOutline::familyOf(std::size_t job) const {
  const auto& starts = whole_ ? whole_->familyJobStart : familyJobStart_;
  // Going past equal starts skips families without jobs: with starts 0, 3, 3, 5, job 3 belongs to
  // family 2, not to the empty family 1.
  return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), job) - starts.begin()) - 1;
}

long long PlanOutline::pairsBefore(std::size_t job) const {
  if (whole_) return whole_->pairsBefore[job];
  if (job >= jobs()) return familyPairsBefore_.back();
  const std::size_t f = familyOf(job);
  // Holds because only a family's last job can be short; the jobs before this one in the family
  // are full.
  return familyPairsBefore_[f] + static_cast<long long>(job - familyJobStart_[f]) * pairsPerJob_;
}

PairPlan PlanOutline::people() const {
  PairPlan plan = whole_ ? PairPlan() : people_;
  if (whole_) {
    plan.allPairs = whole_->allPairs;
    plan.typed = whole_->typed;
    plan.familyTypedEnd = whole_->familyTypedEnd;
    plan.familyJobStart.assign(plan.families() + 1, 0);
  }
  // One entry, the total rather than a leading 0: pairs() works on this plan, pairsIn over jobs
  // does not.
  plan.pairsBefore.assign(1, pairs());
  return plan;
}

JobSpan PlanOutline::slice(JobSpan span, std::size_t index, std::size_t count) const {
  const auto before = [this](std::size_t j) { return pairsBefore(j); };
  return {boundaryAt(before, span, index, count), boundaryAt(before, span, index + 1, count)};
}

// Jobs are copied from the whole plan where there is one, and otherwise worked out from their
// number alone. familyJobStart stays empty.
PairPlan PlanOutline::planOf(const std::vector<JobSpan>& spans) const {
  PairPlan plan;
  const PairPlan& people = whole_ ? *whole_ : people_;
  plan.allPairs = people.allPairs;
  plan.typed = people.typed;
  plan.familyTypedEnd = people.familyTypedEnd;
  plan.listed = people.listed;
  for (const JobSpan& span : spans) {
    if (whole_) {
      for (std::size_t j = span.begin; j < span.end; ++j) {
        Job job = whole_->jobs[j];
        if (job.count > 0 && whole_->listed) {
          const auto from = static_cast<std::ptrdiff_t>(job.listed);
          const auto to = from + static_cast<std::ptrdiff_t>(job.count);
          // The job's list position is moved to where its pairs land in the new lists, so it must
          // be read off before they are appended.
          job.listed = static_cast<long long>(plan.listFirst.size());
          plan.listFirst.insert(plan.listFirst.end(), whole_->listFirst.begin() + from,
                                whole_->listFirst.begin() + to);
          plan.listSecond.insert(plan.listSecond.end(), whole_->listSecond.begin() + from,
                                 whole_->listSecond.begin() + to);
        }
        plan.jobs.push_back(job);
      }
      continue;
    }
    const auto n = static_cast<long long>(people_.typed.size());
    for (std::size_t j = span.begin; j < span.end; ++j) {
      const std::size_t f = familyOf(j);
      const long long tb = f == 0 ? 0 : people_.familyTypedEnd[f - 1], te = people_.familyTypedEnd[f];
      const long long secondEnd = allPairs_ ? n : te;
      const long long offset = static_cast<long long>(j - familyJobStart_[f]) * pairsPerJob_;
      const long long familyPairs = familyPairsBefore_[f + 1] - familyPairsBefore_[f];
      // The first member of the job's first pair: the last whose rows
      // start at or before the offset.
      long long lo = tb, hi = te - 1;
      while (lo < hi) {
        // Rounded up, so that lo = mid makes progress when two candidates are left.
        const long long mid = lo + (hi - lo + 1) / 2;
        if (rowsBefore(tb, mid, secondEnd) <= offset) {
          lo = mid;
        } else {
          hi = mid - 1;
        }
      }
      // For a family of 5 at 3 pairs a job, job 2 starts at offset 6. Rows 0 and 1 start at 0 and
      // 4, row 2 at 7, so lo is 1 and second is 1 + 1 + (6 - 4) = 4: the pair (1,4).
      const long long second = lo + 1 + (offset - rowsBefore(tb, lo, secondEnd));
      plan.jobs.push_back(Job{static_cast<int>(f), static_cast<int>(lo), static_cast<int>(second),
                              std::min(pairsPerJob_, familyPairs - offset)});
    }
  }
  plan.countPairsBefore();
  return plan;
}

// The jobs made here carry a family and a count but no usable first or second member, and typed
// stays empty, so pairsOf cannot run on this plan.
PlanOutline::Pieces PlanOutline::piecesOf(JobSpan span, const std::vector<JobSpan>& blocks) const {
  Pieces out;
  PairPlan& plan = out.plan;
  const std::size_t nFamilies = families();
  plan.allPairs = (whole_ ? *whole_ : people_).allPairs;
  plan.familyTypedEnd = (whole_ ? *whole_ : people_).familyTypedEnd;
  const std::size_t lead = span.begin > 0 ? 1 : 0;
  if (lead) plan.jobs.push_back(Job{0, 0, 0, 0});
  std::size_t f = 0;
  for (const JobSpan& block : blocks) {
    // A piece ends at the block's or the family's end, whichever comes first: block [2, 7) with
    // family starts 0, 4, 9 gives [2, 4) and [4, 7). f only moves forward, which needs the blocks
    // in order.
    for (std::size_t at = block.begin; at < block.end;) {
      while (familyJobStart(f + 1) <= at) ++f;
      const std::size_t end = std::min(block.end, familyJobStart(f + 1));
      out.pieceStart.push_back(at);
      plan.jobs.push_back(Job{static_cast<int>(f), 0, 0, pairsIn(at, end)});
      at = end;
    }
  }
  const std::size_t pieces = out.pieceStart.size();
  out.pieceStart.push_back(span.end);
  if (span.end < jobs()) plan.jobs.push_back(Job{static_cast<int>(nFamilies) - 1, 0, 0, 0});
  out.written = {lead, lead + pieces};
  // Each family's start where the writer looks for it: before the span,
  // at the piece that starts there, or after the span.
  plan.familyJobStart.assign(nFamilies + 1, 0);
  for (std::size_t g = 0; g <= nFamilies; ++g) {
    const std::size_t job = familyJobStart(g);
    // These families keep start 0, ahead of the written pieces when there is a leading job.
    if (job < span.begin) continue;
    if (job > span.end) {
      plan.familyJobStart[g] = plan.jobs.size();
      continue;
    }
    // Pieces are cut at family starts, so a start inside the span is found exactly. A start equal
    // to span.end finds none and lands just after the last piece.
    const auto at = std::lower_bound(out.pieceStart.begin(), out.pieceStart.begin() + static_cast<std::ptrdiff_t>(pieces), job);
    plan.familyJobStart[g] = lead + static_cast<std::size_t>(at - out.pieceStart.begin());
  }
  plan.countPairsBefore();
  return out;
}

}  // namespace pedtally
