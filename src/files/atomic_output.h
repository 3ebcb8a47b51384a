// A result file that takes the place of the earlier one only once it is
// complete.
//
// The rows go to a temporary file in the directory of the final file, which
// is renamed over it after the last row and a successful close; a run that
// fails, is interrupted (SIGINT, SIGTERM, SIGHUP) or is killed leaves the
// earlier file as it was (after SIGKILL a ".NAME.tmp-XXXXXX" file may stay
// behind, never the final name). Two overlapping runs each leave a complete
// file. A symbolic link is followed, so that its target is replaced and the
// link kept. Something that is not a regular file (a device such as
// /dev/full, a FIFO) is written directly, as there is nothing to rename.
// A process may have a few such files open at once.
#pragma once

#include <cstdio>
#include <string>

namespace pedtally {

class AtomicOutput {
 public:
  AtomicOutput() = default;
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;
  ~AtomicOutput() { abandon(); }

  // Creates the temporary file for `path` (or opens `path` itself, see
  // above). False when it cannot be created; nothing is left behind then.
  bool open(const std::string& path);
  std::FILE* stream() const { return file_; }

  // Closes the stream and renames the temporary file into place. False when
  // a write, the close or the rename failed: the temporary file is removed
  // and the earlier file is left as it was.
  bool commit();

  // Closes the stream and removes the temporary file, if any.
  void abandon();

  // After open() or commit() returned false: which step failed, and the
  // errno it gave (0 when there was none, as for a write that the stream
  // reported without a reason).
  enum class Failure { kNone, kOpen, kWrite, kRename };
  Failure failure() const { return failure_; }
  int error() const { return error_; }

 private:
  bool fail(Failure what, int error);


  std::FILE* file_ = nullptr;
  std::string final_;  // the file the temporary one replaces (links resolved)
  std::string temp_;   // empty when writing directly
  int slot_ = -1;      // of temp_ among the files a signal removes
  Failure failure_ = Failure::kNone;
  int error_ = 0;
};

}  // namespace pedtally
