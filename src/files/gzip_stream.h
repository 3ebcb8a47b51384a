// A gzip file (RFC 1952) written through a stdio stream: bytes written to
// stream() are compressed with deflate (RFC 1951: LZ77 matches over a
// 32 KiB window found through hash chains, each block coded with its own
// Huffman codes, or stored where coding would not make it smaller) and
// passed on to the file underneath, so that any writer of a FILE* writes
// a .gz file without knowing it.
//
// The compression runs on a thread of its own, a block behind the writer,
// so that a run writing its rows pays for little more than handing them
// over; where the thread cannot be started it runs on the writer's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace pedtally {

// The compressor alone: bytes in, the gzip member's bytes out to a sink.
class GzipEncoder {
 public:
  // Where the compressed bytes go; false (errno set) when they could not be
  // written.
  using Sink = bool (*)(void* context, const unsigned char* data, std::size_t size);
  GzipEncoder(Sink sink, void* context);
  ~GzipEncoder();
  GzipEncoder(const GzipEncoder&) = delete;
  GzipEncoder& operator=(const GzipEncoder&) = delete;

  // False once the sink has failed (errno from that failure, kept in error()).
  bool write(const void* data, std::size_t size);
  // The last block and the trailer; nothing may be written after it.
  bool finish();
  int error() const { return error_; }

 private:
  struct State;
  bool compressPending(bool last);
  bool emit(const std::string& bytes);

  std::unique_ptr<State> state_;
  Sink sink_;
  void* context_;
  int error_ = 0;
  bool failed_ = false;
};

// The gzip file over an open stream `file` (not owned): stream() is where
// the plain bytes are written, finish() completes the file on `file`, which
// is then flushed by its owner. A write to stream() fails (ferror) once
// writing to `file` has failed, with errno as it failed.
class GzipStream {
 public:
  explicit GzipStream(std::FILE* file);
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // Null when the stream could not be made (errno set).
  std::FILE* stream() const { return stream_; }
  // Flushes and closes stream(), compresses what is left and writes the
  // trailer. False when anything failed; errno gives why (0 when unknown).
  bool finish();

  struct Worker;  // the compressing thread and what it is handed

 private:
  std::FILE* stream_ = nullptr;
  std::unique_ptr<Worker> worker_;
};

// Whether `path` names a gzip file by its suffix.
bool gzipPath(const std::string& path);

}  // namespace pedtally
