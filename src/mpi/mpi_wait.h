// What pedtally-mpi's processes share about talking to each other: MPI's
// errors as exceptions with a message, and waits that poll, so that a wait
// for a process that no longer answers ends with a message instead of a
// hang.
#pragma once

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

namespace pedtally {

inline constexpr int kRowsTag = 1;  // a block's rows, to process 0
inline constexpr int kFailTag = 2;  // a process's failure message, to process 0

// No word for an hour: a block takes minutes on one thread at most, and
// loading the largest inputs minutes.
inline constexpr double kStallSeconds = 3600;

struct MpiFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws MpiFailure naming `what` unless rc is MPI_SUCCESS.
void check(int rc, const char* what);

// "process R of K", as messages name a process.
std::string processName(int rank, int size);

// What a failed step says in a process's message to process 0: "out of
// memory", or the exception's text.
std::string describeFailure(std::exception_ptr failure);

// Receives the failure message another process has sent, if one has come,
// and throws it.
void throwSentFailure(MPI_Comm comm, int size);

// Polls `ready` until it is true, sleeping a little longer each time up to
// `longestPause`; with `watchFailures` (process 0 during the walk) another
// process's failure message ends the wait. A wait that moves data (a
// broadcast of the inputs) passes no pause at all: MPI moves it only while
// it is asked.
template <class Ready>
void waitFor(MPI_Comm comm, int size, bool watchFailures, const char* what, Ready ready,
             std::chrono::microseconds longestPause = std::chrono::microseconds(1000)) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::chrono::microseconds pause(std::min(longestPause, std::chrono::microseconds(10)));
  while (!ready()) {
    if (watchFailures) throwSentFailure(comm, size);
    if (std::chrono::duration<double>(Clock::now() - start).count() > kStallSeconds) {
      throw MpiFailure(std::string("no word from the other processes in an hour: ") + what);
    }
    if (pause.count() > 0) {
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, longestPause);
    }
  }
}

void waitRequest(MPI_Comm comm, int size, bool watchFailures, const char* what, MPI_Request& request,
                 std::chrono::microseconds longestPause = std::chrono::microseconds(1000));

}  // namespace pedtally
