#include "files/token_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace pedtally {

namespace {

// Large enough that reading costs little per byte; also the longest token
// the reader accepts.
constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr std::size_t kSmallBuffer = 4096;

inline bool isSpace(char c) { return isTokenSpace(c); }

}  // namespace

bool parseInt(std::string_view t, int& value) {
  std::size_t k = 0;
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    k = 1;
  }
  if (k == t.size()) return false;
  long long acc = 0;
  for (; k < t.size(); ++k) {
    unsigned d = static_cast<unsigned char>(t[k]) - static_cast<unsigned>('0');
    if (d > 9) return false;
    acc = acc * 10 + d;
    if (acc > 2147483648LL) return false;
  }
  if (!negative && acc > 2147483647LL) return false;
  value = static_cast<int>(negative ? -acc : acc);
  return true;
}

bool parseReal(std::string_view t, double& value) {
  if (t.empty()) return false;
  std::string copy(t);
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return false;
  if (std::isnan(v)) return false;
  value = v;
  return true;
}

bool TokenReader::open(const char* path) {
  close();
  path_ = path;
  file_ = std::fopen(path, "r");
  if (!file_) return false;
  struct stat st;
  if (fstat(fileno(file_), &st) != 0 || S_ISDIR(st.st_mode)) {
    close();
    return false;
  }
  // A small file gets a buffer of its own size; the buffer grows when a
  // token outgrows it, up to one block.
  std::size_t size = kBlock;
  if (S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) < kBlock) {
    size = std::max(kSmallBuffer, static_cast<std::size_t>(st.st_size) + 1);
  }
  buf_.assign(size, '\0');
  pos_ = end_ = 0;
  eof_ = false;
  line_ = 1;
  tokenLine_ = 0;
  return true;
}

void TokenReader::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

// Moves the `keep` bytes ending at end_ to the front and reads more behind
// them. False when nothing more could be read.
bool TokenReader::refill(std::size_t keep) {
  if (eof_) return false;
  if (keep) std::memmove(buf_.data(), buf_.data() + end_ - keep, keep);
  pos_ = 0;
  end_ = keep;
  std::size_t got = std::fread(buf_.data() + keep, 1, buf_.size() - keep, file_);
  if (got == 0) {
    if (std::ferror(file_)) {
      fatalLine("Error in " + path_ + ": cannot read the file (" + std::strerror(errno) + ")");
    }
    eof_ = true;
    return false;
  }
  end_ = keep + got;
  return true;
}

bool TokenReader::nextToken() {
  for (;;) {
    while (pos_ < end_ && isSpace(buf_[pos_])) {
      if (buf_[pos_] == '\n') ++line_;
      ++pos_;
    }
    if (pos_ < end_) break;
    if (!refill(0)) return false;
  }
  std::size_t start = pos_;
  tokenLine_ = line_;
  tooLong_ = false;
  for (;;) {
    while (pos_ < end_ && !isSpace(buf_[pos_])) ++pos_;
    if (pos_ < end_ || eof_) break;
    std::size_t len = pos_ - start;
    if (len >= kBlock) {
      longPrefix_.assign(buf_.data() + start, 64);
      // Refused whatever follows, so the rest of it is not read: it may be
      // gigabytes long, or never end (a link to /dev/zero).
      tooLong_ = true;
      token_ = longPrefix_;
      return true;
    }
    // The token runs to the end of the block: keep it and read on.
    if (len == buf_.size()) buf_.resize(std::min(2 * buf_.size(), kBlock));
    if (!refill(len)) {
      pos_ = end_ = len;
      start = 0;
      break;
    }
    start = 0;
    pos_ = len;
  }
  token_ = std::string_view(buf_.data() + start, pos_ - start);
  return true;
}

void TokenReader::endOfFile(const std::string& what) {
  if (tokenLine_ == 0) fatalLine("Error in " + path_ + ": the file is empty; expected " + what);
  fatalLine("Error in " + path_ + ": the file ends after line " + std::to_string(tokenLine_) +
            "; expected " + what);
}

void TokenReader::badToken(const std::string& what, const char* kind) {
  std::string shown = printableToken(std::string(token_));
  if (tooLong_ && shown.find("...") == std::string::npos) shown += "...";
  fatalLine("Error in " + path_ + ", line " + std::to_string(tokenLine_) + ": expected " + kind +
            " for " + what + ", found \"" + shown + "\"");
}

void TokenReader::refuse(const std::string& problem) const {
  fatalLine("Error in " + path_ + ", line " + std::to_string(tokenLine_) + ": " + problem);
}

}  // namespace pedtally
