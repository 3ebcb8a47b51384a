/*
 * Turns bytes that arrive in pieces of any size into one 64-bit number, and applies that to an
 * open file, a path or a string. add cuts the input into 32-byte stripes, one 8-byte word for each
 * of the four lanes, and keeps a remainder below 32 bytes for the next call. value works on a copy
 * of the state, so it changes nothing and adding may go on after it.
 */
#include "files/content_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

namespace pedtally {

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;

std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Little-endian, whatever the machine's order, so that a digest written on
// one machine checks on another: one load where the machine is
// little-endian (the byte-by-byte form is not made one load at -O2).
std::uint64_t word(const unsigned char* p) {
  std::uint64_t w;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&w, p, sizeof w);
  } else {
    w = 0;
    for (int k = 7; k >= 0; --k) w = (w << 8) | p[k];
  }
  return w;
}

std::uint64_t mixLane(std::uint64_t lane, std::uint64_t w) { return rotl(lane + w * kPrime2, 31) * kPrime1; }

std::uint64_t avalanche(std::uint64_t h) {
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime3;
  h ^= h >> 32;
  return h;
}

}  // namespace

// Unequal starting values keep the lanes different even when all four take in the same words; the
// arithmetic wraps modulo 2^64.
ContentDigest::ContentDigest()
    : lane_{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1} {}

void ContentDigest::stripe(const unsigned char* p) {
  for (int k = 0; k < 4; ++k) lane_[k] = mixLane(lane_[k], word(p + 8 * k));
}

// With 20 bytes pending, adding 50 takes 12 to complete a stripe, runs one more stripe of 32 and
// leaves 6 pending, so the digest does not depend on how the input was split.
void ContentDigest::add(const void* data, std::size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  total_ += size;
  if (pendingSize_ > 0) {
    const std::size_t take = std::min(size, sizeof pending_ - pendingSize_);
    std::memcpy(pending_ + pendingSize_, p, take);
    pendingSize_ += take;
    p += take;
    size -= take;
    if (pendingSize_ < sizeof pending_) return;
    stripe(pending_);
    pendingSize_ = 0;
  }
  for (; size >= 32; p += 32, size -= 32) stripe(p);
  std::memcpy(pending_, p, size);
  pendingSize_ = size;
}

std::uint64_t ContentDigest::value() const {
  std::uint64_t h = rotl(lane_[0], 1) + rotl(lane_[1], 7) + rotl(lane_[2], 12) + rotl(lane_[3], 18);
  for (std::uint64_t lane : lane_) h = (h ^ mixLane(0, lane)) * kPrime1 + kPrime3;
  std::size_t k = 0;
  for (; k + 8 <= pendingSize_; k += 8) h = rotl(h ^ mixLane(0, word(pending_ + k)), 27) * kPrime1 + kPrime3;
  for (; k < pendingSize_; ++k) h = rotl(h ^ (pending_[k] * kPrime3), 11) * kPrime1;
  return avalanche(h + total_);
}

// pread takes its own offset, so reading begins at byte 0 and the descriptor's position stays
// where it was; out is set only on success.
bool digestOf(int fd, FileDigest& out) {
  ContentDigest d;
  std::vector<char> buffer(1 << 20);
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    d.add(buffer.data(), static_cast<std::size_t>(n));
    at += n;
  }
  out = {d.size(), d.value()};
  return true;
}

bool digestOf(const std::string& path, FileDigest& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = digestOf(fd, out);
  // close may change errno, which must still tell why the reading failed.
  const int e = errno;
  ::close(fd);
  errno = e;
  return ok;
}

FileDigest digestOfBytes(const std::string& bytes) {
  ContentDigest d;
  d.add(bytes.data(), bytes.size());
  return {d.size(), d.value()};
}

}  // namespace pedtally
