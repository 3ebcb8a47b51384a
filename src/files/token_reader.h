// Reads an input file as a stream of white-space separated tokens.
//
// The file is read in large blocks and numbers are parsed in place, without a
// library call per token, so that multi-gigabyte genotype files load at the
// speed of the disk. White space is what the C library calls white space
// (space, tab, newline, carriage return, vertical tab, form feed); line ends
// and the lack of a final newline mean nothing.
//
// Every read names what it expects. When the file ends early, or the token is
// not a number of the right kind, the reader prints one message naming the
// file, the line, what was expected and what was found (escaped and cut when
// needed), and raises FatalError. A value that was not read is never
// returned.
#pragma once

#include <array>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "files/console.h"

namespace pedtally {

// White space as the C library's isspace has it in the "C" locale.
inline constexpr std::array<bool, 256> kTokenSpace = [] {
  std::array<bool, 256> t{};
  t[' '] = t['\t'] = t['\n'] = t['\r'] = t['\v'] = t['\f'] = true;
  return t;
}();
inline bool isTokenSpace(char c) { return kTokenSpace[static_cast<unsigned char>(c)]; }

// A whole decimal integer with an optional sign, within the 32-bit signed
// range. Nothing else may stand in the token.
bool parseInt(std::string_view token, int& value);

// A whole token as strtod reads it ("12", "12.5", "1.25e1", "inf"); a token
// that reads as not-a-number is refused.
bool parseReal(std::string_view token, double& value);

// Tables sized by counts that a file announces. A count may be absurd (two
// thousand million families in a file of a few bytes), so no table reserves
// more than a modest number of entries ahead: it grows as the entries are
// read, and a file that ends early ends the run before memory does.
inline std::size_t reserveAhead(int count) {
  constexpr int kMostAhead = 4096;
  return static_cast<std::size_t>(count < kMostAhead ? count : kMostAhead);
}

// Runs `grow`; when it runs out of memory or refuses an impossible size
// (bad_alloc, length_error), runs `fail`, which prints the message and ends
// the run.
template <class Grow, class Fail>
void allocateOr(Grow&& grow, Fail&& fail) {
  try {
    grow();
  } catch (const std::bad_alloc&) {
    fail();
  } catch (const std::length_error&) {
    fail();
  }
}

class TokenReader {
 public:
  TokenReader() = default;
  TokenReader(const TokenReader&) = delete;
  TokenReader& operator=(const TokenReader&) = delete;
  ~TokenReader() { close(); }

  // Opens `path` for reading. False when it cannot be opened or is a
  // directory.
  bool open(const char* path);
  void close();

  // `what` is a callable returning a std::string that describes the value
  // (for example "the number of markers of chromosome 2"); it is called only
  // to build an error message.
  template <class What>
  int readInt(What&& what) {
    int value;
    if (quickInt(value)) return value;
    if (!nextToken()) endOfFile(what());
    if (tooLong_ || !parseInt(token_, value)) badToken(what(), "an integer");
    return value;
  }

  // Ends the run with "Error in FILE, line N: PROBLEM" about the last token
  // read, on a line of its own.
  [[noreturn]] void refuse(const std::string& problem) const;

  template <class What>
  double readReal(What&& what) {
    double value;
    if (!nextToken()) endOfFile(what());
    if (tooLong_ || !parseReal(token_, value)) badToken(what(), "a number");
    return value;
  }

 private:
  // The common case in one pass: a plain decimal integer that ends inside the
  // current block. False, with nothing consumed but white space, otherwise.
  bool quickInt(int& value);
  bool nextToken();
  bool refill(std::size_t keep);
  [[noreturn]] void endOfFile(const std::string& what);
  [[noreturn]] void badToken(const std::string& what, const char* kind);

  std::FILE* file_ = nullptr;
  std::string path_;
  std::vector<char> buf_;
  std::size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
  long line_ = 1;            // line of the reading position
  long tokenLine_ = 0;       // line of the last token, 0 before the first
  bool tooLong_ = false;     // last token did not fit the buffer
  std::string longPrefix_;   // what is shown of such a token
  std::string_view token_;
};

// A plain decimal integer at p (an optional minus sign, at most ten
// digits) within the int range: the end of its digits, with `value` set, or
// nullptr. The caller checks what follows it.
inline const char* plainInt(const char* p, const char* end, int& value) {
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  const char* digits = p;
  long long acc = 0;
  while (p < end && p - digits < 10) {
    const unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (d > 9) break;
    acc = acc * 10 + d;
    ++p;
  }
  if (p == digits) return nullptr;
  if (negative) acc = -acc;
  if (acc > 2147483647LL || acc < -2147483648LL) return nullptr;
  value = static_cast<int>(acc);
  return p;
}

inline bool TokenReader::quickInt(int& value) {
  const char* b = buf_.data();
  std::size_t p = pos_;
  while (p < end_ && isTokenSpace(b[p])) {
    if (b[p] == '\n') ++line_;
    ++p;
  }
  pos_ = p;
  if (p >= end_) return false;
  // The token must end inside the block, else it may go on in the next.
  int v;
  const char* stop = plainInt(b + p, b + end_, v);
  if (!stop || stop == b + end_ || !isTokenSpace(*stop)) return false;
  value = v;
  tokenLine_ = line_;
  pos_ = static_cast<std::size_t>(stop - b);
  return true;
}


}  // namespace pedtally
