// A result file that takes the place of the earlier one only once it is
// complete.
//
// The rows go to a temporary file in the directory of the final file, which
// is renamed over it after the last row and a successful close; a run that
// fails, is interrupted (SIGINT, SIGTERM, SIGHUP) or is killed leaves the
// earlier file as it was (after SIGKILL a ".NAME.tmp-HOST-PID-XXXXXX" file may stay
// behind, never the final name). Two overlapping runs each leave a complete
// file. The temporary is named ".NAME.tmp-HOST-PID-XXXXXX"; opening NAME
// removes those of NAME that runs of this host which are gone left there
// (leftover_files.h).
//
// A symbolic link is followed, so that its target is replaced and the link
// kept, and something that is not a regular file (a device such as
// /dev/full, the user's own FIFO) is written directly, as there is nothing
// to rename; but in a directory anyone may write to (sticky, as /tmp), a
// link or a FIFO of another user than the caller and the directory's owner
// is refused (output_path.h), so that no one can aim the output at a file
// of the caller's or make the run wait for a reader that never comes.
// A process may have a few such files open at once.
//
// A path ending in ".gz" is written gzip-compressed (gzip_stream.h): the
// stream takes the plain bytes, the file gets the compressed ones.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "files/gzip_stream.h"

namespace pedtally {

class AtomicOutput {
 public:
  AtomicOutput() = default;
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;
  ~AtomicOutput() { abandon(); }

  // Creates the temporary file for `path` (or opens `path` itself, see
  // above). False when it cannot be created or is refused; nothing is left
  // behind then. A name ending in ".gz" is written gzip-compressed unless
  // the content is kPlain (a file whose readers, or whose digest in a set,
  // take its bytes as they are: the summary, a run's key and report).
  enum class Content { kAsNamed, kPlain };
  bool open(const std::string& path, Content content = Content::kAsNamed);
  // Standard output in place of a file: written directly, nothing
  // renamed, and never closed; commit() flushes it and says whether every
  // write reached it.
  void openStandardOutput();
  std::FILE* stream() const { return gzip_ ? gzip_->stream() : file_; }

  // Closes the stream and renames the temporary file into place. False when
  // a write, the close or the rename failed: the temporary file is removed
  // and the earlier file is left as it was.
  bool commit();

  // commit() in two steps, for files that take their places together
  // (file_set.h): finish() writes, flushes, syncs and closes the temporary
  // file (false as commit(), the temporary removed); publish() then renames
  // it into place. Between the two, pending() is the finished temporary
  // (empty when writing directly).
  bool finish();
  bool publish();
  const std::string& pending() const { return temp_; }

  // Closes the stream and removes the temporary file, if any.
  void abandon();

  // After open() or commit() returned false: which step failed, and the
  // errno it gave (0 when there was none, as for a write that the stream
  // reported without a reason). kRefused: the path leads through a link or
  // to a FIFO that is not followed (EPERM).
  enum class Failure { kNone, kOpen, kRefused, kWrite, kRename };
  Failure failure() const { return failure_; }
  int error() const { return error_; }
  // The same in words for a message: why the path was refused, else the
  // system's text for error() (empty when there is none).
  std::string reason() const;

 private:
  bool fail(Failure what, int error);

  // Opens the gzip stream over file_ where the path asks for it.
  bool compressFor(const std::string& path, Content content);

  std::FILE* file_ = nullptr;
  std::unique_ptr<GzipStream> gzip_;  // over file_, for a .gz path
  bool standardOutput_ = false;
  std::string final_;  // the file the temporary one replaces (links resolved)
  std::string refusal_;
  std::string temp_;   // empty when writing directly
  int slot_ = -1;      // of temp_ among the files a signal removes
  Failure failure_ = Failure::kNone;
  int error_ = 0;
};

}  // namespace pedtally
