#include "engine/engine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

#include "files/console.h"
#include "files/csv.h"
#include "files/result_table.h"
#include "engine/calibration_sample.h"
#include "engine/kinship_screen.h"
#include "engine/memory_limit.h"
#include "engine/pair_plan.h"
#include "engine/parallel_genotype_load.h"
#include "engine/thread_scheduler.h"
#include "engine/tuning.h"
#include "model/lod_distribution.h"
#include "run/calibration_check.h"

namespace pedtally {

namespace {

// The check's sample of the pairs recorded unrelated, and the unrelated
// pairs drawn along the map for the sib chains' null: enough for the sds
// to a few percent, and cheap beside the walk.
constexpr int kCheckedPairs = 2000;
constexpr int kDrawnNullPairs = 100;
constexpr std::uint64_t kNullSeed = 20000824;

}  // namespace

Engine::Engine(Kernel kernel) : kernel_(kernel) { limitAllocatorArenas(availableCpus()); }

void Engine::loadMap(const char* mapFile) { loadParam(mapFile, map_); }

void Engine::loadGenotypeFile(const char* genFile) {
  const int threads = threads_ > 0 ? threads_ : availableCpus();
  if (!loadGenotypesInParallel(genFile, map_, store_, threads)) loadCompactGenotypes(genFile, map_, store_);
}

void Engine::loadGenotypeFeed(GenotypeFeed& feed) { loadCompactGenotypes(feed, map_, store_); }

void Engine::prepare(const RunOptions& options) {
  prepareClusters(options);
  idColumns_.clear();
  if (options.keyInMemory) {
    assignIdColumns(*options.keyInMemory, options.idsFile.empty() ? "the run's key" : options.idsFile,
                    options.genPath(), options.format);
    return;
  }
  if (options.idsFile.empty()) return;
  std::ifstream in(options.idsFile, std::ios::binary);
  if (!in) {
    fatalLine("Cannot open the key " + options.idsFile + ": " + std::strerror(errno));
  }
  IdKey key;
  try {
    key = IdKey::read(in);
  } catch (const CsvError& e) {
    fatalLine("Error in " + options.idsFile + ", " + e.what());
  }
  assignIdColumns(key, options.idsFile, options.genPath(), options.format);
}

void Engine::assignIdColumns(const IdKey& key, const std::string& keyName, const std::string& genPath,
                             ResultFormat format) {
  idColumns_.assign(store_.indId.size(), std::string());
  for (std::size_t x = 0; x < store_.indId.size(); ++x) {
    if (store_.typed[x] != 1) continue;
    const int fam = store_.famId[static_cast<std::size_t>(store_.family[x])];
    const SourceId* id = key.find(fam, store_.indId[x]);
    if (!id) {
      fatalLine("Error in " + keyName + ": no entry for family " + std::to_string(fam) +
                ", individual " + std::to_string(store_.indId[x]) + " of " + genPath);
    }
    const std::string unfit = unfitIdentifiers(format, id->family, id->individual);
    if (!unfit.empty()) {
      fatalLine("Error in " + keyName + ": the identifier of family " + std::to_string(fam) +
                ", individual " + std::to_string(store_.indId[x]) + " " + unfit);
    }
    idColumns_[x] = identifierColumns(format, id->family, id->individual);
  }
}

// The cluster file is read here, before the result file is created, and
// checked against the store where this process has loaded it; the walk
// gives each individual its cluster (pedtally-mpi's other processes only
// have the store once the walk starts).
void Engine::prepareClusters(const RunOptions& options) {
  clusterFile_.reset();
  if (options.clustersFile.empty()) return;
  std::ifstream in(options.clustersFile, std::ios::binary);
  if (!in) fatalLine("Cannot open " + options.clustersFile + ": " + std::strerror(errno));
  try {
    clusterFile_ = readClusterFile(in, map_);
    if (!store_.indId.empty()) ClusterTables{}.assign(*clusterFile_, store_);
  } catch (const ClusterFileError& e) {
    fatalLine("Error in " + options.clustersFile + ": " + e.what());
  }
  say(" ---Frequencies per cluster: %zu clusters\n", clusterFile_->names.size());
}

void Engine::walk(const RunOptions& options, std::FILE* out) {
  loaded(map_, store_, idColumns_);
  const int threads = options.threads > 0 ? options.threads : availableCpus();
  const bool fast = kernel_ != Kernel::kExact;
  tables_.build(map_, store_, options.doubledErrorRate(), threads);
  if (fast) fast_.build(store_, tables_, threads, kernel_ == Kernel::kFast);
  if (clusterFile_) {
    clusters_.build(*clusterFile_, map_, store_, options.doubledErrorRate(), threads, tables_,
                    fast ? &fast_ : nullptr, kernel_ == Kernel::kFast);
  }
  const ClusterTables* clusters = clusterFile_ ? &clusters_ : nullptr;

  // The sizes of the jobs, calls and claims: tuning.h says why they are so.
  const long long markers = store_.nMarkersTotal();
  const long long perJob = jobPairs(fast, markers);
  // Under --keep flagged or related, the pairs of different families that
  // the screen clears would only be evaluated to be left out.
  const bool screened = options.allPairs && options.keep != RowsKept::kAll && options.screen;
  ScreenStats screen;
  tableRows_ = options.format != ResultFormat::kClassic;
  rowKinship_ = KinshipScreen();
  std::optional<PlanOutline> outlined;
  if (!screened && makesJobs()) outlined.emplace(store_, options.allPairs, perJob);
  // The bar counts the pairs the screen lets through, known once it is done.
  if (screened && options.progress) showStatus("screening the pairs of different families");
  const PairPlan plan =
      screened ? planScreened(store_, options.screenKinship >= 0 ? options.screenKinship
                                                                 : kDefaultScreenKinship,
                              perJob, threads, screen)
      : outlined ? outlined->people()
                 : planPairs(store_, options.allPairs, perJob);
  const PlanOutline wholeOutline(plan);
  const PlanOutline& outline = outlined ? *outlined : wholeOutline;
  const CallSizes sizes = callSizes(fast, options.allPairs, markers,
                                    static_cast<long long>(plan.typed.size()), threads,
                                    fast ? fast_.passPairs() : 0, FastKernel::kMaxPairs);

  // The table formats' kinship column: the screen's planes where it ran
  // here, else planes of their own over the plan's typed individuals.
  if (tableRows_ && !rowKinship_.built()) rowKinship_.build(store_, plan.typed, threads);
  // The identifier columns: filled by prepare where the rows name the
  // study's people, or as pedtally-mpi's process 0 sent them.
  extended_.reset();
  if (options.relationships == RelationshipSet::kExtended) {
    std::vector<const MarkerTables*> tables = {&tables_};
    for (int c = 0; c < clusters_.clusters() && clusters; ++c) tables.push_back(&clusters_.tables(c));
    extended_.emplace(map_, store_, tables, kernel_ != Kernel::kExact,
                      kernel_ == Kernel::kFast ? widestVectorPath() : VectorPath::kPortable);
  }
  const RowOptions rows{options.keep, idColumns_.empty() ? nullptr : &idColumns_, options.format,
                        tableRows_ ? &rowKinship_ : nullptr, extended_ ? &*extended_ : nullptr};
  const auto runnerFor = [this, fast, rows, clusters](const PairPlan& p) {
    return std::make_unique<PairRunner>(store_, tables_, fast ? &fast_ : nullptr, p, rows, clusters);
  };
  PairRunner runner(store_, tables_, fast ? &fast_ : nullptr, plan, rows, clusters);
  const auto parts = static_cast<std::size_t>(options.part.count);
  const JobSpan span = outline.slice({0, outline.jobs()}, static_cast<std::size_t>(options.part.index - 1), parts);
  if (parts > 1) {
    say(" ---Writing part %d of %d: %lld of %lld pairs\n", options.part.index, options.part.count,
        outline.pairsIn(span.begin, span.end), outline.pairs());
  }
  if (screened && options.progress) clearStatus();
  std::unique_ptr<ProgressBar> progress;
  if (options.progress) {
    progress = std::make_unique<ProgressBar>(outline.pairsIn(span.begin, span.end),
                                             screened ? "pairs past the screen" : "pairs");
  }
  schedule({outline, plan, runner, runnerFor, span, threads, sizes.claimPairs, sizes.callPairs, out,
            progress.get()});
  stats_ = runner.stats();
  stats_.screened = screen.screened;
  stats_.screenPassed = screen.passed;
  screened_ = screened;
  countWalk(runner.counts(), outline.pairsIn(span.begin, span.end), options, screened ? &screen : nullptr);
}

// The pairs the screen cleared are of different families, with enough
// markers typed in both for the estimate (kMinScreenMarkers), so each
// would have had a row: they count as compared, putative and inferred
// unrelated and not flagged, in the first part of a run cut by --part.
void Engine::countWalk(const RunCounts& scored, long long walked, const RunOptions& options,
                       const ScreenStats* screen) {
  counts_ = scored;
  counts_.considered = walked;
  counts_.markers = store_.nMarkersTotal();
  counts_.individuals = static_cast<long long>(store_.indId.size());
  counts_.typed = std::count(store_.typed.begin(), store_.typed.end(), 1);
  if (!screen) return;
  counts_.screen = true;
  counts_.screenKinship = options.screenKinship >= 0 ? options.screenKinship : kDefaultScreenKinship;
  counts_.screened = screen->screened;
  counts_.passed = screen->passed;
  if (options.part.index != 1) return;
  const long long cleared = screen->screened - screen->passed;
  counts_.considered += cleared;
  counts_.compared += cleared;
  constexpr auto u = static_cast<std::size_t>(kUnrelated);
  counts_.pairs[u][u] += cleared;
}

std::vector<std::string> Engine::calibrationLines(const RunOptions& options) {
  // The null below is the pooled frequencies' and the sample is scored with
  // the pooled tables: against a run scored per cluster it would warn of
  // the very structure the clusters take out.
  if (clusters_.clusters() > 0) {
    return {"pedtally: calibration: not checked: the pairs are scored with the frequencies of their"
            " clusters (pedtally_clusters.txt), and the check knows only the pooled ones\n"};
  }
  const int threads = options.threads > 0 ? options.threads : availableCpus();
  const UnrelatedSample sample =
      sampleUnrelatedPairs(store_, tables_, kernel_ != Kernel::kExact ? &fast_ : nullptr,
                           options.allPairs, kCheckedPairs, threads);
  CalibrationInputs in;
  in.observed = sample.llrs;
  in.unrelatedPairs = sample.walkedUnrelated;
  in.markers = store_.nMarkersTotal();
  in.doubledErrorRate = tables_.doubledErrorRate();
  if (screened_) {
    in.screened = stats_.screened;
    in.screenedOut = stats_.screened - stats_.screenPassed;
  }
  long long intervals = 0, close = 0;
  const double closeFraction = kosambiFraction(kCloseCm);
  for (const std::vector<double>& r : map_.recFrac) {
    intervals += static_cast<long long>(r.size());
    for (double f : r) close += f <= closeFraction;
  }
  in.closeShare = intervals ? static_cast<double>(close) / static_cast<double>(intervals) : 0;
  if (in.observed.size() >= static_cast<std::size_t>(kFewestCheckedPairs) && in.doubledErrorRate > 0) {
    std::vector<const std::vector<double>*> freqs;
    for (const auto& chromosome : map_.alleleFreq) {
      for (const std::vector<double>& f : chromosome) freqs.push_back(&f);
    }
    in.expected = unlinkedLods(freqs, in.doubledErrorRate, sample.typedShare);
    in.drawn = drawPairs(map_, DrawnPair::kUnrelated, kDrawnNullPairs, in.doubledErrorRate,
                         kNullSeed, sample.typedShare, threads);
  }
  return pedtally::calibrationLines(in);
}

PairPlan Engine::planScreened(const GenotypeStore& store, double threshold, long long pairsPerJob,
                              int threads, ScreenStats& stats) {
  return planScreenedPairs(store, threshold, pairsPerJob, threads, stats,
                           tableRows_ ? &rowKinship_ : nullptr);
}

void Engine::schedule(const Schedule& s) {
  runOnThreads(s.plan, s.runner, s.span, s.threads, s.claimPairs, s.out, s.progress);
}

}  // namespace pedtally
