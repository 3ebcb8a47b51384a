/*
 * Compresses a byte stream into the gzip format and offers that as a stdio stream. What is printed
 * to the stream passes through cookieWrite into Worker, which gathers 1 MiB chunks and queues them
 * for its thread; there GzipEncoder cuts the bytes into blocks, finds matches, chooses between
 * coded and stored form and hands the result to its sink. The encoder has no lock of its own: the
 * thread uses it until stop has joined it, and only then does finish. GzipStream::finish must be
 * called for a complete file, since destruction alone writes no final block or trailer.
 */
#include "files/gzip_stream.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <queue>
#include <system_error>
#include <thread>
#include <vector>

namespace pedtally {

namespace {

// ---- CRC-32 (the gzip trailer's), eight bytes a step ----

struct CrcTables {
  // t[k][n] is what byte n adds to the checksum when k more bytes follow it in the same step.
  std::uint32_t t[8][256];
  CrcTables() {
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n) {
      for (int k = 1; k < 8; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    }
  }
};
const CrcTables kCrc;

// Takes and returns the finished checksum: the inversion on entry undoes the one on exit, so calls
// can be chained, starting from 0.
std::uint32_t crc32Update(std::uint32_t crc, const unsigned char* p, std::size_t n) {
  crc = ~crc;
  while (n >= 8) {
    // The first four bytes are combined with the running value; p[0] has seven bytes behind it and
    // so uses t[7], while p[7] uses t[0].
    const std::uint32_t lo = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                    std::uint32_t{p[3]} << 24);
    crc = kCrc.t[7][lo & 0xFF] ^ kCrc.t[6][(lo >> 8) & 0xFF] ^ kCrc.t[5][(lo >> 16) & 0xFF] ^
          kCrc.t[4][lo >> 24] ^ kCrc.t[3][p[4]] ^ kCrc.t[2][p[5]] ^ kCrc.t[1][p[6]] ^ kCrc.t[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n--) crc = kCrc.t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// ---- the deflate alphabets ----

constexpr int kWindow = 32768;
// Deflate's shortest match. As positions are found by four bytes, a match of exactly 3 turns up
// only when two different four-byte strings share a hash.
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int kHashBits = 15;
constexpr std::size_t kHashBytes = 4;  // the bytes a position is found by
constexpr int kMaxChain = 8;       // candidates tried per position
constexpr int kNiceMatch = 128;     // a match this long is taken at once
constexpr std::size_t kBlockInput = 1 << 17;  // input bytes per block
constexpr int kLitLenCodes = 286, kDistCodes = 30, kLengthCodes = 19;
constexpr int kEndOfBlock = 256;

// Length 20 falls under index 12: base 19 and two extra bits holding 1, sent as symbol 257 + 12 =
// 269.
constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistBase = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                           33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                           1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code length code's lengths are sent.
constexpr std::array<int, 19> kLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct CodeTables {
  std::uint8_t lengthCode[kMaxMatch + 1];  // by match length: index into kLengthBase
  std::uint8_t distLow[512];               // by distance - 1 below 512
  std::uint8_t distHigh[256];              // by (distance - 1) >> 8 from 512 on
  CodeTables() {
    for (int c = 0; c < 29; ++c) {
      const int end = c + 1 < 29 ? kLengthBase[static_cast<std::size_t>(c) + 1] : kMaxMatch + 1;
      for (int len = kLengthBase[static_cast<std::size_t>(c)]; len < end && len <= kMaxMatch; ++len) {
        lengthCode[len] = static_cast<std::uint8_t>(c);
      }
    }
    lengthCode[kMaxMatch] = 28;
    for (int c = 0; c < 30; ++c) {
      const int first = kDistBase[static_cast<std::size_t>(c)];
      const int count = 1 << kDistExtra[static_cast<std::size_t>(c)];
      for (int d = first; d < first + count; ++d) {
        if (d - 1 < 512) distLow[d - 1] = static_cast<std::uint8_t>(c);
        else distHigh[(d - 1) >> 8] = static_cast<std::uint8_t>(c);
      }
    }
  }
  // From distance 513 on, each code covers whole multiples of 256, so the upper bits are enough:
  // 600 gives 599 >> 8 = 2, which is code 18 with base 513.
  int distCode(int dist) const { return dist - 1 < 512 ? distLow[dist - 1] : distHigh[(dist - 1) >> 8]; }
};
const CodeTables kCodes;

// ---- Huffman codes ----

// Code lengths for `freq` no longer than `limit` bits: Huffman's, with the
// counts halved (none below 1) until the longest fits. At least two
// symbols get a code, so that every code is complete.
void huffmanLengths(const std::uint32_t* freq, int n, int limit, std::uint8_t* lengths) {
  std::vector<std::uint32_t> f(freq, freq + n);
  int used = 0;
  for (int s = 0; s < n; ++s) used += f[static_cast<std::size_t>(s)] > 0;
  // A block without matches has no distance counts at all; symbols 0 and 1 then get a count of 1
  // and one bit each.
  for (int s = 0; used < 2 && s < n; ++s) {
    if (f[static_cast<std::size_t>(s)] == 0) {
      f[static_cast<std::size_t>(s)] = 1;
      ++used;
    }
  }
  for (;;) {
    // Nodes 0..n-1 are the symbols, the rest the merged ones.
    using Node = std::pair<std::uint64_t, int>;
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> heap;
    std::vector<int> parent(static_cast<std::size_t>(2 * n), -1);
    for (int s = 0; s < n; ++s) {
      if (f[static_cast<std::size_t>(s)]) heap.push({f[static_cast<std::size_t>(s)], s});
    }
    int next = n;
    while (heap.size() > 1) {
      const Node a = heap.top();
      heap.pop();
      const Node b = heap.top();
      heap.pop();
      parent[static_cast<std::size_t>(a.second)] = parent[static_cast<std::size_t>(b.second)] = next;
      heap.push({a.first + b.first, next++});
    }
    int longest = 0;
    for (int s = 0; s < n; ++s) {
      int depth = 0;
      if (f[static_cast<std::size_t>(s)]) {
        for (int p = parent[static_cast<std::size_t>(s)]; p >= 0; p = parent[static_cast<std::size_t>(p)]) ++depth;
      }
      lengths[s] = static_cast<std::uint8_t>(depth);
      longest = std::max(longest, depth);
    }
    if (longest <= limit) return;
    // Halving levels the counts. At worst all reach 1, where 286 symbols need no more than 9 bits,
    // so the loop ends.
    for (std::uint32_t& x : f) {
      if (x) x = std::max<std::uint32_t>(1, x >> 1);
    }
  }
}

// The canonical codes of `lengths`, bit-reversed, as they are sent first
// bit first.
void canonicalCodes(const std::uint8_t* lengths, int n, std::uint16_t* codes) {
  int count[16] = {};
  for (int s = 0; s < n; ++s) ++count[lengths[s]];
  count[0] = 0;
  int next[16] = {};
  // Lengths 1, 2, 2 give next[1] = 0 and next[2] = (0 + 1) << 1 = 2, so the codes are 0, 10 and
  // 11, stored reversed as 0, 01 and 11.
  for (int bits = 1, code = 0; bits < 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  for (int s = 0; s < n; ++s) {
    const int len = lengths[s];
    if (!len) continue;
    int code = next[len]++, reversed = 0;
    for (int b = 0; b < len; ++b, code >>= 1) reversed = (reversed << 1) | (code & 1);
    codes[s] = static_cast<std::uint16_t>(reversed);
  }
}

class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}
  // value must have no bits set above the lowest `bits`, or they would spill into what follows.
  // Fewer than 32 bits wait between calls, so up to 32 more fit: 30 waiting and 5 new send four
  // bytes and leave 3.
  void put(std::uint32_t value, int bits) {
    acc_ |= static_cast<std::uint64_t>(value) << count_;
    count_ += bits;
    if (count_ >= 32) {
      const std::uint32_t low = static_cast<std::uint32_t>(acc_);
      const char b[4] = {static_cast<char>(low), static_cast<char>(low >> 8), static_cast<char>(low >> 16),
                         static_cast<char>(low >> 24)};
      out_.append(b, 4);
      acc_ >>= 32;
      count_ -= 32;
    }
  }
  // Whole bytes out; the last partial byte's bits stay.
  void drainBytes() {
    while (count_ >= 8) {
      out_.push_back(static_cast<char>(acc_ & 0xFF));
      acc_ >>= 8;
      count_ -= 8;
    }
  }
  // Draining leaves at most 7 bits, so zeros up to the next byte finish it: 3 waiting bits get 5.
  void alignToByte() {
    drainBytes();
    if (count_ > 0) put(0, 8 - count_);
    drainBytes();
  }

 private:
  std::string& out_;
  std::uint64_t acc_ = 0;
  int count_ = 0;
};

// A match's distance is at least 1, which leaves 0 free to mark a literal; the largest, 32768,
// still fits.
struct Symbol {
  std::uint16_t litOrLength;  // a literal byte, or a match's length
  std::uint16_t dist;         // 0 for a literal
};

}  // namespace

// Compression state kept between blocks. buf[i] stands at absolute position base + i; head and
// prev hold absolute positions, so slide can drop old bytes without rewriting them.
struct GzipEncoder::State {
  std::vector<unsigned char> buf;  // up to a window of history, then the pending input
  std::int64_t base = 0;           // the absolute position of buf[0]
  std::size_t done = 0;            // buf's bytes compressed so far
  std::vector<std::int64_t> head = std::vector<std::int64_t>(std::size_t{1} << kHashBits, -1);
  std::vector<std::int64_t> prev = std::vector<std::int64_t>(kWindow, -1);
  std::vector<Symbol> symbols;
  std::uint32_t crc = 0;
  std::uint32_t size = 0;  // of the input, modulo 2^32
  std::string out;
  // Writes into out, which must therefore be declared before it. A block's last partial byte stays
  // in here when out is sent and cleared.
  BitWriter bits{out};
  bool headerWritten = false;

  void header() {
    if (headerWritten) return;
    // No name, no time: the same input gives the same file.
    static const char bytes[10] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};
    out.append(bytes, sizeof bytes);
    headerWritten = true;
  }

  static std::uint32_t hash(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return (v * 2654435761u) >> (32 - kHashBits);
  }

  void insert(std::size_t i) {
    const std::int64_t at = base + static_cast<std::int64_t>(i);
    std::int64_t& h = head[hash(&buf[i])];
    prev[static_cast<std::size_t>(at & (kWindow - 1))] = h;
    h = at;
  }

  // The longest match for buf[i..end) among the earlier positions of its
  // hash chain; its length (0 when below kMinMatch) and distance.
  int longestMatch(std::size_t i, std::size_t end, int& dist) const {
    const std::int64_t at = base + static_cast<std::int64_t>(i);
    const int most = static_cast<int>(std::min<std::size_t>(kMaxMatch, end - i));
    int best = 0;
    std::int64_t cand = head[hash(&buf[i])];
    // slide keeps a full window before done, so a candidate within kWindow still lies in buf; an
    // older one could be indexed before its start.
    for (int chain = kMaxChain; cand >= 0 && at - cand <= kWindow && chain > 0; --chain) {
      const unsigned char* a = &buf[i];
      const unsigned char* b = &buf[static_cast<std::size_t>(cand - base)];
      // A candidate can beat best only if it also agrees at offset best, so one comparison can
      // reject it. The offset stays in range, since a match of length `most` ends the loop.
      if (a[best] == b[best]) {
        int len = 0;
        while (len + 8 <= most) {
          std::uint64_t x, y;
          std::memcpy(&x, a + len, 8);
          std::memcpy(&y, b + len, 8);
          if (x != y) {
            // With the first byte lowest in the word, the lowest set bit marks the first
            // difference: bit 19 means 19 / 8 = 2 equal bytes before it.
            len += std::countr_zero(x ^ y) / 8;
            goto measured;
          }
          len += 8;
        }
        while (len < most && a[len] == b[len]) ++len;
      measured:
        if (len > best) {
          best = len;
          dist = static_cast<int>(at - cand);
          if (len >= kNiceMatch || len == most) break;
        }
      }
      const std::int64_t next = prev[static_cast<std::size_t>(cand & (kWindow - 1))];
      if (next >= cand) break;  // the slot was reused by a later position
      cand = next;
    }
    return best >= kMinMatch ? best : 0;
  }

  // Matches and literals for buf[done..end).
  void parse(std::size_t end) {
    symbols.clear();
    std::size_t i = done;
    while (i < end) {
      int len = 0, dist = 0;
      // The block's last three bytes cannot be hashed within it, so they become literals unless a
      // match covers them.
      if (end - i >= kHashBytes) {
        len = longestMatch(i, end, dist);
        // Entered only after the search, or the position would find itself at distance 0.
        insert(i);
      }
      if (len) {
        symbols.push_back({static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(dist)});
        for (std::size_t k = i + 1; k < i + static_cast<std::size_t>(len) && k + kHashBytes <= end; ++k) insert(k);
        i += static_cast<std::size_t>(len);
      } else {
        symbols.push_back({buf[i], 0});
        ++i;
      }
    }
  }

  void storedBlocks(std::size_t begin, std::size_t end, bool last) {
    // Runs once even for an empty range, which the end of the stream needs when nothing is
    // pending.
    do {
      // The length field has 16 bits, so a full block of 131072 bytes goes out as 65535, 65535 and
      // 2.
      const std::size_t n = std::min<std::size_t>(end - begin, 65535);
      const bool final = last && begin + n == end;
      bits.put(final ? 1 : 0, 3);
      // The lengths and bytes are appended to out directly, past the bit writer, so nothing may
      // still wait in it.
      bits.alignToByte();
      const char lens[4] = {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8),
                            static_cast<char>(~n & 0xFF), static_cast<char>((~n >> 8) & 0xFF)};
      out.append(lens, 4);
      out.append(reinterpret_cast<const char*>(buf.data()) + begin, n);
      begin += n;
    } while (begin < end);
  }

  // One block of buf[done..end): coded with its own Huffman codes, or
  // stored where that is smaller.
  void block(std::size_t end, bool last) {
    parse(end);
    std::uint32_t litFreq[kLitLenCodes] = {}, distFreq[kDistCodes] = {};
    for (const Symbol& s : symbols) {
      if (s.dist == 0) {
        ++litFreq[s.litOrLength];
      } else {
        ++litFreq[257 + kCodes.lengthCode[s.litOrLength]];
        ++distFreq[kCodes.distCode(s.dist)];
      }
    }
    litFreq[kEndOfBlock] = 1;
    std::uint8_t litLen[kLitLenCodes], distLen[kDistCodes];
    huffmanLengths(litFreq, kLitLenCodes, 15, litLen);
    huffmanLengths(distFreq, kDistCodes, 15, distLen);
    int nLit = kLitLenCodes, nDist = kDistCodes;
    while (nLit > 257 && litLen[nLit - 1] == 0) --nLit;
    while (nDist > 1 && distLen[nDist - 1] == 0) --nDist;

    // The two code lengths' sequence, run-length coded: 16 repeats the
    // previous length 3-6 times, 17 and 18 give 3-10 and 11-138 zeros.
    std::vector<std::uint8_t> all(litLen, litLen + nLit);
    all.insert(all.end(), distLen, distLen + nDist);
    std::vector<std::pair<int, int>> rle;  // (symbol, extra bits' value)
    std::uint32_t lenFreq[kLengthCodes] = {};
    // 150 zeros become an 18 for 138 of them and an 18 for the other 12. Seven lengths of 5 become
    // the 5 itself, then a 16 for six repeats.
    for (std::size_t k = 0; k < all.size();) {
      const int v = all[k];
      std::size_t run = 1;
      while (k + run < all.size() && all[k + run] == v) ++run;
      std::size_t left = run;
      if (v == 0) {
        while (left >= 11) {
          const std::size_t r = std::min<std::size_t>(left, 138);
          rle.push_back({18, static_cast<int>(r - 11)});
          left -= r;
        }
        if (left >= 3) {
          rle.push_back({17, static_cast<int>(left - 3)});
          left = 0;
        }
      } else {
        // Symbol 16 repeats what came before, so the value itself must go first.
        rle.push_back({v, 0});
        --left;
        while (left >= 3) {
          const std::size_t r = std::min<std::size_t>(left, 6);
          rle.push_back({16, static_cast<int>(r - 3)});
          left -= r;
        }
      }
      for (; left > 0; --left) rle.push_back({v, 0});
      k += run;
    }
    for (const auto& [s, extra] : rle) ++lenFreq[s];
    std::uint8_t lenLen[kLengthCodes];
    // These lengths are themselves sent in 3 bits, hence the limit of 7.
    huffmanLengths(lenFreq, kLengthCodes, 7, lenLen);
    int nLen = kLengthCodes;
    while (nLen > 4 && lenLen[kLengthOrder[static_cast<std::size_t>(nLen) - 1]] == 0) --nLen;

    // The size in bits of the coded block, summed before a bit of it is written: the final flag
    // and type, the three counts, then each part as it will be sent.
    std::uint64_t cost = 3 + 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(nLen);
    for (const auto& [s, extra] : rle) cost += lenLen[s] + (s == 16 ? 2 : s == 17 ? 3 : s == 18 ? 7 : 0);
    for (int s = 0; s < kLitLenCodes; ++s) {
      const int width = litLen[s] + (s > 256 ? kLengthExtra[static_cast<std::size_t>(s - 257)] : 0);
      cost += std::uint64_t{litFreq[s]} * static_cast<std::uint64_t>(width);
    }
    for (int s = 0; s < kDistCodes; ++s) {
      const int width = distLen[s] + kDistExtra[static_cast<std::size_t>(s)];
      cost += std::uint64_t{distFreq[s]} * static_cast<std::uint64_t>(width);
    }
    const std::uint64_t bytes = end - done;
    // An estimate: 32 bits of lengths plus a byte for flags and padding for each stored piece. For
    // 131072 bytes that is 3 * 40 + 1048576 = 1048696 bits.
    const std::uint64_t storedCost = (bytes / 65535 + 1) * 40 + 8 * bytes;
    // The chains that parse filled stay right either way, since later blocks may match into stored
    // bytes too.
    if (storedCost <= cost) {
      storedBlocks(done, end, last);
      return;
    }

    std::uint16_t litCode[kLitLenCodes], distCode[kDistCodes], lenCode[kLengthCodes];
    canonicalCodes(litLen, kLitLenCodes, litCode);
    canonicalCodes(distLen, kDistCodes, distCode);
    canonicalCodes(lenLen, kLengthCodes, lenCode);
    bits.put(last ? 1 : 0, 1);
    bits.put(2, 2);
    bits.put(static_cast<std::uint32_t>(nLit - 257), 5);
    bits.put(static_cast<std::uint32_t>(nDist - 1), 5);
    bits.put(static_cast<std::uint32_t>(nLen - 4), 4);
    for (int k = 0; k < nLen; ++k) bits.put(lenLen[kLengthOrder[static_cast<std::size_t>(k)]], 3);
    for (const auto& [s, extra] : rle) {
      bits.put(lenCode[s], lenLen[s]);
      if (s == 16) bits.put(static_cast<std::uint32_t>(extra), 2);
      if (s == 17) bits.put(static_cast<std::uint32_t>(extra), 3);
      if (s == 18) bits.put(static_cast<std::uint32_t>(extra), 7);
    }
    for (const Symbol& s : symbols) {
      if (s.dist == 0) {
        bits.put(litCode[s.litOrLength], litLen[s.litOrLength]);
        continue;
      }
      const int lc = kCodes.lengthCode[s.litOrLength];
      bits.put(litCode[257 + lc], litLen[257 + lc]);
      bits.put(static_cast<std::uint32_t>(s.litOrLength - kLengthBase[static_cast<std::size_t>(lc)]), kLengthExtra[static_cast<std::size_t>(lc)]);
      const int dc = kCodes.distCode(s.dist);
      bits.put(distCode[dc], distLen[dc]);
      bits.put(static_cast<std::uint32_t>(s.dist - kDistBase[static_cast<std::size_t>(dc)]), kDistExtra[static_cast<std::size_t>(dc)]);
    }
    bits.put(litCode[kEndOfBlock], litLen[kEndOfBlock]);
    // Up to 7 bits stay behind for the next block, which need not start on a byte.
    bits.drainBytes();
  }

  // Drops what lies more than a window behind the next byte to compress.
  void slide() {
    // After the first full block done is 131072: 98304 bytes go, done becomes 32768, and base
    // grows by 98304, so absolute positions keep their meaning.
    if (done <= static_cast<std::size_t>(kWindow)) return;
    const std::size_t drop = done - kWindow;
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(drop));
    base += static_cast<std::int64_t>(drop);
    done -= drop;
  }
};

GzipEncoder::GzipEncoder(Sink sink, void* context)
    : state_(std::make_unique<State>()), sink_(sink), context_(context) {}

GzipEncoder::~GzipEncoder() = default;

// The first failure is kept and ends all output: later calls do not reach the sink again.
bool GzipEncoder::emit(const std::string& bytes) {
  if (failed_) return false;
  if (!bytes.empty() && !sink_(context_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
    failed_ = true;
    error_ = errno;
  }
  return !failed_;
}

bool GzipEncoder::write(const void* data, std::size_t size) {
  if (failed_) {
    errno = error_;
    return false;
  }
  State& s = *state_;
  const auto* p = static_cast<const unsigned char*>(data);
  s.crc = crc32Update(s.crc, p, size);
  s.size += static_cast<std::uint32_t>(size);
  s.buf.insert(s.buf.end(), p, p + size);
  while (s.buf.size() - s.done >= kBlockInput) {
    if (!compressPending(false)) return false;
  }
  return true;
}

// One block of the pending input (all of it when `last`), sent on.
bool GzipEncoder::compressPending(bool last) {
  State& s = *state_;
  s.header();
  const std::size_t end = last ? s.buf.size() : s.done + kBlockInput;
  // Also reached when the input is a multiple of 131072 bytes, all compressed by write already; an
  // empty final block then closes the stream.
  if (end == s.done) {
    s.storedBlocks(end, end, last);  // the empty input's one block
  } else {
    s.block(end, last);
  }
  s.done = end;
  s.slide();
  if (last) {
    // The trailer starts on a byte and holds the checksum, then the input's size, lowest byte
    // first.
    s.bits.alignToByte();
    for (std::uint32_t v : {s.crc, s.size}) {
      const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                         static_cast<char>(v >> 24)};
      s.out.append(b, 4);
    }
  }
  const bool ok = emit(s.out);
  s.out.clear();
  if (!ok) errno = error_;
  return ok;
}

// Call once, after the last write: it sends the final block and the trailer.
bool GzipEncoder::finish() {
  if (failed_) {
    errno = error_;
    return false;
  }
  State& s = *state_;
  while (s.buf.size() - s.done > kBlockInput) {
    if (!compressPending(false)) return false;
  }
  return compressPending(true);
}

// ---- the stream ----

// The plain bytes, gathered into chunks that a thread of its own
// compresses in order; at most a few chunks wait, so the writer is held
// back where the compression is the slower.
struct GzipStream::Worker {
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  static constexpr std::size_t kWaiting = 2;

  explicit Worker(std::FILE* out) : encoder(&Worker::sinkTo, out) {
    try {
      thread = std::thread([this] { compressChunks(); });
    } catch (const std::system_error&) {
      // Compressed on the writer's thread instead.
    }
  }
  ~Worker() { stop(); }

  static bool sinkTo(void* context, const unsigned char* data, std::size_t size) {
    auto* out = static_cast<std::FILE*>(context);
    // A short write that sets no errno leaves 0, which fail turns into EIO.
    errno = 0;
    return std::fwrite(data, 1, size, out) == size;
  }

  void compressChunks() {
    std::unique_lock lock(mutex);
    for (;;) {
      ready.wait(lock, [this] { return !chunks.empty() || closing; });
      // Closing alone does not end the loop: chunks already queued are compressed first.
      if (chunks.empty()) return;
      std::string chunk = std::move(chunks.front());
      chunks.pop_front();
      room.notify_all();
      lock.unlock();
      const bool ok = encoder.write(chunk.data(), chunk.size());
      lock.lock();
      // A writer waiting for room needs no wake-up here: it waits only while chunks are queued,
      // and taking the next one notifies it.
      if (!ok) fail(encoder.error());
    }
  }

  void fail(int e) {
    int none = 0;
    error.compare_exchange_strong(none, e ? e : EIO);
  }

  // Hands the gathered bytes on; false once the compression has failed.
  bool handOver() {
    if (!thread.joinable()) {
      const bool ok = encoder.write(gathered.data(), gathered.size());
      gathered.clear();
      if (!ok) fail(encoder.error());
      return !error;
    }
    std::unique_lock lock(mutex);
    room.wait(lock, [this] { return chunks.size() < kWaiting || error; });
    if (error) return false;
    chunks.push_back(std::move(gathered));
    gathered = std::string();
    gathered.reserve(kChunk);
    ready.notify_one();
    return true;
  }

  // A failure on the thread shows up at a later write or at finish, not at the write that supplied
  // the bytes.
  bool write(const char* data, std::size_t size) {
    if (error) return false;
    gathered.append(data, size);
    return gathered.size() < kChunk || handOver();
  }

  // Waits for the thread to compress what it was handed.
  void stop() {
    if (!thread.joinable()) return;
    {
      // Set under the mutex, so that the thread cannot miss it between testing its condition and
      // going to sleep.
      std::lock_guard lock(mutex);
      closing = true;
    }
    ready.notify_one();
    thread.join();
  }

  // The order matters: the rest is handed over, the thread is joined, and only then may the
  // caller's thread use the encoder for the last block.
  bool finish() {
    if (!gathered.empty() && !handOver()) return false;
    stop();
    if (error) return false;
    if (!encoder.finish()) {
      fail(encoder.error());
      return false;
    }
    return true;
  }

  GzipEncoder encoder;
  std::string gathered;
  std::mutex mutex;
  std::condition_variable ready, room;
  std::deque<std::string> chunks;
  bool closing = false;
  std::atomic<int> error{0};  // the reason the compressed bytes could not be written
  std::thread thread;
};

namespace {

ssize_t cookieWrite(void* cookie, const char* data, std::size_t size) {
  auto* worker = static_cast<GzipStream::Worker*>(cookie);
  if (worker->write(data, size)) return static_cast<ssize_t>(size);
  errno = worker->error;
  // A write function of fopencookie reports failure by 0, not -1; stdio then marks the stream as
  // failed.
  return 0;
}

// Closing the stream neither ends the gzip data nor closes the file below: finish does the first,
// and the second is left to whoever opened the file.
int cookieClose(void*) { return 0; }

}  // namespace

GzipStream::GzipStream(std::FILE* file) {
  try {
    worker_ = std::make_unique<Worker>(file);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return;
  }
  worker_->gathered.reserve(Worker::kChunk);
  const cookie_io_functions_t io = {nullptr, cookieWrite, nullptr, cookieClose};
  stream_ = ::fopencookie(worker_.get(), "w", io);
  if (stream_) std::setvbuf(stream_, nullptr, _IOFBF, 1 << 16);
}

GzipStream::~GzipStream() {
  if (stream_) {
    // Abandoned: whatever is still buffered is dropped with the file.
    int none = 0;
    // Set before fclose, whose flush then fails at once in Worker::write. Chunks already queued
    // are still written as the worker is destroyed, so the underlying file must stay open until
    // then.
    worker_->error.compare_exchange_strong(none, ECANCELED);
    std::fclose(stream_);
  }
}

bool GzipStream::finish() {
  if (!stream_) return false;
  errno = 0;
  bool ok = !std::ferror(stream_) && std::fflush(stream_) == 0;
  int e = errno;
  // Closed before the worker finishes, as the flush above has passed on the last bytes; a cleared
  // stream_ makes a second call return false.
  std::fclose(stream_);
  stream_ = nullptr;
  if (ok && !worker_->finish()) {
    ok = false;
    e = worker_->error;
  }
  // The stream may have failed at an earlier write, leaving errno 0 here; the worker still holds
  // the reason.
  if (!ok && !e) e = worker_->error;
  errno = e;
  return ok;
}

// Case counts, and something must stand before the suffix: "a.gz" passes, ".gz" does not.
bool gzipPath(const std::string& path) {
  return path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
}

}  // namespace pedtally
