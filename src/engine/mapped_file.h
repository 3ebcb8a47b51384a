// A file mapped into memory read-only, and reads of it that survive the
// file being cut meanwhile.
//
// A page of the map beyond the end of a file that has shrunk since it was
// mapped cannot be read: the system raises SIGBUS, which would end the run
// without a word. While a MappedFile lives, SIGBUS on an address of its map
// in a thread inside read() jumps back out of read(), which then returns
// false; any other SIGBUS gets the action it had before.
#pragma once

#include <setjmp.h>
#include <cstddef>

namespace pedtally {

class MappedFile {
 public:
  // Empty when the file cannot be mapped (not a regular file, empty, or the
  // map refused).
  explicit MappedFile(const char* path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Lets the pages of [0, end) go: they are read once.
  void release(std::size_t end) const;

  // Runs `body` on the calling thread (any thread): true when it ran to its
  // end, false when it touched a page of the map the file no longer has.
  // The jump out skips destructors, so `body` and what it calls must hold
  // nothing that needs one (plain loops over the map, writes to memory
  // already allocated), and must not throw.
  template <class Body>
  bool read(Body&& body) const;

  // The jump target of the calling thread's innermost read(); public only
  // for the signal handler.
  struct Guard {
    sigjmp_buf jump;
    const char* begin;
    const char* end;
    Guard* outer;
  };

 private:
  static Guard*& current();

  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

template <class Body>
bool MappedFile::read(Body&& body) const {
  Guard guard;
  guard.begin = data_;
  guard.end = data_ + size_;
  guard.outer = current();
  // The signal mask is not saved: the handler runs with SIGBUS unblocked,
  // so there is nothing to restore after the jump.
  if (sigsetjmp(guard.jump, 0) != 0) {
    current() = guard.outer;
    return false;
  }
  current() = &guard;
  body();
  current() = guard.outer;
  return true;
}

}  // namespace pedtally
