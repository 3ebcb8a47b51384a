/*
 * Evaluates the pairs of a range of jobs and writes their result rows. run expands the jobs into
 * pairs, tallies them all with the fast kernel or the exact path, adds the extended likelihoods if
 * asked for, and then goes through the pairs in walk order: scorePair redoes by the exact path
 * those too close to call, and appendRow judges, counts and formats. Working buffers live in the
 * caller's Scratch and are reused from call to call; the run's totals are kept in the runner and
 * added to once per call.
 */
#include "engine/pair_runner.h"

#include <algorithm>
#include <new>

#include "engine/memory_limit.h"
#include "files/result_rows.h"
#include "files/result_table.h"
#include "run/row_filter.h"
#include "model/verdict.h"

namespace pedtally {

// The relationship is first derived from the family, individual and parent ids; with extended
// scoring on, that answer is handed over and may be replaced.
int PairRunner::putativeOf(int x, int y) const {
  const auto ux = static_cast<std::size_t>(x), uy = static_cast<std::size_t>(y);
  const int fromParents = putativeRelationship(store_.famId[static_cast<std::size_t>(store_.family[ux])],
                              store_.indId[ux], store_.fatherId[ux], store_.motherId[ux],
                              store_.famId[static_cast<std::size_t>(store_.family[uy])],
                              store_.indId[uy], store_.fatherId[uy], store_.motherId[uy]);
  return rowOptions_.extended ? rowOptions_.extended->putative(x, y, fromParents) : fromParents;
}

// Results are packed: entry i belongs to the i-th pair that qualifies, not to pair i. run finds
// them again by counting qualifying pairs, so both must apply the same test in the same order.
void PairRunner::evaluateExtended(const int* xs, const int* ys, int count, const PairTally* tallies,
                                  Scratch& s) const {
  s.rowX.clear();
  s.rowY.clear();
  s.rowTables.clear();
  for (int k = 0; k < count; ++k) {
    if (!qualifiesForRow(tallies[k].n_typed)) continue;
    // A cluster of -1 stands for the pooled tables, here and in the other methods.
    const int c = clusters_ ? clusters_->clusterOf(xs[k], ys[k]) : -1;
    s.rowX.push_back(xs[k]);
    s.rowY.push_back(ys[k]);
    s.rowTables.push_back(c < 0 ? &tables_ : &clusters_->tables(c));
  }
  s.rowExtended.resize(s.rowX.size());
  s.rowExtendedBound.resize(s.rowX.size());
  const ExtendedScoring& scoring = *rowOptions_.extended;
  const int n = static_cast<int>(s.rowX.size());
  if (scoring.fast()) {
    scoring.evaluateFast(store_, s.rowTables.data(), s.rowX.data(), s.rowY.data(), n,
                         s.rowExtended.data(), s.rowExtendedBound.data());
  } else {
    scoring.evaluate(store_, s.rowTables.data(), s.rowX.data(), s.rowY.data(), n, s.rowExtended.data());
    // A bound of 0 gives scorePair no extended margin, so these values alone do not send a pair to
    // be evaluated again.
    std::fill(s.rowExtendedBound.begin(), s.rowExtendedBound.end(), 0.0);
  }
}

// Returns whether the pair was redone. The kernel and tables must be the ones the tally was made
// with, since the margin is that kernel's own.
bool PairRunner::scorePair(int x, int y, int putative, ExtendedLlr* extended, double extendedBound,
                           PairTally& tally, ScoredLods& lods) const {
  const int c = clusters_ ? clusters_->clusterOf(x, y) : -1;
  const FastKernel* kernel = c < 0 ? fast_ : clusters_->fast(c);
  const MarkerTables& tables = c < 0 ? tables_ : clusters_->tables(c);
  // Reads tally and extended through references, so the second call below sees the values the
  // exact path has put there.
  const auto lodsOf = [&] { return extended ? scoredLods(tally.llr, *extended) : scoredLods(tally.llr); };
  lods = lodsOf();
  // The fast extended chains' bound is in natural log, the margins in LOD.
  const double fiveMargin = kernel ? kernel->margin() : 0;
  const double extendedMargin = extended ? extendedBound / kLodDivisor : 0;
  // With both margins 0 the values did not come from a fast path, and there is nothing to redo.
  if (!(fiveMargin > 0 || extendedMargin > 0) ||
      !needsExactPath(lods, putative, fiveMargin, extendedMargin)) {
    return false;
  }
  // Both parts are redone whichever margin called for it; without a kernel the tally is already
  // exact.
  if (kernel) evaluatePairExact(store_, tables, x, y, tally);
  if (extended) {
    const MarkerTables* pairTables = &tables;
    rowOptions_.extended->evaluate(store_, &pairTables, &x, &y, 1, extended);
  }
  lods = lodsOf();
  return true;
}

bool PairRunner::appendRow(int x, int y, const PairTally& tally, const ScoredLods& lods,
                           int putative, std::string& rows, RunCounts& counts) const {
  const PairVerdict v = judgePair(lods, putative);
  // Counted before the filter, so the counts cover left-out rows too; the return value tells run
  // whether a row was written.
  counts.count(putative, v.inferred, v.flagged);
  // A row left out costs its verdict only, not its text.
  if (!keepsRow(rowOptions_.keep, putative, v)) return false;
  const auto ux = static_cast<std::size_t>(x), uy = static_cast<std::size_t>(y);
  const char* putativeName = relationshipName(putative);
  const char* inferredName = relationshipName(v.inferred);
  if (rowOptions_.format != ResultFormat::kClassic) {
    appendTableRowOf(x, y, tally, putativeName, inferredName, v, lods.count, rows);
    return true;
  }
  if (rowOptions_.idColumns) {
    appendResultRow(rows, (*rowOptions_.idColumns)[ux], (*rowOptions_.idColumns)[uy],
                    putativeName, inferredName, tally.ibs, tally.n_typed, v.lodDiff, v.flagged);
    return true;
  }
  const int famX = store_.famId[static_cast<std::size_t>(store_.family[ux])];
  const int famY = store_.famId[static_cast<std::size_t>(store_.family[uy])];
  char row[kMaxRowLength];
  const std::size_t n = formatResultRow(row, famX, store_.indId[ux], famY, store_.indId[uy],
                                        putativeName, inferredName, tally.ibs, tally.n_typed,
                                        v.lodDiff, v.flagged);
  rows.append(row, n);
  return true;
}

void PairRunner::appendTableRowOf(int x, int y, const PairTally& tally, const char* putativeName,
                                  const char* inferredName, const PairVerdict& v, int lods,
                                  std::string& rows) const {
  // Formats other than the classic one need rowOptions_.kinship to be set: it is read here without
  // a check.
  const TableExtras extras{KinshipScreen::kinshipBetweenFamilies(rowOptions_.kinship->countOf(x, y)),
                           lods};
  const char separator = separatorOf(rowOptions_.format);
  const auto ux = static_cast<std::size_t>(x), uy = static_cast<std::size_t>(y);
  if (rowOptions_.idColumns) {
    appendTableRow(rows, separator, (*rowOptions_.idColumns)[ux], (*rowOptions_.idColumns)[uy],
                   putativeName, inferredName, tally.ibs, tally.n_typed, v.lodDiff, v.flagged, extras);
    return;
  }
  appendTableRow(rows, separator, store_.famId[static_cast<std::size_t>(store_.family[ux])],
                 store_.indId[ux], store_.famId[static_cast<std::size_t>(store_.family[uy])],
                 store_.indId[uy], putativeName, inferredName, tally.ibs, tally.n_typed, v.lodDiff,
                 v.flagged, extras);
}

// Covers the buffers that fit allocates, for the same clamped room; the group and row vectors grow
// as they are used and are not included.
std::size_t PairRunner::Scratch::bytesFor(const FastKernel* kernel, long long callPairs) {
  const auto room = static_cast<int>(std::clamp<long long>(callPairs, 1, FastKernel::kMaxPairs));
  return (kernel ? FastKernel::Scratch::bytesFor(*kernel, room) : 0) +
         static_cast<std::size_t>(room) * (2 * sizeof(int) + sizeof(PairTally));
}

void PairRunner::Scratch::fit(const FastKernel* kernel, long long callPairs) {
  const auto wanted = static_cast<int>(std::clamp<long long>(callPairs, 1, FastKernel::kMaxPairs));
  // The room only grows, so a smaller call reuses what is there.
  if (wanted <= room) return;
  const auto n = static_cast<std::size_t>(wanted);
  // The old buffers go first, so that old and new are not held together. With room at 0, a failed
  // allocation leaves a scratch that the next fit fills afresh.
  fast.reset();
  xs.reset();
  ys.reset();
  tallies.reset();
  room = 0;
  try {
    if (kernel) fast = std::make_unique<FastKernel::Scratch>(*kernel, wanted);
    xs.reset(new int[n]);
    ys.reset(new int[n]);
    tallies.reset(new PairTally[n]);
  } catch (const std::bad_alloc&) {
    throw AllocationError(bytesFor(kernel, wanted));
  }
  room = wanted;
}

// A counting sort by cluster: pairs of one cluster are laid side by side, evaluated in one kernel
// call, and their tallies put back at the pairs' own places.
void PairRunner::evaluateByCluster(const int* xs, const int* ys, int count, Scratch& s,
                                   PairTally* tallies) const {
  const int groups = clusters_->clusters() + 1;  // group 0: the pooled tables
  const auto n = static_cast<std::size_t>(count);
  s.groupX.resize(n);
  s.groupY.resize(n);
  s.groupAt.resize(n);
  s.groupTallies.resize(n);
  s.groupStart.assign(static_cast<std::size_t>(groups) + 1, 0);
  // Cluster c is group c + 1 and is counted one place higher still, so that the sums below become
  // starts. Two pooled pairs and two of cluster 0 count as 0, 2, 2 and sum to 0, 2, 4.
  for (int k = 0; k < count; ++k) ++s.groupStart[static_cast<std::size_t>(clusters_->clusterOf(xs[k], ys[k]) + 2)];
  for (int g = 0; g < groups; ++g) s.groupStart[static_cast<std::size_t>(g) + 1] += s.groupStart[static_cast<std::size_t>(g)];
  std::vector<int>& next = s.groupStart;  // filled up to each group's end, then back to its start
  for (int k = 0; k < count; ++k) {
    const auto at = static_cast<std::size_t>(next[static_cast<std::size_t>(clusters_->clusterOf(xs[k], ys[k]) + 1)]++);
    s.groupX[at] = xs[k];
    s.groupY[at] = ys[k];
    s.groupAt[at] = k;
  }
  // Placing the pairs has moved each start to its group's end, so a group begins where the one
  // before ended: in the example next is now 2, 4 and the groups are [0, 2) and [2, 4).
  for (int g = 0, begin = 0; g < groups; ++g) {
    const int end = next[static_cast<std::size_t>(g)];
    const int c = g - 1;
    const FastKernel* kernel = c < 0 ? fast_ : clusters_->fast(c);
    const auto b = static_cast<std::size_t>(begin);
    if (end > begin && kernel) {
      kernel->evaluate(s.groupX.data() + b, s.groupY.data() + b, end - begin, *s.fast, s.groupTallies.data() + b);
      for (int i = begin; i < end; ++i) tallies[s.groupAt[static_cast<std::size_t>(i)]] = s.groupTallies[static_cast<std::size_t>(i)];
    } else {
      for (int i = begin; i < end; ++i) {
        const auto u = static_cast<std::size_t>(i);
        evaluatePairExact(store_, c < 0 ? tables_ : clusters_->tables(c), s.groupX[u], s.groupY[u], tallies[s.groupAt[u]]);
      }
      if (s.pairsDone) *s.pairsDone += end - begin;
    }
    begin = end;
  }
}

// rows is indexed by the plan's job numbers, so rows[j0] to rows[j1 - 1] must exist. The range may
// hold at most FastKernel::kMaxPairs pairs: fit caps the room there, while pairsOf writes all of
// them.
void PairRunner::run(std::size_t j0, std::size_t j1, Scratch& scratch, std::string* rows) {
  scratch.fit(fast_, plan_.pairsIn(j0, j1));
  int* xs = scratch.xs.get();
  int* ys = scratch.ys.get();
  const int count = plan_.pairsOf(j0, j1, xs, ys);
  PairTally* tallies = scratch.tallies.get();
  if (scratch.fast) scratch.fast->pairsDone = scratch.pairsDone;
  if (clusters_) {
    evaluateByCluster(xs, ys, count, scratch, tallies);
  } else if (fast_) {
    fast_->evaluate(xs, ys, count, *scratch.fast, tallies);
  } else {
    for (int k = 0; k < count; ++k) evaluatePairExact(store_, tables_, xs[k], ys[k], tallies[k]);
    if (scratch.pairsDone) *scratch.pairsDone += count;
  }
  // Must follow the tallies, whose n_typed decides which pairs get extended values.
  if (rowOptions_.extended) evaluateExtended(xs, ys, count, tallies, scratch);
  long long written = 0, fallbacks = 0;
  RunCounts local;
  int k = 0;
  for (std::size_t j = j0; j < j1; ++j) {
    for (long long p = 0; p < plan_.jobs[j].count; ++p, ++k) {
      if (!qualifiesForRow(tallies[k].n_typed)) continue;
      const int putative = putativeOf(xs[k], ys[k]);
      // k counts all pairs, written the qualifying ones: if pairs 0 and 2 qualify, pair 2 reads
      // extended entry 1.
      const auto row = static_cast<std::size_t>(written);
      ExtendedLlr* extended = rowOptions_.extended ? &scratch.rowExtended[row] : nullptr;
      const double extendedBound = rowOptions_.extended ? scratch.rowExtendedBound[row] : 0;
      ScoredLods lods;
      fallbacks += scorePair(xs[k], ys[k], putative, extended, extendedBound, tallies[k], lods);
      // local.written counts the rows the filter kept, while written also counts those it left out
      // and becomes compared below.
      local.written += appendRow(xs[k], ys[k], tallies[k], lods, putative, rows[j], local);
      ++written;
    }
  }
  rows_ += written;
  fallbacks_ += fallbacks;
  local.evaluated = count;
  local.compared = written;
  // Gathered in local and added once, so the lock is taken once a call and not once a pair.
  addCounts(local);
}

// Returns a copy made under the lock, so that no half-added set of counts is seen while other
// threads run.
RunCounts PairRunner::counts() const {
  std::lock_guard lock(countsMutex_);
  return counts_;
}

void PairRunner::addCounts(const RunCounts& more) {
  std::lock_guard lock(countsMutex_);
  counts_.add(more.flat());
}

}  // namespace pedtally
