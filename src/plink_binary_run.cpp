#include "plink_binary_run.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "atomic_output.h"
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
  std::FILE* f = fd < 0 ? nullptr : ::fdopen(::dup(fd), "w");
  bool ok = f && std::fwrite(content.data(), 1, content.size(), f) == content.size();
  int e = errno;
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

}  // namespace

PlinkBinaryRun::PlinkBinaryRun(const RunOptions& options) : dir_(resultDirectory(options)) {
  prep::Options opt;
  opt.bfile = options.bfile;
  opt.out = dir_;
  opt.runFilesInMemory = true;
  conversion_ = std::make_unique<prep::Conversion>(
      prep::convertDataset(prep::readPlinkBinary(opt.bfile), opt));
  const prep::Conversion& c = *conversion_;
  printed_ = prep::terminalView(c.report, "in " + dir_ + "/prep_report.txt");
  key_ = prep::identifierFile(c.data, c.ped);
  report_ = c.report;
  columns_ = c.sel.kept();
  mapFd_ = inMemory("pedtally.map", prep::mapFile(c.sel));
  mapPath_ = "/proc/self/fd/" + std::to_string(mapFd_);
}

PlinkBinaryRun::~PlinkBinaryRun() {
  if (mapFd_ >= 0) ::close(mapFd_);
}

// The numbers prep::genotypeFile writes, in its order: the number of
// families and 0; per family its identifier and size; per individual its
// identifier, its parents' (0 for none), its sex and two alleles for each
// marker written.
const std::vector<int>& PlinkBinaryRun::nextLine() {
  line_.clear();
  if (!conversion_) return line_;
  const prep::Pedigree& ped = conversion_->ped;
  auto at = [&](std::size_t k) { return static_cast<std::size_t>(ped.order[k]); };
  if (!headerDone_) {
    headerDone_ = true;
    line_ = {static_cast<int>(ped.families.size()), 0};
    return line_;
  }
  if (next_ == ped.order.size()) return line_;
  if (next_ == familyEnd_) {
    const int family = ped.familyOf[at(next_)];
    while (familyEnd_ < ped.order.size() && ped.familyOf[at(familyEnd_)] == family) ++familyEnd_;
    line_ = {ped.famId[at(next_)], static_cast<int>(familyEnd_ - next_)};
    return line_;
  }
  // The converter keeps the calls marker by marker: they are gathered for
  // a block of individuals at a time, which lie close together in each
  // marker's calls, instead of one scattered read per genotype.
  const std::size_t width = columns_.size();
  if (next_ == blockEnd_) {
    blockStart_ = next_;
    blockEnd_ = std::min(ped.order.size(), next_ + kBlock);
    block_.resize(kBlock * width);
    for (std::size_t j = 0; j < width; ++j) {
      const prep::Call* calls = conversion_->data.markers[columns_[j]].calls.data();
      for (std::size_t b = 0; b < blockEnd_ - blockStart_; ++b) block_[b * width + j] = calls[at(blockStart_ + b)];
    }
  }
  const std::size_t i = at(next_);
  const prep::Call* calls = block_.data() + (next_ - blockStart_) * width;
  ++next_;
  auto parent = [&](int p) { return p < 0 ? 0 : ped.indId[static_cast<std::size_t>(p)]; };
  line_.resize(4 + 2 * width);
  line_[0] = ped.indId[i];
  line_[1] = parent(ped.father[i]);
  line_[2] = parent(ped.mother[i]);
  line_[3] = conversion_->data.people[i].sex;
  for (std::size_t j = 0; j < width; ++j) {
    line_[4 + 2 * j] = calls[j].a;
    line_[5 + 2 * j] = calls[j].b;
  }
  // The reader asks for nothing after the last genotype: the walk needs
  // the memory more than the conversion does.
  if (next_ == ped.order.size()) {
    conversion_.reset();
    block_ = {};
  }
  return line_;
}

std::string PlinkBinaryRun::writeKeyAndReport() const {
  for (const auto& [name, content] : {std::pair<const char*, const std::string&>{"pedtally_ids.csv", key_},
                                      std::pair<const char*, const std::string&>{"prep_report.txt", report_}}) {
    const std::string path = dir_ + "/" + name;
    AtomicOutput out;
    if (!out.open(path)) return path;
    if (std::fwrite(content.data(), 1, content.size(), out.stream()) != content.size()) {
      out.abandon();
      return path;
    }
    if (!out.commit()) return path;
  }
  return std::string();
}

}  // namespace pedtally
