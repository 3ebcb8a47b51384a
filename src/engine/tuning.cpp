/*
 * Derives the pair counts of jobs, calls and claims from marker, cohort and thread counts, and
 * reads two environment overrides for MPI runs.
 */
#include "engine/tuning.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pedtally {

std::size_t EngineTuning::mpiGroupJobs() {
  const char* given = std::getenv("PEDTALLY_MPI_GROUP_JOBS");
  // Unset, non-numeric, zero and negative values all fall back to kMpiGroupJobs.
  const long long n = given ? std::atoll(given) : 0;
  return n > 0 ? static_cast<std::size_t>(n) : kMpiGroupJobs;
}

bool EngineTuning::mpiEveryProcessLoads() {
  const char* load = std::getenv("PEDTALLY_MPI_LOAD");
  return load && std::strcmp(load, "every") == 0;
}

long long jobPairs(bool fast, long long markers) {
  const long long work = fast ? EngineTuning::kFastJobWork : EngineTuning::kExactJobWork;
  // 1000 markers on the exact kernel give 262144 / 1000 = 262 pairs.
  return std::clamp(work / std::max(1LL, markers), EngineTuning::kMinJobPairs,
                    EngineTuning::kMaxJobPairs);
}

CallSizes callSizes(bool fast, bool allPairs, long long markers, long long typed, int threads,
                    long long passPairs, long long maxCallPairs) {
  using T = EngineTuning;
  // std::clamp requires maxCallPairs >= kMaxJobPairs; 128 * typed passes that lower bound only
  // above 2048 typed.
  const long long callPairs =
      !fast      ? jobPairs(false, markers)
      : allPairs ? std::clamp(T::kCallFirstMembers * typed, T::kMaxJobPairs, maxCallPairs)
                 : T::kMaxJobPairs;
  long long claimPairs = fast ? std::max(callPairs, passPairs) : callPairs;
  // Fast calls hold at least 262144 pairs, so several threads always claim 131072 there, less than
  // one call.
  if (threads > 1) claimPairs = std::min(claimPairs, T::kThreadClaimPairs);
  return {callPairs, claimPairs};
}

}  // namespace pedtally
