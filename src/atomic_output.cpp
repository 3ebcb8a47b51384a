#include "atomic_output.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace pedtally {

namespace {

namespace fs = std::filesystem;

// The temporary file a signal must remove. A process writes one result at a
// time, so one slot is enough; the handler may only read it and call
// async-signal-safe functions.
char pendingTemp[4096];
volatile std::sig_atomic_t havePending = 0;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[3];

extern "C" void removePendingAndDie(int sig) {
  if (havePending) ::unlink(pendingTemp);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void guard(const std::string& temp) {
  if (temp.size() >= sizeof pendingTemp) return;  // too long to keep: not removed on a signal
  std::memcpy(pendingTemp, temp.c_str(), temp.size() + 1);
  havePending = 1;
  struct sigaction action = {};
  action.sa_handler = removePendingAndDie;
  sigemptyset(&action.sa_mask);
  for (int k = 0; k < 3; ++k) sigaction(kSignals[k], &action, &previous[k]);
}

void unguard() {
  if (!havePending) return;
  for (int k = 0; k < 3; ++k) sigaction(kSignals[k], &previous[k], nullptr);
  havePending = 0;
}

// `p` with its symbolic links followed (a dangling link gives the path it
// points to, which the rename then creates).
fs::path followLinks(fs::path p) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec)) || ec) return p;
    fs::path target = fs::read_symlink(p, ec);
    if (ec) return p;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  return p;
}

}  // namespace

bool AtomicOutput::open(const std::string& path) {
  abandon();
  const fs::path target = followLinks(fs::path(path));
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return false;
  if (exists && !S_ISREG(st.st_mode)) {
    file_ = std::fopen(target.c_str(), "w");
    return file_ != nullptr;
  }

  std::string base = ".";
  base.append(target.filename().string()).append(".tmp-XXXXXX");
  const std::string pattern = (target.parent_path() / base).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // The signals wait while the file is made and noted, so that none can end
  // the run between the two and leave the file behind.
  sigset_t signals, before;
  sigemptyset(&signals);
  for (int sig : kSignals) sigaddset(&signals, sig);
  pthread_sigmask(SIG_BLOCK, &signals, &before);
  const int fd = ::mkstemp(name.data());
  if (fd >= 0) guard(name.data());
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (fd < 0) return false;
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
    ::close(fd);
    abandon();
    return false;
  }
  return true;
}

bool AtomicOutput::commit() {
  if (!file_) return false;
  bool ok = std::fflush(file_) == 0;
  // On disk before it takes the earlier file's place, so that a crash of
  // the machine cannot leave an empty file under the final name.
  if (ok && !temp_.empty()) ok = ::fsync(::fileno(file_)) == 0;
  std::FILE* done = file_;
  file_ = nullptr;
  if (std::fclose(done) != 0) ok = false;
  if (temp_.empty()) return ok;
  if (ok) ok = std::rename(temp_.c_str(), final_.c_str()) == 0;
  if (ok) {
    temp_.clear();
    unguard();
  } else {
    abandon();
  }
  return ok;
}

void AtomicOutput::abandon() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  unguard();
}

}  // namespace pedtally
