// What the fast kernel builds once from the genotype store and the marker
// tables (FastKernel::build, fast_kernel_tables.cpp), and every pass then
// reads without changing it: the entries of the tables in the forms the
// gathers and the tiles read, the vector path's markers and chain weights,
// the runs of markers each way takes, and the rescale schedule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/fast_kernel_dispatch.h"
#include "engine/fast_kernel_types.h"
#include "engine/genotype_store.h"
#include "engine/marker_tables.h"

namespace pedtally {

struct FastKernelTables {
  struct Entry {
    double d1, d2, e1, e2;
  };
  // What a missing genotype contributes: weights 1, log-ratios 0.
  static constexpr Entry kMissingEntry{0.0, 0.0, 1.0, 1.0};
  // An entry of a dense table, indexed by the classes of the two genotypes
  // (the typed codes, then one class for every missing genotype), so that
  // the common case needs no branch. `counts` adds 1 to n_typed (bits 0-15)
  // and to the pair's IBS class (bits 16-31, 32-47, 48-63).
  struct DenseEntry {
    double d1, d2, e1, e2;
    std::uint64_t counts;
  };
  static constexpr int kDenseMaxAlleles = 4;
  // What the gather needs of a marker, in one place.
  struct MarkerInfo {
    std::uint32_t offset;      // of its code within an individual's codes
    std::uint32_t typedCodes;  // n²
    std::uint32_t escape;      // (n + 1)²
    std::uint8_t width;        // 1, 2 or 8 bytes
    const Entry* entries;      // its table, or nullptr
    const std::uint8_t* ibs;
    const std::uint16_t* slots;  // as MarkerTables: slot of each typed code
    std::uint32_t side;
    const DenseEntry* dense;   // its dense table, or nullptr
    std::uint32_t denseSide;   // classes per genotype in it: n² + 1
  };

  const GenotypeStore* store = nullptr;
  const MarkerTables* markerTables = nullptr;
  std::vector<Entry> entries;
  std::vector<DenseEntry> dense;
  std::vector<MarkerInfo> info;
  std::vector<int> uniformEnd;  // per marker: end of the uniform run it starts
  std::vector<int> rowsEnd;     // per marker: end of the run gatherRows takes
  std::vector<std::size_t> tableBytes;  // per marker: the bytes of the tables a gather reads
  std::vector<SnpMarker> snp;   // the vector path's markers, in marker order
  std::vector<int> snpIndex;    // per marker: its place in snp, or -1
  std::vector<ChainWeights> chainWeights;  // per marker, for the vector path's chains
  std::vector<int> snpEnd;        // per marker: end of the run of snp markers it starts
  std::vector<int> tableTileEnd;  // per marker: end of the run prepareTableTile takes
  // Per marker that starts a block: the base-2 logs of the stay² and stay
  // factors the vector path leaves out of the block's steps, summed.
  std::vector<double> snpShift;
  std::vector<double> stay, flip;
  std::vector<std::uint8_t> rescaleAfter;  // per marker: rescale the chains after its step
  double margin = 0;
  bool tiles = false;
  bool tableTiles = false;  // tiles from the marker tables may be taken
  bool groupShortRuns = false;  // at least half the markers take the vector path
  VectorPath path = VectorPath::kPortable;
  TileSteps tileSteps{};
  BlockSteps blockSteps = nullptr;
};

}  // namespace pedtally
