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

class LineReader {
 public:
  // Throws InputError when the file cannot be opened, or is a line longer
  // than the memory available.
  explicit LineReader(const std::string& path);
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
  std::string buffer_;
};

// A whole token as a finite number; false for anything else (NaN and the
// infinities among them).
bool parseNumber(const std::string& token, double& value);
bool parseInteger(const std::string& token, long long& value);

// A token as it appears in a message: quoted, cut when long.
std::string shown(const std::string& token);

}  // namespace pedtally::prep
