/*
 * Reads the process's address space limit and uses it in three ways: to word an allocation
 * failure, to test whether a block still fits, and to cap the allocator's arenas. With no limit,
 * the test answers true without allocating and the cap is left alone.
 */
#include "engine/memory_limit.h"

#include <sys/resource.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <new>

#include "engine/tuning.h"

namespace pedtally {

namespace {

// The limit of the address space in bytes; 0 where there is none.
unsigned long long addressSpaceLimit() {
  rlimit limit{};
  // A failed query counts as no limit, and the soft limit is the one read.
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<unsigned long long>(limit.rlim_cur);
}

}  // namespace

std::string allocationDetail(const std::bad_alloc& failure) {
  std::string detail;
  if (const auto* e = dynamic_cast<const AllocationError*>(&failure)) {
    detail = std::to_string(e->bytes()) + " bytes asked for";
  }
  if (const unsigned long long limit = addressSpaceLimit()) {
    if (!detail.empty()) detail += ", ";
    detail += "the address space is limited to " + std::to_string(limit) +
              " bytes (RLIMIT_AS, ulimit -v)";
  }
  return detail.empty() ? detail : ": " + detail;
}

bool addressSpaceLeft(std::size_t bytes) {
  if (addressSpaceLimit() == 0) return true;
  void* p = ::operator new(bytes, std::nothrow);
  ::operator delete(p);
  return p != nullptr;
}

void limitAllocatorArenas(int threads) {
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
  const unsigned long long limit = addressSpaceLimit();
  if (limit == 0) return;
  constexpr unsigned long long kArenaBytes = 64ULL << 20;
  // The division gives 0 for a small limit, which the clamp raises to 1; max(1, threads) keeps the
  // clamp's upper bound from falling below its lower one.
  const auto fit = static_cast<long long>(limit / (EngineTuning::kArenaShareOfLimit * kArenaBytes));
  mallopt(M_ARENA_MAX, static_cast<int>(std::clamp<long long>(fit, 1, std::max(1, threads))));
#else
  (void)threads;
#endif
}

}  // namespace pedtally
