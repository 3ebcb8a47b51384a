// Memory that a run could not have: what was asked for, and the limit of
// the process's address space (RLIMIT_AS, as `ulimit -v` or a scheduler's
// virtual-memory cap sets it), for the message of the failed walk.
#pragma once

#include <cstddef>
#include <new>
#include <string>

namespace pedtally {

// A block of memory the engine could not allocate, of `bytes` bytes.
class AllocationError : public std::bad_alloc {
 public:
  explicit AllocationError(std::size_t bytes) : bytes_(bytes) {}
  std::size_t bytes() const { return bytes_; }
  const char* what() const noexcept override { return "cannot allocate memory"; }

 private:
  std::size_t bytes_;
};

// What follows "Cannot allocate memory to compare the pairs" for `failure`:
// the bytes asked for where known (an AllocationError), and the address
// space limit where one is set; empty where neither is known.
std::string allocationDetail(const std::bad_alloc& failure);

// Whether `bytes` more could be allocated: always where the address space
// is not limited, else tried (and freed at once).
bool addressSpaceLeft(std::size_t bytes);

// Where the address space is limited, keeps the C library's allocator from
// reserving an arena for each of `threads` threads (64 MB of address space
// each with glibc, which would take a limit of some hundreds of megabytes
// before the run's own memory): as many as a share of the limit holds
// (EngineTuning::kArenaShareOfLimit), at least one. Nothing where there is no limit.
void limitAllocatorArenas(int threads);

}  // namespace pedtally
