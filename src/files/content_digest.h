// A 64-bit digest of a file's bytes, to tell whether two files hold the
// same content (the members of a file set, file_set.h).
//
// Four lanes of 64-bit words, each word multiplied into its lane and
// rotated, so the lanes run in parallel; the tail and the length are
// folded in and the result is avalanched. It finds files that differ by
// accident (another run's, cut, edited); it is no defence against someone
// who makes a file to match a given digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pedtally {

class ContentDigest {
 public:
  ContentDigest();
  void add(const void* data, std::size_t size);
  std::uint64_t value() const;
  std::uint64_t size() const { return total_; }

 private:
  void stripe(const unsigned char* p);

  std::uint64_t lane_[4];
  unsigned char pending_[32];
  std::size_t pendingSize_ = 0;
  std::uint64_t total_ = 0;
};

// The size and digest of a file's content read through `fd` from its
// start, or of the file at `path`. False when it cannot be read; errno
// holds the reason.
struct FileDigest {
  std::uint64_t size = 0;
  std::uint64_t digest = 0;
  bool operator==(const FileDigest&) const = default;
};
bool digestOf(int fd, FileDigest& out);
bool digestOf(const std::string& path, FileDigest& out);
FileDigest digestOfBytes(const std::string& bytes);

}  // namespace pedtally
