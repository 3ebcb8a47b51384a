// A file that appears under its name only once it is complete: the core's
// AtomicOutput (temporary file beside the target, renamed into place on
// commit, removed on failure or a signal) behind an ostream.
#pragma once

#include <array>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>

#include "files/atomic_output.h"

namespace pedtally::report {

class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OutputFile {
 public:
  // Throws OutputError when the file cannot be created.
  explicit OutputFile(std::string path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& stream() { return out_; }
  // Flushes, closes and renames. Throws OutputError.
  void commit();
  // commit() in two steps, for files that take their places together:
  // finish() flushes, syncs and closes, publish() renames.
  void finish();
  void publish();

 private:
  // The ostream's characters into the stdio stream, a buffer at a time.
  class FileBuffer : public std::streambuf {
   public:
    void attach(std::FILE* file);
    // Hands what is buffered to the stdio stream; false when that fails.
    bool drain();

   protected:
    int_type overflow(int_type c) override;
    int sync() override { return drain() ? 0 : -1; }

   private:
    std::FILE* file_ = nullptr;
    std::array<char, 1 << 16> buffer_;
  };

  std::string path_;
  AtomicOutput file_;
  FileBuffer buffer_;
  std::ostream out_{&buffer_};
};

}  // namespace pedtally::report
