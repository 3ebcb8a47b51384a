// The screened all-pairs plan made by the processes of an MPI job together:
// each screens its share of the first members (pairs of equal screening
// work), and every process gathers all the lists, so that each holds the
// plan planScreenedPairs makes.
#pragma once

#include <mpi.h>

#include "engine/genotype_store.h"
#include "engine/pair_plan.h"

namespace pedtally {

// A collective of `comm`. Throws the message of this process's failure, or
// names the process whose screen failed.
PairPlan planScreenedOnProcesses(MPI_Comm comm, const GenotypeStore& store, double threshold,
                                 long long pairsPerJob, int threads, ScreenStats& stats);

}  // namespace pedtally
