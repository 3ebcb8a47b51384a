// The fast likelihood kernel: several pairs at once, the sib chains in plain
// probabilities instead of logarithms.
//
// For a batch of up to kLanes pairs, a marker block is first gathered lane by
// lane from the per-marker tables (the exact IBS tally, the exact MZ-twin and
// parent/offspring sums, and the emission weights exp(D1), exp(D2)), then the
// full-sib and half-sib forward recursions run over the block with the lanes
// in structure-of-arrays form, so that the compiler vectorizes across pairs.
// The chain values are rescaled by exact powers of two on a schedule fixed by
// the markers' largest and smallest emission weights, so that nothing under-
// or overflows; the scale goes back in as a multiple of ln 2 at the end.
//
// The sib-chain ratios agree with the log-space chains of the exact path to
// within rounding, but not to the last bit. The engine therefore decides for
// every pair whether its printed row could differ (needsExactPath) and
// recomputes those pairs exactly. The IBS counts, n_typed and the MZ-twin and
// parent/offspring ratios are exact here.
//
// Two-allele markers go through the vector path of fast_kernel_avx2.h
// where the processor has AVX2, and through its tiles for batches that share
// their second members; blocks of markers with more alleles take tiles
// built from the marker tables. Where the processor has AVX-512, the tiles
// are picked and stepped by fast_kernel_avx512.h, whose sib ratios differ
// from the AVX2 path's in the last bits (the exact parts do not);
// fast_kernel_dispatch.h chooses. Where the time goes, and what was tried
// and measured no faster, is in docs/fast-kernel.md.
//
// Words of the kernel:
// - pass: the pairs of a call that go through the kernel together (a call
//   may hold many passes);
// - window: the pairs of a run of one first member at a distance from its
//   end, which a pass takes for many runs;
// - batch: up to kLanes pairs evaluated side by side, one lane each;
// - octet: a batch of eight pairs of one first member (the batches from
//   Scratch::octets on);
// - head: the pairs of a first member's run before its last multiple of
//   eight; with tiles it is laid as an octet of its own, padded with lanes
//   of no pair;
// - share: the octets of a call with the same eight second members, which
//   read one tile (at least kMinTileShare of them);
// - tile: for a block of markers, the entries of a share's eight second
//   members by every genotype its first members have there;
// - held sums: the exact sums and counts of a tiled batch, kept in its
//   chains (LaneChains::sum2, sum1, counts) from tile to tile and block to
//   block until the chromosome ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/genotype_store.h"
#include "engine/marker_tables.h"
#include "engine/exact_kernel.h"
#include "engine/fast_kernel_dispatch.h"
#include "engine/fast_kernel_tables.h"
#include "engine/fast_kernel_types.h"

namespace pedtally {

class FastKernel {
 public:
  static constexpr int kLanes = kChainLanes;
  static constexpr int kBlock = kSnpBlockMarkers;  // markers gathered at a time
  static constexpr int kMaxPairs = 1 << 20;  // pairs of one call
  // A call goes through the kernel in passes of at most kPassPairs pairs.
  // Where every marker takes the two-allele vector path (the tiles picked
  // from SnpMarker rows), each run of pairs of one first member is cut from
  // its end into windows of kSnpWindowPairs (the first one, holding the
  // run's beginning, up to twice that), and a pass of kSnpPassPairs takes
  // the same window of many runs: the batches of a share then come from as
  // many first members as a pass holds, however long the runs (the number
  // of individuals), while the chains of a pass stay within the caches of
  // one core. Tiles from the marker tables (markers with more alleles) are
  // filled from the tables, a cache line an entry, once a pass: with any
  // such marker (or without the vector path) a pass takes whole runs, as
  // many as kPassPairs holds (a whole call), so that each tile's table rows
  // are read once for as many first members as possible. The scratch is
  // sized for such passes; a worker touches only the part its passes use.
  static constexpr int kPassPairs = kMaxPairs;
  static constexpr int kSnpPassPairs = 16384;
  static constexpr int kSnpWindowPairs = 64;
  // Lanes of one pass: at most two a pair (up to seven more than its pairs
  // for each run of at least eight pairs with one first member: with tiles,
  // the lanes that fill its head to eight, without, up to three copies after
  // its head, so that its groups of four lanes share the first member; up to
  // two for each pair of a short run in groups of four), and up to seven to
  // fill the last batch of the first part.
  static constexpr int kMaxLanes = 2 * kPassPairs + kLanes;
  // Runs of fewer than eight pairs, but at least this many, take groups of
  // four lanes of their own where the vector path takes the markers.
  static constexpr int kShortGroupPairs = 2;
  // Batches outside the tiles gather a block of markers (other than a run
  // the two-allele vector path takes whole) in parts whose tables take at
  // most this many bytes, the second-level cache of one core here, and
  // every batch passes over a part before the next: their lookups land
  // anywhere in the tables (a cache line each), and a 10-allele marker's
  // take about 100 KB, so that a whole block's would come from memory.
  static constexpr std::size_t kGatherPartBytes = std::size_t{1} << 20;
  // Batches with the same eight second members that take a tile: at least
  // this many, so that picking the tile's entries pays.
  static constexpr int kMinTileShare = 4;
  // Rows of a tile for one marker with more than two alleles: one for each
  // genotype the share's first members have there, and the identity.
  static constexpr int kTableTileRows = 256;

  // Builds the kernel's tables on `threads` threads. Without `vector`, the
  // two-allele vector path stays unused even where the processor has it;
  // without `tiles`, it takes every batch on its own. `widest` caps the
  // instruction set of the vector path (at most the processor's).
  void build(const GenotypeStore& store, const MarkerTables& tables, int threads = 1,
             bool vector = true, bool tiles = true, VectorPath widest = widestVectorPath());

  // The path the kernel takes.
  VectorPath vectorPath() const { return built_.path; }

  using Chains = LaneChains;

  // The arrays of a worker's scratch that grow with the pairs of its calls
  // and passes, and what they hold room for.
  struct ScratchArrays {
    int callRoom, passRoom, batchRoom;  // pairs of a call, of a pass; batches
    std::size_t tableTileAtRoom;

    // The pass: its pairs and their places in the call; the runs of the
    // call longer than one window.
    int *passX, *passY, *passAt;
    int *longRunStart, *longRunEnd;
    Chains* chains;
    int *laneX, *laneY, *lanePair;
    // Batch b's tallies: those of the call itself where its lanes are eight
    // pairs in a row there (most batches of long runs), else eight of
    // `staged`, which go to the call's at the end of the pass. A pass then
    // keeps no second copy of its tallies.
    PairTally** batchTally;
    bool* isStaged;
    PairTally* staged;
    bool* grouped;
    // Batches from `octets` on have one first member each, and the second
    // members of a run's last pairs, eight by eight from its end: those of
    // many first members share them. With tiles, a run's head (the pairs
    // before its last multiple of eight) is one of them too, filled to
    // eight with lanes of no pair. tiled[b]: batch b takes tiles, with the
    // others of its share: order[shareStart[k] .. shareStart[k + 1]).
    int octets;
    bool* tiled;
    int* order;
    int* orderFirst;  // the first member of order[k]'s lanes
    int* shareStart;  // one more than the batches
    int shares;
    long long callShares;  // the shares of all the passes of the last call
    // The first members of the tiled batches, each once, from the lowest
    // (store index); firstOf[b]: batch b's among them. Share k's batches have first members among
    // firsts[0 .. shareFirsts[k]); shareOrder lists the shares by that
    // bound, from the lowest. Where the first members of the shares are
    // nested, as in the all-pairs walk, each takes the firsts up to its bound.
    int* firsts;
    int* firstOf;
    int* shareFirsts;
    int* shareOrder;
    // held[b] >= 0: batch b's chains hold its sums over that many markers.
    int* held;
    // The byte offset of the row each of the firsts reads at each marker of
    // a tile from the marker tables (assignTableRows); in a block of
    // two-allele markers, the offsets of each of the firsts in the
    // two-allele tiles of the whole block instead (tableTileAtRoom entries).
    std::uint32_t* tableTileAt;
    // The tile of markers with more alleles: rows [j · kTableTileRows,
    // (j + 1) · kTableTileRows) for its marker j, those of one share at a
    // time (fillTableTile), read at the offsets of tableTileAt; none where
    // the kernel takes no such tiles.
    SnpTileRow* tableTile;
  };

  // Scratch space of one worker, made once; the kernel allocates nothing.
  // Its arrays are sized for the calls it is made for (one piece of memory,
  // default-initialized: only what a call uses is ever touched).
  struct Scratch : ScratchArrays {
    // For calls of at most `callPairs` pairs through `kernel` as its passes
    // stand (after setPasses the kernel may need a larger scratch).
    Scratch(const FastKernel& kernel, int callPairs);
    // For any call and pass (some 340 MB of address space): the tests and
    // the benchmarks, which change the passes after they make it.
    Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // The bytes of a scratch for calls of `callPairs` pairs through `kernel`.
    static std::size_t bytesFor(const FastKernel& kernel, int callPairs);

    // Where given, each pass adds its pairs to it in step with the marker
    // blocks it has gone through (all of them once the pass is done).
    std::atomic<long long>* pairsDone = nullptr;

    alignas(64) double e1[kBlock][kLanes], e2[kBlock][kLanes];
    alignas(64) double d1[kBlock][kLanes], d2[kBlock][kLanes];
    alignas(64) std::uint8_t cls[kBlock][kLanes];  // 0 missing, else 1 + IBS class
    SnpTile tile;
    // By marker of the tile: by genotype slot, its row (0: none yet); by row,
    // its genotype slot; the rows in use.
    std::uint16_t tableTileRowOf[kTileMarkers][kTableTileRows];
    std::uint16_t tableTileSlot[kTileMarkers][kTableTileRows];
    std::uint32_t tableTileRows[kTileMarkers];

   private:
    void allocate(int callPairs, int passPairs, bool tableTiles);
    std::unique_ptr<std::byte[]> memory_;
  };

  // Evaluates the pairs (x[p], y[p]), p < count <= kMaxPairs, pass by pass.
  // Within a pass marker blocks are the outer loop and batches the inner one
  // (those of one first member side by side, then the shares of tiles), so
  // that a block's markers, and the rows of its tables that a first
  // member's batches read, stay in cache while every pair passes over them.
  void evaluate(const int* x, const int* y, int count, Scratch& scratch, PairTally* out) const;

  // Passes of at most `passPairs` (at most kPassPairs) pairs and windows of
  // `windowPairs` (a multiple of eight, at most passPairs / 2) instead of
  // those build chose: for the tests, which cut small cohorts into many
  // passes, and the benchmarks. Until the next build.
  void setPasses(int passPairs, int windowPairs);

  // Parts of a block whose tables take at most `bytes` instead of
  // kGatherPartBytes: for the tests, which cut blocks into parts of one
  // marker, and the benchmarks. Until the next build.
  void setGatherParts(std::size_t bytes);

  // Pairs of a pass at most: a call of more goes through in several.
  int passPairs() const { return passPairs_; }

  // Largest error of the fast sib-chain ratios, in LOD units, that the
  // fallback decision allows for.
  double margin() const { return built_.margin; }

  // Markers the vector path takes (none without it).
  std::size_t vectorMarkers() const { return built_.snp.size(); }

 private:
  using Entry = FastKernelTables::Entry;
  using DenseEntry = FastKernelTables::DenseEntry;
  using MarkerInfo = FastKernelTables::MarkerInfo;
  static constexpr Entry kMissingEntry = FastKernelTables::kMissingEntry;
  struct SideMarker {
    double d1, d2, e1, e2;
  };
  SideMarker sideMarker(int x, int y, int g, PairTally& t) const;
  void gather(int g0, int g1, const int* x, const int* y, int lanes, Scratch& s,
              PairTally* out) const;
  // The common case of gather: a run of markers with dense tables of one
  // size and one-byte codes side by side.
  void gatherUniform(int g0, int g1, const int* x, const int* y, int lanes, Scratch& s,
                     PairTally* out) const;

  void buildSnp(const GenotypeStore& store, const MarkerTables& tables, bool enabled);
  // The gather of a run of markers with tables and one-byte codes without
  // escapes, for a batch whose groups of four lanes share the first member:
  // the lanes read the entries of its row of each table.
  void gatherRows(int g0, int g1, const int* x, const int* y, Scratch& s, PairTally* out) const;
  // The pairs of one pass, (x[p], y[p]) for p < count <= kPassPairs, into
  // out[at[p]] (out[p] without `at`).
  void evaluatePass(const int* x, const int* y, const int* at, int count, Scratch& s,
                    PairTally* out) const;
  // Where each batch of a pass adds up its tallies (Scratch::batchTally),
  // zeroed; the staged ones go to `out` by releaseStaged.
  void placeTallies(int batches, const int* at, Scratch& s, PairTally* out) const;
  void releaseStaged(int batches, const int* at, Scratch& s, PairTally* out) const;
  // Lays the pairs into lanes; returns the number of lanes, a multiple of kLanes.
  int layLanes(const int* x, const int* y, int count, Scratch& s) const;
  // Finds the batches that share their second members (Scratch::tiled).
  void findShares(int batches, Scratch& s) const;
  // One block of markers [g0, g1) for batch b, its own way.
  void batchBlock(int b, int g0, int g1, bool startsChromosome, Scratch& s) const;
  // Markers [g0, g1) of a block for batch b through a gather from the
  // tables and the portable steps (any part of a block).
  void gatherBlock(int b, int g0, int g1, bool startsChromosome, Scratch& s) const;
  // The end of the part of a block from g0 (before g1) whose tables take at
  // most gatherPartBytes_ bytes (at least one marker).
  int gatherPartEnd(int g0, int g1) const;
  // One block of markers [g0, g1) for every share of batches, through tiles
  // where it can.
  void shareBlocks(int g0, int g1, bool startsChromosome, Scratch& s) const;
  // The tile of markers [t0, t1) for share k: its entries picked, then each
  // of its batches run through it (and given the block's shift where the
  // tile ends the block). The batches of first member firsts[f] read their
  // rows' offsets at firstsAt + f · stride (without firstsAt, two-allele
  // tiles work them out batch by batch); from the marker tables, the rows
  // of its first members must have been assigned.
  void shareTile(int k, int t0, int t1, bool startsChromosome, const double* shift,
                 bool twoAllele, const std::uint32_t* firstsAt, std::size_t stride,
                 Scratch& s) const;
  // A tile of markers [t0, t1) from the marker tables: rows for the
  // genotypes of firsts[f0 .. f1) (after those of the firsts before them
  // since the tile began at f0 = 0), then a share's entries in all the rows
  // so far, from the columns of its second members ly[0 .. kLanes).
  void assignTableRows(int t0, int t1, int f0, int f1, Scratch& s) const;
  void fillTableTile(int t0, int t1, const int* ly, Scratch& s) const;
  // Moves the sums that batch b's chains hold into its tallies.
  void releaseSums(int b, Scratch& s) const;
  // The chains' ratios of a finished chromosome into the tallies of batch b.
  void finishChromosome(int b, Scratch& s) const;
  void snpBatch(int g0, int g1, bool startsChromosome, const std::uint8_t* rescaleAfter,
                const int* x, const int* y, Chains& chains, PairTally* out) const;

  FastKernelTables built_;
  std::size_t gatherPartBytes_ = kGatherPartBytes;
  int passPairs_ = kPassPairs, windowPairs_ = kPassPairs / 2;
};

}  // namespace pedtally
