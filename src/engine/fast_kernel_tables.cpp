// The fast kernel's first stage: its tables, built once from the store and
// the marker tables (FastKernelTables), and the passes it takes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/fast_kernel.h"
#include "engine/fast_kernel_internal.h"
#include "engine/parallel_for.h"

namespace pedtally {

using namespace kernel_internal;

namespace {

// Per marker g: the end of the run from g of markers that `takes` accepts,
// each joined to the next by `joins(g)`; g itself where g is not taken.
template <class Takes, class Joins>
std::vector<int> runEnds(int total, Takes takes, Joins joins) {
  std::vector<int> end(static_cast<std::size_t>(total), 0);
  for (int g = total - 1; g >= 0; --g) {
    const auto ug = static_cast<std::size_t>(g);
    if (!takes(g)) {
      end[ug] = g;
    } else if (g + 1 < total && takes(g + 1) && joins(g)) {
      end[ug] = end[ug + 1];
    } else {
      end[ug] = g + 1;
    }
  }
  return end;
}

}  // namespace

void FastKernel::build(const GenotypeStore& store, const MarkerTables& tables, int threads,
                       bool vector, bool tiles, VectorPath widest) {
  built_.store = &store;
  built_.markerTables = &tables;
  const int total = store.nMarkersTotal();
  const auto ntotal = static_cast<std::size_t>(total);
  built_.info.assign(ntotal, MarkerInfo{});
  built_.stay.assign(ntotal, 0);
  built_.flip.assign(ntotal, 0);

  std::vector<long long> start(ntotal, -1);
  std::size_t size = 0;
  for (int g = 0; g < total; ++g) {
    const MarkerCoding& k = store.coding(g);
    MarkerInfo& info = built_.info[static_cast<std::size_t>(g)];
    info.offset = k.offset;
    info.typedCodes = k.typedCodes;
    info.escape = k.escape;
    info.width = k.width;
    built_.stay[static_cast<std::size_t>(g)] = tables.stay(g);
    built_.flip[static_cast<std::size_t>(g)] = tables.flip(g);
    if (tables.hasTable(g)) {
      start[static_cast<std::size_t>(g)] = static_cast<long long>(size);
      size += std::size_t{tables.side(g)} * tables.side(g);
    }
  }
  // The emission weights, and per marker the log of the largest and the
  // smallest of them (missing genotypes give weight 1).
  built_.entries.assign(size, Entry{});
  std::vector<double> hi(ntotal, 64), lo(ntotal, -64);  // on the fly: the worst carried
  parallelFor(ntotal, threads, [&](std::size_t begin, std::size_t end) {
    for (std::size_t g = begin; g < end; ++g) {
      if (start[g] < 0) continue;
      const std::size_t side = tables.side(static_cast<int>(g));
      const std::size_t n = side * side;
      const PairEntry* e = tables.entries(static_cast<int>(g));
      Entry* out = built_.entries.data() + start[g];
      double h = 0, l = 0;
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = {e[i].d1, e[i].d2, std::exp(e[i].d1), std::exp(e[i].d2)};
        for (double d : {e[i].d1, e[i].d2}) {
          if (d > h) h = d;
          if (d < l && std::isfinite(d)) l = d;  // weights of zero give exact zeros
        }
      }
      hi[g] = h;
      lo[g] = l;
    }
  });
  // The largest value of a lane's chain falls by at most 2^18 a step: the
  // IBD-0 state, whose weight is 1, keeps at least flip² (>= 2^-18) of it.
  // It rises by at most 4 times the largest weight (4 where the vector path
  // divides a step by stay² >= 1/4). After every step, every other value is
  // zero or at least 2^-20 times the ratio of the smallest nonzero weight to
  // the largest, times the largest value: each state takes at least flip²
  // of the largest. Rescaling (to [1, 2)) before the largest value could
  // pass 2^900, or fall so far that another value would leave the normal
  // range (below 2^-1000 here), keeps every nonzero value normal.
  built_.rescaleAfter.assign(ntotal, 0);
  auto up = [&](std::size_t g) { return hi[g] / kLn2 + 2; };
  auto spread = [&](std::size_t g) { return (hi[g] - lo[g]) / kLn2; };
  double grow = 0, shrink = 0;
  for (std::size_t g = 0; g < ntotal; ++g) {
    grow += up(g);
    shrink += 18;
    const std::size_t next = g + 1 < ntotal ? g + 1 : g;
    if (grow + up(next) > 900 || shrink + 18 + 20 + spread(next) > 1000) {
      built_.rescaleAfter[g] = 1;
      grow = shrink = 0;
    }
  }

  // Dense tables for markers of few alleles (SNPs above all): the classes
  // are the typed codes, then one for every missing genotype.
  std::vector<long long> denseStart(static_cast<std::size_t>(total), -1);
  built_.dense.clear();
  for (int g = 0; g < total; ++g) {
    const MarkerCoding& k = store.coding(g);
    if (start[static_cast<std::size_t>(g)] < 0 || k.nAlleles > FastKernelTables::kDenseMaxAlleles) continue;
    const std::uint32_t nsq = k.typedCodes, side = nsq + 1;
    denseStart[static_cast<std::size_t>(g)] = static_cast<long long>(built_.dense.size());
    const Entry* e = built_.entries.data() + start[static_cast<std::size_t>(g)];
    const std::uint8_t* cls = tables.ibs(g);
    const std::uint16_t* slot = tables.slots(g);
    for (std::uint32_t a = 0; a < side; ++a) {
      for (std::uint32_t b = 0; b < side; ++b) {
        DenseEntry d{0.0, 0.0, 1.0, 1.0, 0};  // missing, or a code that does not occur
        if (a < nsq && b < nsq && slot[a] != MarkerTables::kAbsent &&
            slot[b] != MarkerTables::kAbsent) {
          const std::size_t at = tables.at(g, a, b);
          const Entry& t = e[at];
          d = {t.d1, t.d2, t.e1, t.e2, classCounts(cls[at])};
        }
        built_.dense.push_back(d);
      }
    }
  }
  for (int g = 0; g < total; ++g) {
    MarkerInfo& info = built_.info[static_cast<std::size_t>(g)];
    const long long at = start[static_cast<std::size_t>(g)];
    if (at >= 0) {
      info.entries = built_.entries.data() + at;
      info.ibs = tables.ibs(g);
      info.slots = tables.slots(g);
      info.side = tables.side(g);
    }
    const long long dat = denseStart[static_cast<std::size_t>(g)];
    if (dat >= 0) {
      info.dense = built_.dense.data() + dat;
      info.denseSide = info.typedCodes + 1;
    }
  }
  auto at = [&](int g) -> const MarkerInfo& { return built_.info[static_cast<std::size_t>(g)]; };
  built_.tableBytes.assign(ntotal, 0);
  for (std::size_t g = 0; g < ntotal; ++g) {
    const MarkerInfo& k = built_.info[g];
    if (k.entries) built_.tableBytes[g] += std::size_t{k.side} * k.side * (sizeof(Entry) + 1);
    if (k.dense) built_.tableBytes[g] += std::size_t{k.denseSide} * k.denseSide * sizeof(DenseEntry);
  }
  gatherPartBytes_ = kGatherPartBytes;
  // Runs of markers that gatherUniform can take: dense tables of one size,
  // stored one after the other, and one-byte codes side by side.
  built_.uniformEnd = runEnds(
      total, [&](int g) { return at(g).dense && at(g).width == 1 && !store.hasEscapes(g); },
      [&](int g) {
        const MarkerInfo &a = at(g), &b = at(g + 1);
        return b.typedCodes == a.typedCodes && b.offset == a.offset + 1 &&
               b.dense == a.dense + std::size_t{a.denseSide} * a.denseSide;
      });
  // Runs that gatherRows can take.
  built_.rowsEnd = runEnds(
      total, [&](int g) { return at(g).entries && at(g).width == 1 && !store.hasEscapes(g); },
      [](int) { return true; });
  built_.path = vector ? std::min(widest, widestVectorPath()) : VectorPath::kPortable;
  // The AVX-512 tiles scale the IBD-1 values by 2·flip/stay of the next
  // interval, down to 2^-9 of them for flips of 2^-10; the rescale schedule
  // keeps 22 bits of room below the values for that. The map's floor of the
  // recombination fraction (0.001) keeps every flip above 2^-9.
  if (built_.path == VectorPath::kAvx512) {
    const std::vector<int>& starts = store.chromosomeStart();
    for (std::size_t c = 0; c + 1 < starts.size(); ++c) {
      for (int g = starts[c] + 1; g < starts[c + 1]; ++g) {
        if (!(built_.flip[static_cast<std::size_t>(g)] >= 0x1p-10)) built_.path = VectorPath::kAvx2;
      }
    }
  }
  const bool vectorPath = built_.path != VectorPath::kPortable;
  if (vectorPath) built_.tileSteps = tileStepsFor(built_.path);
  built_.blockSteps = blockSteps();
  buildSnp(store, tables, vectorPath);
  // Runs of markers that tiles can take from the tables: one- or two-byte
  // codes and at most kTableTileRows - 1 genotypes a marker.
  built_.tableTileEnd = runEnds(
      total,
      [&](int g) {
        return at(g).entries && (at(g).width == 1 || at(g).width == 2) && !store.hasEscapes(g) &&
               at(g).side < static_cast<std::uint32_t>(kTableTileRows);
      },
      [](int) { return true; });
  built_.tiles = tiles && vectorPath;
  // Whether a block of markers takes tiles from the marker tables
  // (shareBlocks), so that the scratch holds one.
  built_.tableTiles = false;
  const std::vector<int>& chromStart = store.chromosomeStart();
  for (std::size_t c = 0; built_.tiles && c + 1 < chromStart.size(); ++c) {
    for (int g0 = chromStart[c]; g0 < chromStart[c + 1]; g0 += kBlock) {
      const int g1 = std::min(chromStart[c + 1], g0 + kBlock);
      const auto u0 = static_cast<std::size_t>(g0);
      if (built_.snpEnd[u0] < g1 && built_.tableTileEnd[u0] >= g1) built_.tableTiles = true;
    }
  }
  built_.groupShortRuns = 2 * built_.snp.size() >= static_cast<std::size_t>(total);
  if (built_.snp.size() == ntotal) {
    setPasses(kSnpPassPairs, kSnpWindowPairs);
  } else {
    setPasses(kPassPairs, kPassPairs / 2);
  }
  // Both the probability-space and the log-space recursions round at every
  // step, so the two drift apart in proportion to the markers: the tests
  // measure under 1e-15 LOD per marker (2.4e-12 over a chromosome of 3,000
  // markers). The margin allows 1e-12 per marker, a thousand times that.
  built_.margin = 1e-9 * (1.0 + total / 1000.0);
}

void FastKernel::buildSnp(const GenotypeStore& store, const MarkerTables& tables, bool enabled) {
  const int total = store.nMarkersTotal();
  built_.snp.clear();
  built_.snpIndex.assign(static_cast<std::size_t>(total), -1);
  // Two-allele markers with one-byte codes and no escapes: at most four
  // typed genotypes (both orders of the heterozygote).
  auto takes = [&](int g) {
    if (!enabled) return false;
    const MarkerCoding& k = store.coding(g);
    return tables.hasTable(g) && k.nAlleles == 2 && k.width == 1 && !store.hasEscapes(g);
  };
  std::size_t eligible = 0;
  for (int g = 0; g < total; ++g) eligible += takes(g);
  built_.snp.resize(eligible);
  std::size_t next = 0;
  for (int g = 0; g < total; ++g) {
    if (!takes(g)) continue;
    built_.snpIndex[static_cast<std::size_t>(g)] = static_cast<int>(next);
    SnpMarker& m = built_.snp[next++];
    const MarkerInfo& info = built_.info[static_cast<std::size_t>(g)];
    const std::uint16_t* slot = tables.slots(g);
    // With at most three typed genotypes "missing" is the fourth class;
    // with four it is a fifth, which the vector path masks.
    m.fiveClasses = info.side == 4;
    m.typedClasses = static_cast<std::uint8_t>(info.side);
    const std::uint32_t missing = m.fiveClasses ? 4 : 3;
    for (std::uint32_t c = 0; c < 16; ++c) {
      const std::uint32_t cls = c < info.typedCodes && slot[c] != MarkerTables::kAbsent ? slot[c] : missing;
      m.classOf[c] = static_cast<std::uint8_t>(2 * cls);
    }
    for (std::uint32_t a = 0; a < 5; ++a) {
      for (std::uint32_t b = 0; b < 4; ++b) {
        // Missing, or a code that does not occur: the identity.
        const std::size_t at = std::size_t{a} * info.side + b;
        if (a >= info.side || b >= info.side) {
          putEntry(m.rows[a], static_cast<int>(b), kMissingEntry, 0);
        } else {
          putEntry(m.rows[a], static_cast<int>(b), info.entries[at], classCounts(info.ibs[at]));
        }
      }
    }
  }
  built_.chainWeights.resize(static_cast<std::size_t>(total));
  for (int g = 0; g < total; ++g) {
    const double s = built_.stay[static_cast<std::size_t>(g)], f = built_.flip[static_cast<std::size_t>(g)];
    const double ss = s * s, ff = f * f;
    const double w[ChainWeights::kCount] = {ff / ss, 2 * f / s, f / s, (ss + ff) / ss, f / s};
    for (int k = 0; k < ChainWeights::kCount; ++k) {
      for (int l = 0; l < 4; ++l) built_.chainWeights[static_cast<std::size_t>(g)].w[k][l] = w[k];
    }
  }
  // The scales of the IBD-1 values of the AVX-512 tiles: entering marker g
  // (after g - 1), 2·flip/stay of interval g; 1 before a chromosome's first
  // marker and after its last.
  const std::vector<int>& starts = store.chromosomeStart();
  for (std::size_t c = 0; c + 1 < starts.size(); ++c) {
    for (int g = starts[c]; g < starts[c + 1]; ++g) {
      ChainWeights& k = built_.chainWeights[static_cast<std::size_t>(g)];
      const double in = g == starts[c] ? 1.0 : k.w[ChainWeights::kSF2][0];
      const double out =
          g + 1 < starts[c + 1] ? built_.chainWeights[static_cast<std::size_t>(g) + 1].w[ChainWeights::kSF2][0]
                                : 1.0;
      k.scaledC2 = k.w[ChainWeights::kSF][0] * in;
      k.scaledRatio = out / in;
      k.scaledOut = 1 / out;
    }
  }
  // Runs of them with their codes side by side.
  built_.snpEnd = runEnds(
      total, [&](int g) { return built_.snpIndex[static_cast<std::size_t>(g)] >= 0; },
      [&](int g) {
        return built_.info[static_cast<std::size_t>(g) + 1].offset ==
               built_.info[static_cast<std::size_t>(g)].offset + 1;
      });
  built_.snpShift.assign(2 * std::size_t{static_cast<std::size_t>(total)}, 0.0);
  const std::vector<int>& chromStart = store.chromosomeStart();
  for (std::size_t c = 0; c + 1 < chromStart.size(); ++c) {
    const int first = chromStart[c], last = chromStart[c + 1];
    for (int g0 = first; g0 < last; g0 += kBlock) {
      double full = 0, half = 0;
      for (int g = std::max(g0, first + 1); g < std::min(last, g0 + kBlock); ++g) {
        const double s = built_.stay[static_cast<std::size_t>(g)];
        full += std::log2(s * s);
        half += std::log2(s);
      }
      built_.snpShift[2 * static_cast<std::size_t>(g0)] = full;
      built_.snpShift[2 * static_cast<std::size_t>(g0) + 1] = half;
    }
  }
}

}  // namespace pedtally
