// The fast kernel's third stage: a pass's pairs laid into lanes and
// batches, and the batches that share their second members found.
#include <algorithm>

#include "engine/fast_kernel.h"
#include "engine/fast_kernel_internal.h"

namespace pedtally {

using namespace kernel_internal;

int FastKernel::layLanes(const int* x, const int* y, int count, Scratch& s) const {
  int n = 0;
  auto lay = [&](int p) {
    s.laneX[n] = x[p];
    s.laneY[n] = y[p];
    s.lanePair[n] = p;
    ++n;
  };
  // A lane of no pair, for first member xl and second member yl.
  auto layNone = [&](int xl, int yl) {
    s.laneX[n] = xl;
    s.laneY[n] = yl;
    s.lanePair[n] = -1;
    ++n;
  };
  // Copies of the last lane, to a multiple of k.
  auto padTo = [&](int k) {
    while (n % k != 0) layNone(s.laneX[n - 1], s.laneY[n - 1]);
  };
  // Runs of fewer than eight pairs with one first member go first: those
  // of at least kShortGroupPairs pairs in groups of four of their own where
  // the vector path takes the markers (so that their batches take it, as
  // in the pairs within families), then the others, packed. A longer run
  // goes in batches of eight from its end; its head (the pairs before its
  // last multiple of eight) goes with the grouped short runs in groups of
  // four of its own, or, with tiles, in a batch of eight too, after the
  // second members that come before its own at the same distance from the
  // end of the longest run so far (in the all-pairs walk, the batch of the
  // longer runs that holds them, so that it shares their tiles), or copies
  // of its first pair where there is no longer run. A grouped short run
  // takes at most 8/5 lanes a pair, a long one at most seven lanes more
  // than its pairs and so 15/8 a pair, so kMaxLanes holds the lanes added.
  auto runEnd = [&](int p) {
    int q = p + 1;
    while (q < count && x[q] == x[p]) ++q;
    return q;
  };
  const bool groupShort = built_.groupShortRuns;
  for (int p = 0; p < count;) {
    const int q = runEnd(p), len = q - p;
    if (len < 8 && groupShort && len >= kShortGroupPairs) {
      for (int k = p; k < q; ++k) lay(k);
      padTo(4);
    } else if (len >= 8 && !built_.tiles) {
      for (int k = p; k < p + len % 8; ++k) lay(k);
      padTo(4);
    }
    p = q;
  }
  for (int p = 0; p < count;) {
    const int q = runEnd(p), len = q - p;
    if (len < 8 && !(groupShort && len >= kShortGroupPairs)) {
      for (int k = p; k < q; ++k) lay(k);
    }
    p = q;
  }
  padTo(kLanes);
  s.octets = n / kLanes;
  int longest = 0, longestLen = 0;
  for (int p = 0; p < count;) {
    const int q = runEnd(p), len = q - p;
    if (len >= 8) {
      const int head = len % 8;
      if (built_.tiles && head > 0) {
        const int fill = kLanes - head;
        const int from = longest + longestLen - len - fill;
        for (int k = 0; k < fill; ++k) layNone(x[p], longestLen >= len + fill ? y[from + k] : y[p]);
      }
      for (int k = built_.tiles ? p : p + head; k < q; ++k) lay(k);
      if (len > longestLen) {
        longest = p;
        longestLen = len;
      }
    }
    p = q;
  }
  for (int b = 0; b < n / kLanes; ++b) {
    const int* lx = s.laneX + b * kLanes;
    s.grouped[b] = lx[0] == lx[1] && lx[0] == lx[2] && lx[0] == lx[3] && lx[4] == lx[5] &&
                   lx[4] == lx[6] && lx[4] == lx[7];
  }
  return n;
}

void FastKernel::findShares(int batches, Scratch& s) const {
  std::fill(s.tiled, s.tiled + batches, false);
  s.shares = 0;
  s.shareStart[0] = 0;
  const int octets = batches - s.octets;
  if (!built_.tiles || octets < kMinTileShare) return;
  auto secondOf = [&](int b) { return s.laneY + b * kLanes; };
  int* order = s.order;
  for (int k = 0; k < octets; ++k) order[k] = s.octets + k;
  std::sort(order, order + octets, [&](int a, int b) {
    const int* ya = secondOf(a);
    const int* yb = secondOf(b);
    for (int l = 0; l < kLanes; ++l) {
      if (ya[l] != yb[l]) return ya[l] < yb[l];
    }
    return a < b;
  });
  // Shares of at least kMinTileShare batches to the front of `order`.
  int kept = 0;
  for (int i = 0; i < octets;) {
    int j = i + 1;
    while (j < octets && std::equal(secondOf(order[i]), secondOf(order[i]) + kLanes,
                                    secondOf(order[j]))) {
      ++j;
    }
    if (j - i >= kMinTileShare) {
      s.shareStart[s.shares++] = kept;
      for (int k = i; k < j; ++k) {
        s.tiled[order[k]] = true;
        s.orderFirst[kept] = s.laneX[order[k] * kLanes];
        order[kept++] = order[k];
      }
    }
    i = j;
  }
  s.shareStart[s.shares] = kept;
  // The first members, each once (a pass holds several windows of a run),
  // and the bound of each share.
  int firsts = 0;
  for (int b = s.octets; b < batches; ++b) {
    if (s.tiled[b]) s.firsts[firsts++] = s.laneX[b * kLanes];
  }
  std::sort(s.firsts, s.firsts + firsts);
  firsts = static_cast<int>(std::unique(s.firsts, s.firsts + firsts) - s.firsts);
  for (int b = s.octets; b < batches; ++b) {
    if (!s.tiled[b]) continue;
    s.firstOf[b] = static_cast<int>(
        std::lower_bound(s.firsts, s.firsts + firsts, s.laneX[b * kLanes]) - s.firsts);
  }
  for (int k = 0; k < s.shares; ++k) {
    int bound = 0;
    for (int i = s.shareStart[k]; i < s.shareStart[k + 1]; ++i) {
      bound = std::max(bound, s.firstOf[order[i]] + 1);
    }
    s.shareFirsts[k] = bound;
    s.shareOrder[k] = k;
  }
  std::sort(s.shareOrder, s.shareOrder + s.shares, [&](int a, int b) {
    return s.shareFirsts[a] != s.shareFirsts[b] ? s.shareFirsts[a] < s.shareFirsts[b] : a < b;
  });
}

}  // namespace pedtally
