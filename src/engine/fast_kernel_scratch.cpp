// The scratch of one worker of the fast kernel: its arrays sized from the
// calls the worker makes, in one piece of memory.
#include <algorithm>
#include <cstdint>
#include <new>

#include "engine/fast_kernel.h"
#include "engine/memory_limit.h"

namespace pedtally {

namespace {

constexpr std::size_t kLine = 64;  // each array starts a cache line

// Arrays one after the other from `base` (none without it), each on a
// cache line of its own.
class Carver {
 public:
  explicit Carver(std::byte* base) : base_(base) {}
  template <class T>
  T* take(std::size_t n) {
    at_ = (at_ + kLine - 1) / kLine * kLine;
    T* p = base_ ? reinterpret_cast<T*>(base_ + at_) : nullptr;
    at_ += n * sizeof(T);
    return p;
  }
  std::size_t bytes() const { return at_; }

 private:
  std::byte* base_;
  std::size_t at_ = 0;
};

// Sets the rooms of `a` for calls of `callPairs` pairs in passes of at most
// `passPairs`, with or without a tile from the marker tables, and its
// arrays from `base` on (none without it); returns the bytes they take.
std::size_t layOut(int callPairs, int passPairs, bool tableTiles, std::byte* base,
                   FastKernel::ScratchArrays& a) {
  constexpr int kLanes = FastKernel::kLanes, kBlock = FastKernel::kBlock;
  a.callRoom = std::clamp(callPairs, 1, FastKernel::kMaxPairs);
  a.passRoom = std::clamp(passPairs, 1, std::min(a.callRoom, FastKernel::kPassPairs));
  // Lanes of a pass: at most two a pair, and up to seven to fill the last
  // batch of its first part (kMaxLanes for the largest pass).
  a.batchRoom = (2 * a.passRoom + kLanes) / kLanes;
  const auto lanes = static_cast<std::size_t>(a.batchRoom) * kLanes;
  const auto batches = static_cast<std::size_t>(a.batchRoom);
  // The offsets of all the firsts of a block of two-allele markers
  // (shareBlocks) where kMaxLanes / kLanes · kTileMarkers entries hold them,
  // as in the largest scratch, so that any scratch takes them the same way;
  // at least those of a tile from the marker tables.
  const std::size_t blockStride = (kBlock + kTileMarkers - 1) / kTileMarkers * kTileMarkers;
  a.tableTileAtRoom =
      std::min(static_cast<std::size_t>(FastKernel::kMaxLanes / kLanes) * kTileMarkers,
               batches * blockStride);
  // Runs longer than one window (of at least eight pairs) have 16 or more.
  const auto longRuns = static_cast<std::size_t>(a.callRoom) / 16 + 1;

  Carver c(base);
  a.passX = c.take<int>(static_cast<std::size_t>(a.passRoom));
  a.passY = c.take<int>(static_cast<std::size_t>(a.passRoom));
  a.passAt = c.take<int>(static_cast<std::size_t>(a.passRoom));
  a.longRunStart = c.take<int>(longRuns);
  a.longRunEnd = c.take<int>(longRuns);
  a.chains = c.take<FastKernel::Chains>(batches);
  a.laneX = c.take<int>(lanes);
  a.laneY = c.take<int>(lanes);
  a.lanePair = c.take<int>(lanes);
  a.batchTally = c.take<PairTally*>(batches);
  a.isStaged = c.take<bool>(batches);
  a.staged = c.take<PairTally>(lanes);
  a.grouped = c.take<bool>(batches);
  a.tiled = c.take<bool>(batches);
  a.order = c.take<int>(batches);
  a.orderFirst = c.take<int>(batches);
  a.shareStart = c.take<int>(batches + 1);
  a.firsts = c.take<int>(batches);
  a.firstOf = c.take<int>(batches);
  a.shareFirsts = c.take<int>(batches);
  a.shareOrder = c.take<int>(batches);
  a.held = c.take<int>(batches);
  a.tableTileAt = c.take<std::uint32_t>(a.tableTileAtRoom);
  a.tableTile =
      c.take<SnpTileRow>(tableTiles ? std::size_t{kTileMarkers} * FastKernel::kTableTileRows : 0);
  return c.bytes() + kLine;  // and the room to align the first
}

}  // namespace

void FastKernel::Scratch::allocate(int callPairs, int passPairs, bool tableTiles) {
  const std::size_t bytes = layOut(callPairs, passPairs, tableTiles, nullptr, *this);
  try {
    memory_.reset(new std::byte[bytes]);
  } catch (const std::bad_alloc&) {
    throw AllocationError(sizeof(Scratch) + bytes);
  }
  const auto at = reinterpret_cast<std::uintptr_t>(memory_.get());
  layOut(callPairs, passPairs, tableTiles, memory_.get() + ((kLine - at % kLine) % kLine), *this);
}

FastKernel::Scratch::Scratch(const FastKernel& kernel, int callPairs) {
  allocate(callPairs, std::min(kernel.passPairs(), callPairs), kernel.built_.tableTiles);
}

FastKernel::Scratch::Scratch() { allocate(kMaxPairs, kPassPairs, true); }

std::size_t FastKernel::Scratch::bytesFor(const FastKernel& kernel, int callPairs) {
  ScratchArrays a;
  return sizeof(Scratch) + layOut(callPairs, std::min(kernel.passPairs(), callPairs),
                                  kernel.built_.tableTiles, nullptr, a);
}

}  // namespace pedtally
