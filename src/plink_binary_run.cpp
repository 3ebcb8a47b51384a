#include "plink_binary_run.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "atomic_output.h"
#include "prep/line_reader.h"
#include "prep/prep.h"
#include "prep/readers.h"
#include "prep/run_report.h"

namespace pedtally {

namespace {

// The directory of the result file, as pedtally-prep's --out names it.
std::string resultDirectory(const RunOptions& options) {
  const std::string dir = std::filesystem::path(options.resultPath()).parent_path().string();
  return dir.empty() ? "." : dir;
}

}  // namespace

PlinkBinaryRun::PlinkBinaryRun(const RunOptions& options) : dir_(resultDirectory(options)) {
  prep::Options opt;
  opt.bfile = options.bfile;
  opt.out = dir_;
  opt.runFilesInMemory = true;
  prep::RunFiles files = prep::prepareRun(prep::readPlinkBinary(opt.bfile), opt);
  printed_ = prep::terminalView(files.at("prep_report.txt"), "in " + dir_ + "/prep_report.txt");
  key_ = std::move(files.at("pedtally_ids.csv"));
  report_ = std::move(files.at("prep_report.txt"));
  try {
    map_ = inMemory("pedtally.map", files.at("pedtally.map"));
    files.erase("pedtally.map");
    gen_ = inMemory("pedtally.gen", files.at("pedtally.gen"));
  } catch (...) {
    if (map_.fd >= 0) ::close(map_.fd);
    throw;
  }
}

PlinkBinaryRun::~PlinkBinaryRun() {
  if (map_.fd >= 0) ::close(map_.fd);
  if (gen_.fd >= 0) ::close(gen_.fd);
}

// The loaders read their files by path, with the progress lines and
// messages of a run directory; an anonymous in-memory file keeps them the
// one reader of both.
PlinkBinaryRun::MemoryFile PlinkBinaryRun::inMemory(const char* name, const std::string& content) {
  MemoryFile file;
  file.fd = ::memfd_create(name, MFD_CLOEXEC);
  if (file.fd < 0) {
    throw prep::InputError(std::string("cannot keep ") + name + " in memory: " + std::strerror(errno));
  }
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(file.fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = errno;
      ::close(file.fd);
      throw prep::InputError(std::string("cannot keep ") + name + " in memory: " + std::strerror(e));
    }
    done += static_cast<std::size_t>(n);
  }
  file.path = "/proc/self/fd/" + std::to_string(file.fd);
  return file;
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
