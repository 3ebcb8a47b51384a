#include "files/atomic_output.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "files/leftover_files.h"
#include "files/output_path.h"

namespace pedtally {

namespace {

namespace fs = std::filesystem;

// The temporary files a signal must remove: a process writes a few files
// at a time at most (pedtally-report a page and a table), so a small fixed
// table is enough; the handler may only read it and call async-signal-safe
// functions. A slot is filled only while the signals are blocked.
constexpr int kSlots = 8;
char pendingTemp[kSlots][4096];
volatile std::sig_atomic_t pendingUsed[kSlots] = {};
int pendingCount = 0;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[3];

extern "C" void removePendingAndDie(int sig) {
  for (int k = 0; k < kSlots; ++k) {
    if (pendingUsed[k]) ::unlink(pendingTemp[k]);
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Notes `temp` for the signal handler; the slot it took, or -1 when it is
// too long to keep or the table is full (then it is not removed on a signal).
int guard(const std::string& temp) {
  if (temp.size() >= sizeof pendingTemp[0]) return -1;
  int slot = 0;
  while (slot < kSlots && pendingUsed[slot]) ++slot;
  if (slot == kSlots) return -1;
  std::memcpy(pendingTemp[slot], temp.c_str(), temp.size() + 1);
  pendingUsed[slot] = 1;
  if (pendingCount++ == 0) {
    struct sigaction action = {};
    action.sa_handler = removePendingAndDie;
    sigemptyset(&action.sa_mask);
    for (int k = 0; k < 3; ++k) sigaction(kSignals[k], &action, &previous[k]);
  }
  return slot;
}

void unguard(int& slot) {
  if (slot < 0) return;
  pendingUsed[slot] = 0;
  slot = -1;
  if (--pendingCount == 0) {
    for (int k = 0; k < 3; ++k) sigaction(kSignals[k], &previous[k], nullptr);
  }
}

}  // namespace

bool AtomicOutput::open(const std::string& path, Content content) {
  abandon();
  failure_ = Failure::kNone;
  refusal_.clear();
  const OutputPath resolved = resolveOutputPath(path);
  if (!resolved.refusal.empty()) {
    refusal_ = resolved.refusal;
    return fail(Failure::kRefused, EPERM);
  }
  const fs::path target(resolved.path);
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return fail(Failure::kOpen, EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    // No link is left to follow; one put there since is not followed.
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    file_ = fd < 0 ? nullptr : ::fdopen(fd, "w");
    const int e = errno;
    if (!file_ && fd >= 0) ::close(fd);
    return file_ ? compressFor(path, content) : fail(Failure::kOpen, e);
  }

  std::string prefix = ".";
  prefix.append(target.filename().string()).append(".tmp-");
  removeLeftovers(target.parent_path().string(), {{prefix}});
  const std::string pattern = (target.parent_path() / (prefix + processTag() + "-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // The signals wait while the file is made and noted, so that none can end
  // the run between the two and leave the file behind.
  sigset_t signals, before;
  sigemptyset(&signals);
  for (int sig : kSignals) sigaddset(&signals, sig);
  pthread_sigmask(SIG_BLOCK, &signals, &before);
  const int fd = ::mkstemp(name.data());
  const int made = errno;
  if (fd >= 0) slot_ = guard(name.data());
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (fd < 0) return fail(Failure::kOpen, made);
  // The mode the file would have had if written in place: the earlier
  // file's, else that of a new file (mkstemp makes it private).
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  temp_ = name.data();
  final_ = target.string();
  file_ = ::fdopen(fd, "w");
  if (!file_) {
    const int e = errno;
    ::close(fd);
    abandon();
    return fail(Failure::kOpen, e);
  }
  return compressFor(path, content);
}

bool AtomicOutput::compressFor(const std::string& path, Content content) {
  if (content == Content::kPlain || !gzipPath(path)) return true;
  gzip_ = std::make_unique<GzipStream>(file_);
  if (gzip_->stream()) return true;
  const int e = errno;
  abandon();
  return fail(Failure::kOpen, e);
}

void AtomicOutput::openStandardOutput() {
  abandon();
  failure_ = Failure::kNone;
  refusal_.clear();
  file_ = stdout;
  standardOutput_ = true;
}

std::string AtomicOutput::reason() const {
  if (!refusal_.empty()) return refusal_;
  return error_ ? std::strerror(error_) : "";
}

bool AtomicOutput::fail(Failure what, int error) {
  failure_ = what;
  error_ = error;
  return false;
}

bool AtomicOutput::commit() { return finish() && publish(); }

bool AtomicOutput::finish() {
  if (!file_) return false;
  bool ok = true;
  if (gzip_) {
    ok = gzip_->finish();
    gzip_.reset();
  }
  // A stream that has failed makes no more calls, so errno still holds the
  // reason of the write that failed.
  if (ok && !std::ferror(file_)) errno = 0;
  ok = ok && !std::ferror(file_) && std::fflush(file_) == 0;
  if (standardOutput_) {
    const int e = errno;
    file_ = nullptr;
    standardOutput_ = false;
    return ok ? true : fail(Failure::kWrite, e);
  }
  // On disk before it takes the earlier file's place, so that a crash of
  // the machine cannot leave an empty file under the final name.
  if (ok && !temp_.empty()) ok = ::fsync(::fileno(file_)) == 0;
  int e = errno;
  std::FILE* done = file_;
  file_ = nullptr;
  if (std::fclose(done) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    abandon();
    return fail(Failure::kWrite, e);
  }
  return true;
}

bool AtomicOutput::publish() {
  if (temp_.empty()) return failure_ == Failure::kNone;
  if (std::rename(temp_.c_str(), final_.c_str()) != 0) {
    const int e = errno;
    abandon();
    return fail(Failure::kRename, e);
  }
  temp_.clear();
  unguard(slot_);
  return true;
}

void AtomicOutput::abandon() {
  gzip_.reset();
  if (standardOutput_) {
    file_ = nullptr;
    standardOutput_ = false;
  }
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  unguard(slot_);
}

}  // namespace pedtally
