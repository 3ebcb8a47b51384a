/*
 * Screens this process's share of the first members, then merges every share into one plan through
 * MPI collectives. A first gather exchanges the counts, which give the offsets for gathering the
 * two pair lists and show whether a screen failed anywhere. Each process must reach the
 * collectives in the same order, so a local failure is kept as text until the counts have been
 * exchanged.
 */
#include "mpi/mpi_screen.h"

#include <climits>
#include <exception>
#include <string>
#include <vector>

#include "engine/kinship_screen.h"
#include "mpi/mpi_wait.h"

namespace pedtally {

PairPlan planScreenedOnProcesses(MPI_Comm comm, const GenotypeStore& store, double threshold,
                                 long long pairsPerJob, int threads, ScreenStats& stats) {
  int rank = 0, size = 1;
  check(MPI_Comm_rank(comm, &rank), "rank");
  check(MPI_Comm_size(comm, &size), "size");
  PairPlan plan = plannedPeople(store, true);
  std::vector<int> firsts, seconds;
  ScreenStats mine;
  std::string failure;
  // An exception leaving here would keep this process out of the gather below, and the others
  // would wait for it until the stall limit.
  try {
    KinshipScreen screen;
    screen.build(store, plan.typed, threads);
    const auto [t0, t1] = screenShare(plan, static_cast<std::size_t>(rank), static_cast<std::size_t>(size));
    screenFirstMembers(plan, screen, threshold, t0, t1, threads, firsts, seconds, mine);
  } catch (...) {
    failure = describeFailure(std::current_exception());
  }

  // Every process's count of listed pairs, or -1 where its screen failed.
  long long count = failure.empty() ? static_cast<long long>(firsts.size()) : -1;
  std::vector<long long> counts(static_cast<std::size_t>(size));
  MPI_Request request;
  check(MPI_Iallgather(&count, 1, MPI_LONG_LONG, counts.data(), 1, MPI_LONG_LONG, comm, &request),
        "gather");
  waitRequest(comm, size, false, "screening the pairs", request);
  if (!failure.empty()) throw MpiFailure(failure);
  long long total = 0;
  std::vector<int> sizes(static_cast<std::size_t>(size)), starts(static_cast<std::size_t>(size));
  for (int r = 0; r < size; ++r) {
    const long long c = counts[static_cast<std::size_t>(r)];
    if (c < 0) throw MpiFailure(processName(r, size) + " could not screen its pairs");
    // MPI takes the sizes and offsets as int, so the sum is tested before the casts. Counts of 5,
    // 0 and 3 give starts 0, 5, 5 and a total of 8.
    if (total + c > INT_MAX) throw MpiFailure("more pairs passed the screen than one gather holds");
    starts[static_cast<std::size_t>(r)] = static_cast<int>(total);
    sizes[static_cast<std::size_t>(r)] = static_cast<int>(c);
    total += c;
  }

  // The lists in order of the processes' shares, which is walk order.
  plan.listFirst.resize(static_cast<std::size_t>(total));
  plan.listSecond.resize(static_cast<std::size_t>(total));
  long long sums[2] = {mine.screened, mine.passed}, summed[2] = {0, 0};
  // All three collectives are under way before the first wait, so their buffers must stay in
  // place, unresized, until every request is done.
  MPI_Request requests[3];
  check(MPI_Iallgatherv(firsts.data(), static_cast<int>(firsts.size()), MPI_INT, plan.listFirst.data(),
                        sizes.data(), starts.data(), MPI_INT, comm, &requests[0]),
        "gather");
  check(MPI_Iallgatherv(seconds.data(), static_cast<int>(seconds.size()), MPI_INT,
                        plan.listSecond.data(), sizes.data(), starts.data(), MPI_INT, comm, &requests[1]),
        "gather");
  check(MPI_Iallreduce(sums, summed, 2, MPI_LONG_LONG, MPI_SUM, comm, &requests[2]), "reduce");
  for (MPI_Request& r : requests) {
    waitRequest(comm, size, false, "gathering the screened pairs", r, std::chrono::microseconds(0));
  }
  stats.screened += summed[0];
  stats.passed += summed[1];
  cutListedJobs(plan, pairsPerJob);
  return plan;
}

}  // namespace pedtally
