// The bytes of a result file as text: as they are or, when the file is
// gzip-compressed (RFC 1952, as pedtally writes a result named *.gz, or gzip
// and bgzip do), inflated as they are read, a buffer at a time, so that
// memory stays the same however large the file. Members written one after
// another (cat of compressed parts) read as one text, as zcat reads them.
// The file's bytes are digested on the way (files/content_digest.h), for
// the run summary that names them.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <istream>
#include <memory>
#include <stdexcept>
#include <streambuf>
#include <string>

#include "files/content_digest.h"

namespace pedtally::report {

// Compressed data that cannot be read: not gzip, damaged, or cut short.
class GzipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Inflates the gzip data of `source` (read from its start).
class GzipBuffer : public std::streambuf {
 public:
  explicit GzipBuffer(std::istream& source);
  ~GzipBuffer() override;
  GzipBuffer(const GzipBuffer&) = delete;
  GzipBuffer& operator=(const GzipBuffer&) = delete;

 protected:
  // Throws GzipError.
  int_type underflow() override;

 private:
  // Fills the input buffer; false at the end of the source.
  bool refill();

  std::istream& source_;
  struct Stream;
  std::unique_ptr<Stream> z_;
  bool ended_ = false;  // the last member is complete and no data follows
  std::array<char, 1 << 16> in_;
  std::array<char, 1 << 16> out_;
};

// The bytes of `source` passed on as read, digested.
class DigestBuffer : public std::streambuf {
 public:
  explicit DigestBuffer(std::streambuf* source) : source_(source) {}
  // Of the bytes read so far: all of them once the reader met the end.
  FileDigest digest() const { return {digest_.size(), digest_.value()}; }

 protected:
  int_type underflow() override;

 private:
  std::streambuf* source_;
  ContentDigest digest_;
  std::array<char, 1 << 16> buffer_;
};

// The result file at `path` as text: a stream over the file, or over its
// inflated content where it is gzip-compressed. Its reads throw GzipError
// for damaged data (and ResultReader's for everything else).
class ResultInput {
 public:
  // Throws GzipError for a name ending in .gz whose content is not gzip.
  // `file` must be open. With `digested`, its bytes are digested as read.
  ResultInput(std::ifstream file, const std::string& path, bool digested);
  std::istream& stream() { return gzip_ ? *text_ : bytes_; }
  bool compressed() const { return gzip_ != nullptr; }
  // The file's bytes read so far, where they are digested.
  FileDigest digest() const { return digest_.digest(); }

 private:
  std::ifstream file_;
  DigestBuffer digest_;
  std::istream bytes_;
  std::unique_ptr<GzipBuffer> gzip_;
  std::unique_ptr<std::istream> text_;
};

}  // namespace pedtally::report
