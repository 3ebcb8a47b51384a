#include "engine/mapped_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace pedtally {

namespace {

// The action SIGBUS had before the first live map installed the handler,
// and how many maps live; the handler stays while any does.
std::mutex handlerMutex;
int handlerUsers = 0;
struct sigaction earlierAction;

// The innermost read() of this thread, if any.
MappedFile::Guard*& currentGuard() {
  static thread_local MappedFile::Guard* guard = nullptr;
  return guard;
}

void onBus(int, siginfo_t* info, void*) {
  MappedFile::Guard* guard = currentGuard();
  const char* at = static_cast<const char*>(info->si_addr);
  if (guard && at >= guard->begin && at < guard->end) siglongjmp(guard->jump, 1);
  // Not a read of a map inside read(): the earlier action takes it. A fault
  // comes again when the instruction runs again; a signal sent by a process
  // is sent again here.
  sigaction(SIGBUS, &earlierAction, nullptr);
  if (info->si_code <= 0) raise(SIGBUS);
}

bool installHandler() {
  std::lock_guard<std::mutex> lock(handlerMutex);
  if (handlerUsers == 0) {
    struct sigaction action {};
    action.sa_sigaction = onBus;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &earlierAction) != 0) return false;
  }
  ++handlerUsers;
  return true;
}

void removeHandler() {
  std::lock_guard<std::mutex> lock(handlerMutex);
  if (--handlerUsers == 0) sigaction(SIGBUS, &earlierAction, nullptr);
}

}  // namespace

MappedFile::Guard*& MappedFile::current() { return currentGuard(); }

MappedFile::MappedFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      data_ = static_cast<const char*>(p);
      size_ = static_cast<std::size_t>(st.st_size);
    }
  }
  ::close(fd);
  // Without the handler a cut file would end the run: no map then.
  if (data_ && !installHandler()) {
    ::munmap(const_cast<char*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
  }
}

MappedFile::~MappedFile() {
  if (!data_) return;
  ::munmap(const_cast<char*>(data_), size_);
  removeHandler();
}

void MappedFile::release(std::size_t end) const {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t bytes = end / page * page;
  if (bytes) ::madvise(const_cast<char*>(data_), bytes, MADV_DONTNEED);
}

}  // namespace pedtally
