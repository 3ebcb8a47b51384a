/*
 * Turns MPI error codes and caught exceptions into messages, and waits on requests through the
 * polling waitFor. The codes reach check only where the communicator's error handler returns them;
 * MPI's default handler ends the job instead.
 */
#include "mpi/mpi_wait.h"

#include <new>

#include "engine/memory_limit.h"

namespace pedtally {

void check(int rc, const char* what) {
  if (rc == MPI_SUCCESS) return;
  char text[MPI_MAX_ERROR_STRING];
  int n = 0;
  MPI_Error_string(rc, text, &n);
  throw MpiFailure(std::string("MPI ") + what + " failed: " + std::string(text, static_cast<std::size_t>(n)));
}

std::string processName(int rank, int size) {
  return "process " + std::to_string(rank) + " of " + std::to_string(size);
}

std::string describeFailure(std::exception_ptr failure) {
  // bad_alloc derives from std::exception, so its handler has to come first.
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc& e) {
    return "out of memory" + allocationDetail(e);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "failed";
  }
}

void throwSentFailure(MPI_Comm comm, int size) {
  int flag = 0;
  MPI_Status status;
  // The probe does not block. Its status gives the sender and the length, so the receive takes
  // exactly that message.
  check(MPI_Iprobe(MPI_ANY_SOURCE, kFailTag, comm, &flag, &status), "probe");
  if (!flag) return;
  int n = 0;
  check(MPI_Get_count(&status, MPI_CHAR, &n), "count");
  std::string text(static_cast<std::size_t>(n), '\0');
  check(MPI_Recv(text.data(), n, MPI_CHAR, status.MPI_SOURCE, kFailTag, comm, MPI_STATUS_IGNORE),
        "receive");
  throw MpiFailure(processName(status.MPI_SOURCE, size) + ": " + text);
}

void waitRequest(MPI_Comm comm, int size, bool watchFailures, const char* what, MPI_Request& request,
                 std::chrono::microseconds longestPause) {
  waitFor(
      comm, size, watchFailures, what,
      [&] {
        // MPI_Test resets a finished request to MPI_REQUEST_NULL, which is why the caller's
        // request is taken by reference.
        int done = 0;
        check(MPI_Test(&request, &done, MPI_STATUS_IGNORE), "test");
        return done != 0;
      },
      longestPause);
}

}  // namespace pedtally
