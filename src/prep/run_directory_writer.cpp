#include "prep/run_directory_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "prep/line_reader.h"

namespace pedtally::prep {

namespace fs = std::filesystem;

namespace {

// Names beside a run file: "FILE.tmp-PID-XXXXXX" for a new file being
// written, "FILE.old-PID" for the link that keeps the file it replaces until
// every file is in place. The process id tells a later run which of them
// are left by a run that is gone.
std::string temporaryStem(const fs::path& target) {
  return target.string() + ".tmp-" + std::to_string(::getpid()) + "-";
}
std::string backupName(const fs::path& target) {
  return target.string() + ".old-" + std::to_string(::getpid());
}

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

// True for the suffix of a temporary ("PID-XXXXXX") or a backup ("PID") of
// a process that no longer runs, and for a temporary without a process id
// ("XXXXXX"), as earlier versions named them.
bool staleSuffix(const std::string& suffix, bool temporary) {
  const std::size_t dash = suffix.find('-');
  if (temporary && dash == std::string::npos) return suffix.size() == 6;
  if (temporary && suffix.size() != dash + 7) return false;
  const std::string pid = suffix.substr(0, dash);
  if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos) return false;
  return ::kill(std::stoi(pid), 0) != 0 && errno == ESRCH;
}

// Removes what killed runs left beside the run files of `root`.
void clearStaleTemporaries(const fs::path& root, const RunFiles& files) {
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    for (const auto& entry : files) {
      for (const bool temporary : {true, false}) {
        const std::string prefix = entry.first + (temporary ? ".tmp-" : ".old-");
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            staleSuffix(name.substr(prefix.size()), temporary)) {
          std::error_code ignored;
          fs::remove(it->path(), ignored);
        }
      }
    }
  }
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

}  // namespace

void writeRunDirectory(const std::string& dir, const RunFiles& files, bool force) {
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
    clearStaleTemporaries(root, files);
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
    for (const auto& [name, content] : files) {
      swaps.push_back({writeTemporary(root / name, content), root / name, "", false});
    }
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
