#include "prep/run_directory_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "files/file_set.h"
#include "files/leftover_files.h"
#include "prep/line_reader.h"
#include "files/output_path.h"

namespace pedtally::prep {

namespace fs = std::filesystem;

namespace {

// Names beside a run file: "FILE.tmp-HOST-PID-XXXXXX" for a new file being
// written, "FILE.old-HOST-PID" for the link that keeps the file it replaces
// until every file is in place. The host and process id tell a later run
// which of them are left by a run that is gone (leftover_files.h).
std::string temporaryStem(const fs::path& target) { return target.string() + ".tmp-" + pedtally::processTag() + "-"; }
std::string backupName(const fs::path& target) { return target.string() + ".old-" + pedtally::processTag(); }

// Writes `content` to a new file beside `target`; returns its name.
std::string writeTemporary(const fs::path& target, const std::string& content) {
  std::string name = temporaryStem(target) + "XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) throw InputError(target.string() + ": cannot create: " + std::strerror(errno));
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = errno;
      ::close(fd);
      ::unlink(name.c_str());
      throw InputError(target.string() + ": cannot write: " + std::strerror(e));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0 || ::close(fd) != 0) {
    const int e = errno;
    ::unlink(name.c_str());
    throw InputError(target.string() + ": cannot write: " + std::strerror(e));
  }
  return name;
}

// Removes what killed runs left beside the run files of `root`.
void clearStaleTemporaries(const fs::path& root, const RunFiles& files) {
  std::vector<pedtally::LeftoverName> names;
  for (const auto& entry : files) {
    names.push_back({entry.first + ".tmp-", true});
    names.push_back({entry.first + ".old-", false});
  }
  pedtally::removeLeftovers(root.string(), names);
}

// `dir` may not be reached through a link, nor be a link, that another
// user planted in a directory anyone may write to (output_path.h).
void refusePlantedLink(const std::string& dir) {
  const std::string refusal = pedtally::resolveOutputPath(dir).refusal;
  if (!refusal.empty()) throw InputError(dir + ": " + refusal);
}

// The directories that creating `root` makes, outermost first.
std::vector<fs::path> missingDirectories(const fs::path& root) {
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = root; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
    missing.insert(missing.begin(), p);
    if (p == p.parent_path()) break;
  }
  return missing;
}

// One file being put in place: its new contents under a temporary name,
// and the link that keeps the file it replaces, if there was one.
struct Swap {
  std::string temporary;
  fs::path final;
  std::string backup;  // empty when there was no file to keep
  bool done = false;
};

// Keeps the file at `s.final`, if any, under its backup name. Directories
// are never replaced (the rename fails), so they need no keeping.
void keepOld(Swap& s) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(s.final, ec);
  if (!fs::exists(st) || fs::is_directory(st)) return;
  const std::string backup = backupName(s.final);
  ::unlink(backup.c_str());
  if (::link(s.final.c_str(), backup.c_str()) != 0) {
    // Where hard links cannot be made, a copy keeps it as well.
    if (fs::is_symlink(st)) {
      fs::copy_symlink(s.final, backup, ec);
    } else {
      fs::copy_file(s.final, backup, ec);
    }
    if (ec) throw InputError(s.final.string() + ": cannot keep a copy to restore on failure: " + ec.message());
  }
  s.backup = backup;
}

// Puts back what was there before the swaps that were done.
void rollBack(std::vector<Swap>& swaps) {
  for (Swap& s : swaps) {
    if (s.done) {
      if (!s.backup.empty()) {
        std::rename(s.backup.c_str(), s.final.c_str());
      } else {
        ::unlink(s.final.c_str());
      }
    }
    if (!s.temporary.empty()) ::unlink(s.temporary.c_str());
    if (!s.backup.empty()) ::unlink(s.backup.c_str());
  }
}

// The set record naming every file of the run directory.
std::string setRecord(const RunFiles& files) {
  pedtally::SetRecord record;
  for (const auto& [name, content] : files) {
    const char* role = name == "pedtally.map"       ? "map"
                       : name == "pedtally.gen"     ? "genotypes"
                       : name == "pedtally_ids.csv" ? "key"
                       : name == "prep_report.txt"  ? "report"
                       : name == "pedtally_clusters.txt" ? "clusters"
                       : name == "sex_check.tsv"    ? "sex_check"
                                                    : "other";
    record.members.push_back({role, name, pedtally::digestOfBytes(content)});
  }
  return pedtally::formatSetRecord(record);
}

}  // namespace

void writeRunDirectory(const std::string& dir, const RunFiles& files, bool force) {
  refusePlantedLink(dir);
  const fs::path root(dir);
  std::error_code ec;
  std::vector<fs::path> created;
  if (fs::exists(fs::symlink_status(root, ec))) {
    if (!fs::is_directory(root, ec)) throw InputError(dir + ": exists and is not a directory");
    for (const auto& entry : files) {
      if (!force && fs::exists(fs::symlink_status(root / entry.first, ec))) {
        throw InputError((root / entry.first).string() +
                         ": already exists (use --force to replace the files of the run directory)");
      }
    }
    RunFiles named(files);
    named[pedtally::kSetRecordName];
    clearStaleTemporaries(root, named);
  } else {
    created = missingDirectories(root);
    fs::create_directories(root, ec);
    if (ec) {
      for (auto it = created.rbegin(); it != created.rend(); ++it) fs::remove(*it, ec);
      throw InputError(dir + ": cannot create the directory: " + ec.message());
    }
  }

  std::vector<Swap> swaps;
  try {
    // The set record goes first: from its rename on, a file not yet
    // renamed is the earlier run's and does not match it, so a run stopped
    // between the renames leaves a directory that pedtally refuses.
    for (const auto& [name, content] : files) {
      swaps.push_back({writeTemporary(root / name, content), root / name, "", false});
    }
    swaps.insert(swaps.begin(), Swap{writeTemporary(root / pedtally::kSetRecordName, setRecord(files)),
                                     root / pedtally::kSetRecordName, "", false});
    pedtally::HeldSignals held;
    pedtally::DirectoryLock lock(root.string(), true);
    for (Swap& s : swaps) keepOld(s);
    for (Swap& s : swaps) {
      if (std::rename(s.temporary.c_str(), s.final.c_str()) != 0) {
        throw InputError(s.final.string() + ": cannot rename into place: " + std::strerror(errno));
      }
      s.done = true;
      s.temporary.clear();
    }
  } catch (...) {
    rollBack(swaps);
    for (auto it = created.rbegin(); it != created.rend(); ++it) fs::remove(*it, ec);
    throw;
  }
  for (const Swap& s : swaps) {
    if (!s.backup.empty()) ::unlink(s.backup.c_str());
  }
}

std::string csvField(const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace pedtally::prep
