// Errors in the input files, and a line-by-line reader of white-space
// separated text that knows where it is, so that every message can name the
// file, the line and what was expected there.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace pedtally::prep {

// A problem with what the user gave; main prints what() and exits 1.
class InputError : public std::runtime_error {
 public:
  explicit InputError(const std::string& message) : std::runtime_error(message) {}
};

// "FILE:LINE: expected WHAT, found FOUND" (line 0 leaves the line out).
[[noreturn]] void failAt(const std::string& file, long line, const std::string& expected,
                         const std::string& found);
// The same with the place already written ("FILE:LINE", "FILE: record 7").
[[noreturn]] void failAt(const std::string& place, const std::string& expected,
                         const std::string& found);

// fopen for reading; throws InputError naming the file and the reason, a
// directory among them.
std::FILE* openInput(const std::string& path);

// The longest line a reader takes, so that a file without newlines (a
// device, a binary file given by mistake) ends in a message instead of
// filling the memory. 16 MiB is far more than any line of a pedigree,
// marker, map or frequency file; a line whose length grows with a count the
// reader knows first (the genotypes of a .ped row, the samples of a VCF
// record) gets `perItem` bytes more for each of its `items`.
constexpr std::size_t kLineCap = std::size_t{16} << 20;
std::size_t lineCap(std::size_t items, std::size_t perItem);

// "FILE:LINE: expected a line of at most CAP bytes, found a longer one".
[[noreturn]] void failLineTooLong(const std::string& file, long line, std::size_t cap);

class LineReader {
 public:
  // Throws InputError when the file cannot be opened; next() throws it for
  // a line longer than `cap` bytes or than the memory available.
  explicit LineReader(const std::string& path, std::size_t cap = kLineCap);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // The next line that has a token in it, split at white space; false at the
  // end of the file. Lines whose first token starts with '#' are skipped
  // when `skipComments` is set.
  bool next(std::vector<std::string>& tokens, bool skipComments = false);

  const std::string& path() const { return path_; }
  long line() const { return line_; }

  [[noreturn]] void fail(const std::string& expected, const std::string& found) const {
    failAt(path_, line_, expected, found);
  }
  // The token at `index`, or a failure naming what it should have been.
  const std::string& field(const std::vector<std::string>& tokens, std::size_t index,
                           const std::string& what) const;
  double number(const std::vector<std::string>& tokens, std::size_t index,
                const std::string& what) const;
  long long integer(const std::vector<std::string>& tokens, std::size_t index,
                    const std::string& what) const;

 private:
  bool readLine(std::vector<std::string>& tokens, bool skipComments);

  std::FILE* file_ = nullptr;
  std::string path_;
  long line_ = 0;
  std::size_t cap_;
  std::string buffer_;
};

// A whole token as a finite number; false for anything else (NaN and the
// infinities among them).
bool parseNumber(const std::string& token, double& value);
bool parseInteger(const std::string& token, long long& value);

// Text from a file as it is printed (the report, messages): control bytes,
// terminal escapes among them, written as \xHH.
std::string escaped(const std::string& text);

// A token as it appears in a message: escaped, quoted, cut when long.
std::string shown(const std::string& token);

}  // namespace pedtally::prep
