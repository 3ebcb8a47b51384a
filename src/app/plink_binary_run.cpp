#include "app/plink_binary_run.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>

#include "files/atomic_output.h"
#include "files/content_digest.h"
#include "files/csv.h"
#include "engine/genotype_store.h"
#include "files/file_set.h"
#include "files/path_identity.h"
#include "engine/thread_scheduler.h"
#include "prep/conversion_options.h"
#include "prep/line_reader.h"
#include "prep/prep.h"
#include "prep/readers.h"
#include "prep/run_files.h"
#include "prep/run_report.h"

namespace pedtally {

namespace {

// The directory of the result file, as pedtally-prep's --out names it.
std::string resultDirectory(const RunOptions& options) {
  const std::string dir = std::filesystem::path(options.resultPath()).parent_path().string();
  return dir.empty() ? "." : dir;
}

// An anonymous file in memory holding `content`, opened by path: the map's
// loader reads it with the lines and messages of a run directory's map.
int inMemory(const char* name, const std::string& content) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  // errno is that of the first step that failed: with no descriptor left
  // (EMFILE) the copy fails, not the stream made of it.
  const int copy = fd < 0 ? -1 : ::dup(fd);
  std::FILE* f = copy < 0 ? nullptr : ::fdopen(copy, "w");
  bool ok = f && std::fwrite(content.data(), 1, content.size(), f) == content.size();
  int e = errno;
  if (copy >= 0 && !f) ::close(copy);
  if (f && std::fclose(f) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    if (fd >= 0) ::close(fd);
    throw prep::InputError(std::string("cannot keep ") + name + " in memory: " + std::strerror(e));
  }
  return fd;
}

// pedtally-prep's options for the run: the fileset, the result's
// directory, and the converter's options given.
prep::Options conversionOptions(const RunOptions& options) {
  prep::Options opt;
  opt.bfile = options.bfile;
  opt.out = resultDirectory(options);
  opt.runFilesInMemory = true;
  opt.markers.threads = options.threads;
  opt.within = options.within;
  opt.program = "pedtally";
  std::set<std::string> given;
  for (const auto& [name, value] : options.conversionOptions) {
    prep::takeConversionOption(opt, name, value);  // checked on the command line
    given.insert(name);
  }
  prep::finishConversionOptions(opt, given);
  return opt;
}

}  // namespace

PlinkBinaryRun::PlinkBinaryRun(const RunOptions& options)
    : dir_(resultDirectory(options)), threads_(options.threads > 0 ? options.threads : availableCpus()) {
  // The key and the report go beside the result: there is no "beside" for
  // a device or a FIFO (/dev/null would aim them at /dev).
  struct stat st;
  if (options.resultToStandardOutput() ||
      (::stat(options.resultPath().c_str(), &st) == 0 && !S_ISREG(st.st_mode))) {
    throw prep::InputError(options.resultPath() +
                           " is not a regular file: with --bfile the result's key (pedtally_ids.csv) and"
                           " report (prep_report.txt) go beside it, so --out must name a file");
  }
  const prep::Options opt = conversionOptions(options);
  conversion_ = std::make_unique<prep::Conversion>(
      prep::convertDataset(prep::readPlinkBinary(opt.bfile), opt));
  const prep::Conversion& c = *conversion_;
  printed_ = prep::terminalView(c.report, "in " + dir_ + "/prep_report.txt");
  notice_ = c.sel.notice;
  key_ = prep::identifierFile(c.data, c.ped);
  std::istringstream keyText(key_);
  idKey_ = std::make_shared<const IdKey>(IdKey::read(keyText));
  report_ = c.report;
  if (c.sexCheck.checked) sexCheck_ = prep::sexCheckFile(c.data, c.sexCheck);
  sexFindings_ = c.sexFindings;
  mapFd_ = inMemory("pedtally.map", prep::mapFile(c.sel));
  mapPath_ = "/proc/self/fd/" + std::to_string(mapFd_);
  if (!c.clusters.names.empty()) {
    clustersFd_ = inMemory(prep::kClustersFileName, prep::clustersFile(c.clusters, c.ped, c.sel));
    clustersPath_ = "/proc/self/fd/" + std::to_string(clustersFd_);
  }
}

PlinkBinaryRun::~PlinkBinaryRun() {
  if (mapFd_ >= 0) ::close(mapFd_);
  if (clustersFd_ >= 0) ::close(clustersFd_);
}

// In prep::genotypeFile's order: families in the order of their first
// individual written, each family's individuals together.
void PlinkBinaryRun::fill(GenotypeStore& store) {
  const prep::Conversion& c = *conversion_;
  const prep::Pedigree& ped = c.ped;
  const std::size_t n = ped.order.size();
  store.reserveIndividuals(n);
  store.reserveCodeBlock(n);
  std::vector<std::size_t> source(n);
  auto parent = [&](int p) { return p < 0 ? 0 : ped.indId[static_cast<std::size_t>(p)]; };
  for (std::size_t k = 0, familyEnd = 0; k < n; ++k) {
    const std::size_t i = static_cast<std::size_t>(ped.order[k]);
    if (k == familyEnd) {
      while (familyEnd < n && ped.familyOf[static_cast<std::size_t>(ped.order[familyEnd])] == ped.familyOf[i]) {
        ++familyEnd;
      }
      store.addFamily(ped.famId[i], static_cast<int>(familyEnd - k));
    }
    store.addIndividual(static_cast<int>(store.famId.size()) - 1, ped.indId[i], parent(ped.father[i]),
                        parent(ped.mother[i]));
    source[k] = i;
  }
  std::vector<TwoBitColumn> columns;
  // Typed: with an allele at a marker written, as the reader of the file has it.
  std::vector<std::uint64_t> carriers(prep::CallColumn::wordsFor(c.data.people.size()), 0);
  for (std::size_t k : c.sel.kept()) {
    const prep::CallColumn& calls = c.data.markers[k].calls;
    // Every marker of a .bed is read packed, placeholders and all.
    if (!calls.isPacked()) throw std::logic_error("a marker of the .bed is not held as its codes");
    TwoBitColumn column{calls.words(), {}};
    for (std::size_t code = 0; code < 4; ++code) column.alleles[code] = {calls.meaning()[code].a, calls.meaning()[code].b};
    columns.push_back(column);
    calls.markCarriers(carriers);
  }
  std::vector<int> typed(n);
  for (std::size_t k = 0; k < n; ++k) {
    typed[k] = static_cast<int>(carriers[source[k] / prep::CallColumn::kPerWord] >>
                                (2 * (source[k] % prep::CallColumn::kPerWord))) & 1;
  }
  store.setTwoBitGenotypes(columns, source, typed, threads_);
  // The walk needs the memory more than the conversion does.
  conversion_.reset();
}

std::vector<std::string> PlinkBinaryRun::inputPaths(const RunOptions& options) {
  return prep::inputFiles(conversionOptions(options));
}

bool PlinkBinaryRun::namesOwnKey(const RunOptions& options) {
  return !options.idsFile.empty() && sameOutput(options.idsFile, companionPaths(options).front());
}

std::vector<std::string> PlinkBinaryRun::companionPaths(const RunOptions& options) {
  const std::string dir = resultDirectory(options);
  return {dir + "/pedtally_ids.csv", dir + "/prep_report.txt", dir + "/" + prep::kSexCheckFileName,
          dir + "/" + kSetRecordName};
}

std::string PlinkBinaryRun::commitSet(AtomicOutput& result, const std::string& resultPath,
                                      std::string& reason, const SetSummary& summary) const {
  // The path that failed, with why; every output not yet in place is
  // abandoned, the result with them.
  const auto failed = [&](AtomicOutput& out, const std::string& path) {
    reason = out.reason();
    result.abandon();
    return path;
  };
  if (!result.finish()) return failed(result, resultPath);
  AtomicOutput files[4];
  SetRecord record;
  FileDigest digest;
  const std::string resultName = std::filesystem::path(resultPath).filename().string();
  if (!digestOf(result.pending(), digest)) {
    reason = std::strerror(errno);
    result.abandon();
    return resultPath;
  }
  record.members.push_back({"result", resultName, digest});
  // The summary, where it is one of the set, says the result's digest.
  const std::string summaryText = summary.name.empty() ? std::string() : summary.text(digest);
  std::vector<std::pair<const char*, const std::string*>> companions = {{"pedtally_ids.csv", &key_},
                                                                        {"prep_report.txt", &report_}};
  std::vector<const char*> roles = {"key", "report"};
  if (!sexCheck_.empty()) {
    companions.emplace_back(prep::kSexCheckFileName, &sexCheck_);
    roles.push_back("sex_check");
  }
  if (!summary.name.empty()) {
    companions.emplace_back(summary.name.c_str(), &summaryText);
    roles.push_back("summary");
  }
  const std::size_t count = companions.size();
  for (std::size_t k = 0; k < count; ++k) {
    const std::string path = dir_ + "/" + companions[k].first;
    const std::string& content = *companions[k].second;
    if (!files[k].open(path, AtomicOutput::Content::kPlain)) return failed(files[k], path);
    if (std::fwrite(content.data(), 1, content.size(), files[k].stream()) != content.size()) {
      reason = std::strerror(errno);
      files[k].abandon();
      result.abandon();
      return path;
    }
    if (!files[k].finish()) return failed(files[k], path);
    record.members.push_back({roles[k], companions[k].first, digestOfBytes(content)});
  }
  const std::string recordPath = dir_ + "/" + kSetRecordName;
  AtomicOutput recordFile;
  std::string text;
  try {
    text = formatSetRecord(record);
  } catch (const SetError& e) {
    reason = e.what();
    result.abandon();
    return recordPath;
  }
  if (!recordFile.open(recordPath)) return failed(recordFile, recordPath);
  if (std::fputs(text.c_str(), recordFile.stream()) == EOF) {
    reason = std::strerror(errno);
    recordFile.abandon();
    result.abandon();
    return recordPath;
  }
  if (!recordFile.finish()) return failed(recordFile, recordPath);
  // The record first: from its rename on, a member not yet renamed is the
  // earlier run's and does not match it.
  HeldSignals held;
  DirectoryLock lock(dir_, true);
  if (!recordFile.publish()) return failed(recordFile, recordPath);
  if (!result.publish()) {
    reason = result.reason();
    return resultPath;
  }
  for (std::size_t k = 0; k < count; ++k) {
    if (!files[k].publish()) {
      reason = files[k].reason();
      return dir_ + "/" + companions[k].first;
    }
  }
  return std::string();
}

}  // namespace pedtally
