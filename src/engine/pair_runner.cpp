#include "engine/pair_runner.h"

#include <algorithm>
#include <new>

#include "engine/memory_limit.h"
#include "files/result_rows.h"
#include "run/row_filter.h"
#include "model/verdict.h"

namespace pedtally {

int PairRunner::putativeOf(int x, int y) const {
  const auto ux = static_cast<std::size_t>(x), uy = static_cast<std::size_t>(y);
  return putativeRelationship(store_.famId[static_cast<std::size_t>(store_.family[ux])],
                              store_.indId[ux], store_.fatherId[ux], store_.motherId[ux],
                              store_.famId[static_cast<std::size_t>(store_.family[uy])],
                              store_.indId[uy], store_.fatherId[uy], store_.motherId[uy]);
}

bool PairRunner::appendRow(int x, int y, const PairTally& tally, int putative,
                           std::string& rows) const {
  const PairVerdict v = judgePair(tally.llr, putative);
  // A row left out costs its verdict only, not its text.
  if (!keepsRow(rowOptions_.keep, putative, v)) return false;
  const auto ux = static_cast<std::size_t>(x), uy = static_cast<std::size_t>(y);
  const char* putativeName = kRelationships[putative].name;
  const char* inferredName = kRelationships[v.inferred].name;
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

std::size_t PairRunner::Scratch::bytesFor(const FastKernel* kernel, long long callPairs) {
  const auto room = static_cast<int>(std::clamp<long long>(callPairs, 1, FastKernel::kMaxPairs));
  return (kernel ? FastKernel::Scratch::bytesFor(*kernel, room) : 0) +
         static_cast<std::size_t>(room) * (2 * sizeof(int) + sizeof(PairTally));
}

void PairRunner::Scratch::fit(const FastKernel* kernel, long long callPairs) {
  const auto wanted = static_cast<int>(std::clamp<long long>(callPairs, 1, FastKernel::kMaxPairs));
  if (wanted <= room) return;
  const auto n = static_cast<std::size_t>(wanted);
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

void PairRunner::run(std::size_t j0, std::size_t j1, Scratch& scratch, std::string* rows) {
  scratch.fit(fast_, plan_.pairsIn(j0, j1));
  int* xs = scratch.xs.get();
  int* ys = scratch.ys.get();
  const int count = plan_.pairsOf(j0, j1, xs, ys);
  PairTally* tallies = scratch.tallies.get();
  if (fast_) {
    fast_->evaluate(xs, ys, count, *scratch.fast, tallies);
  } else {
    for (int k = 0; k < count; ++k) evaluatePairExact(store_, tables_, xs[k], ys[k], tallies[k]);
  }
  long long written = 0, fallbacks = 0;
  int k = 0;
  for (std::size_t j = j0; j < j1; ++j) {
    for (long long p = 0; p < plan_.jobs[j].count; ++p, ++k) {
      const MarkerTables* own = clusters_ ? clusters_->tablesFor(xs[k], ys[k]) : nullptr;
      if (own) evaluatePairExact(store_, *own, xs[k], ys[k], tallies[k]);
      if (!qualifiesForRow(tallies[k].n_typed)) continue;
      const int putative = putativeOf(xs[k], ys[k]);
      if (!own && fast_ && needsExactPath(tallies[k].llr, putative, fast_->margin())) {
        evaluatePairExact(store_, tables_, xs[k], ys[k], tallies[k]);
        ++fallbacks;
      }
      appendRow(xs[k], ys[k], tallies[k], putative, rows[j]);
      ++written;
    }
  }
  rows_ += written;
  fallbacks_ += fallbacks;
}

}  // namespace pedtally
