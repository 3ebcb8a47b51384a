// Runs body(begin, end) over [0, n) cut into contiguous ranges, one per
// thread, and waits for all of them. The first exception a range throws is
// rethrown here once every thread has ended; a thread that cannot be started
// (or, under a limit of the address space, would leave too little of it)
// leaves its range to the calling thread.
#pragma once

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/memory_limit.h"
#include "engine/tuning.h"

namespace pedtally {

template <class Body>
void parallelFor(std::size_t n, int threads, Body&& body) {
  const std::size_t parts = std::min<std::size_t>(n, static_cast<std::size_t>(std::max(1, threads)));
  if (parts <= 1) {
    if (n) body(std::size_t{0}, n);
    return;
  }
  std::mutex mutex;
  std::exception_ptr failure;
  auto run = [&](std::size_t p) {
    try {
      body(n * p / parts, n * (p + 1) / parts);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  std::size_t p = 1;
  try {
    pool.reserve(parts - 1);
    // Where the address space is limited, a thread (and its stack, which
    // the C library keeps for the next thread once it ends) only while it
    // leaves room for what the ranges allocate.
    for (; p < parts && addressSpaceLeft(EngineTuning::kSpareBytes); ++p) pool.emplace_back(run, p);
  } catch (const std::exception&) {
    // Fewer threads than asked for: the rest of the ranges run here.
  }
  run(0);
  for (; p < parts; ++p) run(p);
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace pedtally
