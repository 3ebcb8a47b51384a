// The fast kernel's last stage: a call cut into passes, and a pass run
// block by block over its batches into the call's tallies.
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "engine/fast_kernel.h"
#include "engine/fast_kernel_internal.h"

namespace pedtally {

using namespace kernel_internal;

void FastKernel::setGatherParts(std::size_t bytes) { gatherPartBytes_ = bytes; }

void FastKernel::setPasses(int passPairs, int windowPairs) {
  passPairs_ = std::clamp(passPairs, 16, kPassPairs);
  windowPairs_ = std::clamp(windowPairs / 8 * 8, 8, passPairs_ / 2);
}

void FastKernel::evaluate(const int* x, const int* y, int count, Scratch& s,
                          PairTally* out) const {
  if (count > s.callRoom || std::min(count, passPairs_) > s.passRoom) {
    throw std::invalid_argument("the kernel's scratch is smaller than the call");
  }
  int pass = 0;
  s.callShares = 0;
  const auto flush = [&] {
    if (pass > 0) {
      evaluatePass(s.passX, s.passY, s.passAt, pass, s, out);
      s.callShares += s.shares;
    }
    pass = 0;
  };
  const auto take = [&](int p, int q) {
    if (pass + (q - p) > passPairs_) flush();
    for (int k = p; k < q; ++k, ++pass) {
      s.passX[pass] = x[k];
      s.passY[pass] = y[k];
      s.passAt[pass] = k;
    }
  };
  // A run's windows, counted from its end: window w holds the pairs
  // [end - (w + 1) · window, end - w · window), its last window also those
  // before. Runs of at least two windows are long; a pass takes the last
  // window of every run (all of a short one), in the order of the call,
  // then the window before it of every long run, and so on, so that the
  // second members of a window are those of the same window of the longer
  // runs, as the tiles want them.
  const int window = windowPairs_;
  const auto windowsOf = [&](int p, int q) { return std::max(1, (q - p) / window); };
  // A call that is one pass of whole runs goes through as it is, without a
  // copy of its pairs.
  if (count <= passPairs_) {
    bool whole = true;
    for (int p = 0; p < count && whole;) {
      int q = p + 1;
      while (q < count && x[q] == x[p]) ++q;
      whole = windowsOf(p, q) == 1;
      p = q;
    }
    if (whole) {
      if (count > 0) evaluatePass(x, y, nullptr, count, s, out);
      s.callShares = count > 0 ? s.shares : 0;
      return;
    }
  }
  int longRuns = 0, mostWindows = 1;
  for (int p = 0; p < count;) {
    int q = p + 1;
    while (q < count && x[q] == x[p]) ++q;
    const int windows = windowsOf(p, q);
    take(windows == 1 ? p : q - window, q);
    if (windows > 1) {
      s.longRunStart[longRuns] = p;
      s.longRunEnd[longRuns++] = q;
      mostWindows = std::max(mostWindows, windows);
    }
    p = q;
  }
  // A window that fits a pass of its own is not cut between two: the
  // shares would be.
  const auto slice = [&](int r, int w, int& from, int& to) {
    const int p = s.longRunStart[r], q = s.longRunEnd[r], windows = windowsOf(p, q);
    if (w >= windows) return false;
    to = q - w * window;
    from = w == windows - 1 ? p : to - window;
    return true;
  };
  for (int w = 1; w < mostWindows; ++w) {
    int pairs = 0, from, to;
    for (int r = 0; r < longRuns; ++r) {
      if (slice(r, w, from, to)) pairs += to - from;
    }
    if (pass + pairs > passPairs_ && pairs <= passPairs_) flush();
    for (int r = 0; r < longRuns; ++r) {
      if (slice(r, w, from, to)) take(from, to);
    }
  }
  flush();
}

void FastKernel::placeTallies(int batches, const int* at, Scratch& s, PairTally* out) const {
  PairTally* staged = s.staged;
  for (int b = 0; b < batches; ++b) {
    const int* pair = s.lanePair + b * L;
    bool inRow = pair[0] >= 0;
    const int first = inRow ? (at ? at[pair[0]] : pair[0]) : 0;
    for (int l = 1; l < L && inRow; ++l) {
      inRow = pair[l] >= 0 && (at ? at[pair[l]] : pair[l]) == first + l;
    }
    PairTally* t = inRow ? out + first : staged;
    if (!inRow) staged += L;
    for (int l = 0; l < L; ++l) t[l] = PairTally{{0, 0, 0}, 0, {0, 0, 0, 0}};
    s.batchTally[b] = t;
    s.isStaged[b] = !inRow;
  }
}

void FastKernel::releaseStaged(int batches, const int* at, Scratch& s, PairTally* out) const {
  for (int b = 0; b < batches; ++b) {
    if (!s.isStaged[b]) continue;
    const PairTally* t = s.batchTally[b];
    for (int l = 0; l < L; ++l) {
      const int p = s.lanePair[b * L + l];
      if (p >= 0) out[at ? at[p] : p] = t[l];
    }
  }
}

void FastKernel::evaluatePass(const int* x, const int* y, const int* at, int count, Scratch& s,
                              PairTally* out) const {
  const int lanes = layLanes(x, y, count, s);
  const int batches = lanes / L;
  placeTallies(batches, at, s, out);
  findShares(batches, s);
  std::fill(s.held, s.held + batches, -1);
  // Block by block, every batch: a block's markers then stay in cache for
  // all of them, and the batches of one first member (side by side) read its
  // rows of the block's tables while they are in cache. The batches that
  // share their second members go through tiles.
  const std::vector<int>& chromStart = built_.store->chromosomeStart();
  long long blocks = 0, blocksDone = 0;
  if (s.pairsDone) {
    for (std::size_t c = 0; c + 1 < chromStart.size(); ++c) blocks += (chromStart[c + 1] - chromStart[c] + kBlock - 1) / kBlock;
  }
  // The pass's pairs in shares of its blocks, count in all once the last
  // block is done.
  const auto blockDone = [&] {
    if (!s.pairsDone) return;
    ++blocksDone;
    *s.pairsDone += count * blocksDone / blocks - count * (blocksDone - 1) / blocks;
  };
  for (std::size_t c = 0; c + 1 < chromStart.size(); ++c) {
    const int first = chromStart[c], last = chromStart[c + 1];
    if (first == last) continue;
    for (int g0 = first; g0 < last; g0 += kBlock) {
      const int g1 = std::min(last, g0 + kBlock);
      if (built_.snpEnd[static_cast<std::size_t>(g0)] >= g1) {
        for (int b = 0; b < batches; ++b) {
          if (!s.tiled[b]) batchBlock(b, g0, g1, g0 == first, s);
        }
      } else {
        // The batches' lookups land anywhere in the tables of the markers
        // they gather, so the block goes in parts whose tables stay in the
        // core's own cache while every batch passes over them.
        for (int h0 = g0, h1; h0 < g1; h0 = h1) {
          h1 = gatherPartEnd(h0, g1);
          for (int b = 0; b < batches; ++b) {
            if (!s.tiled[b]) gatherBlock(b, h0, h1, h0 == first, s);
          }
        }
      }
      if (s.shares > 0) shareBlocks(g0, g1, g0 == first, s);
      blockDone();
    }
    for (int b = 0; b < batches; ++b) finishChromosome(b, s);
  }
  for (int b = 0; b < batches; ++b) releaseSums(b, s);
  releaseStaged(batches, at, s, out);
  if (s.pairsDone && blocks == 0) *s.pairsDone += count;
}

}  // namespace pedtally
