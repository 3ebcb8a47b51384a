/*
 * Opens text files, splits them into tokens line by line and converts tokens to numbers, turning
 * bad input into an InputError that says where it happened. next() wraps readLine(), which fills
 * the reused buffer_ and advances line_; the field, number and integer checks then report against
 * that line. They must therefore be called before the next line is read, or the message names the
 * wrong place. The parse functions only return false, leaving the caller to choose the message.
 */
#include "prep/line_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace pedtally::prep {

void failAt(const std::string& file, long line, const std::string& expected,
            const std::string& found) {
  std::string where = file;
  if (line > 0) {
    where += ':';
    where += std::to_string(line);
  }
  failAt(where, expected, found);
}

void failAt(const std::string& place, const std::string& expected, const std::string& found) {
  throw InputError(place + ": expected " + expected + ", found " + found);
}

std::FILE* openInput(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw InputError(path + ": cannot open: " + std::strerror(errno));
  // A directory opens, and fails only at the first read.
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    // Nothing owns the stream yet, so it is closed by hand before the throw.
    std::fclose(f);
    throw InputError(path + ": cannot open: " + std::strerror(EISDIR));
  }
  return f;
}

std::size_t lineCap(std::size_t items, std::size_t perItem) {
  constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max();
  // Compares by division because the product itself could wrap round to a small cap. In the normal
  // case, 1000 items of 4 bytes give 16,777,216 + 4000 = 16,781,216.
  if (perItem && items > (kMost - kLineCap) / perItem) return kMost;
  return kLineCap + items * perItem;
}

void failLineTooLong(const std::string& file, long line, std::size_t cap) {
  failAt(file, line, "a line of at most " + std::to_string(cap) + " bytes", "a longer one");
}

LineReader::LineReader(const std::string& path, std::size_t cap)
    : file_(openInput(path)), path_(path), cap_(cap) {}

LineReader::~LineReader() {
  if (file_) std::fclose(file_);
}

bool LineReader::next(std::vector<std::string>& tokens, bool skipComments) {
  try {
    return readLine(tokens, skipComments);
  } catch (const std::bad_alloc&) {
    // The length is taken before the buffer is emptied. Swapping with empty objects gives the
    // memory back, which clear() need not do, and so leaves room to build the message.
    const std::size_t length = buffer_.size();
    std::string().swap(buffer_);
    std::vector<std::string>().swap(tokens);
    throw InputError(path_ + ":" + std::to_string(line_ + 1) +
                     ": cannot allocate memory for the line (" + std::to_string(length) +
                     " bytes read of it)");
  }
}

bool LineReader::readLine(std::vector<std::string>& tokens, bool skipComments) {
  for (;;) {
    tokens.clear();
    buffer_.clear();
    int c;
    // Tells the end of the file from a last line without a newline, which is still returned.
    bool any = false;
    while ((c = getc_unlocked(file_)) != EOF) {
      any = true;
      if (c == '\n') break;
      // Tested before the byte is added, so a line of exactly cap_ bytes passes, its newline not
      // counted. line_ does not include this line yet, hence the + 1.
      if (buffer_.size() == cap_) failLineTooLong(path_, line_ + 1, cap_);
      buffer_.push_back(static_cast<char>(c));
    }
    if (!any) {
      if (std::ferror(file_)) throw InputError(path_ + ": read error");
      return false;
    }
    // Blank and comment lines are counted too, so that the number matches the file.
    ++line_;
    // A carriage return counts as white space, so files with CR LF line ends split the same way.
    std::size_t i = 0;
    while (i < buffer_.size()) {
      while (i < buffer_.size() && std::strchr(" \t\r\v\f", buffer_[i])) ++i;
      std::size_t start = i;
      while (i < buffer_.size() && !std::strchr(" \t\r\v\f", buffer_[i])) ++i;
      if (i > start) tokens.emplace_back(buffer_, start, i - start);
    }
    if (tokens.empty()) continue;
    if (skipComments && tokens[0][0] == '#') continue;
    return true;
  }
}

const std::string& LineReader::field(const std::vector<std::string>& tokens, std::size_t index,
                                     const std::string& what) const {
  // Indices count from 0, the columns in messages from 1.
  if (index >= tokens.size()) fail(what + " in column " + std::to_string(index + 1), "the end of the line");
  return tokens[index];
}

double LineReader::number(const std::vector<std::string>& tokens, std::size_t index,
                          const std::string& what) const {
  double v;
  // field() has already thrown if the token is absent, so tokens[index] below exists.
  if (!parseNumber(field(tokens, index, what), v)) {
    fail(what + " (a finite number) in column " + std::to_string(index + 1), shown(tokens[index]));
  }
  return v;
}

long long LineReader::integer(const std::vector<std::string>& tokens, std::size_t index,
                              const std::string& what) const {
  long long v;
  if (!parseInteger(field(tokens, index, what), v)) {
    fail(what + " (a whole number) in column " + std::to_string(index + 1), shown(tokens[index]));
  }
  return v;
}

bool parseNumber(const std::string& token, double& value) {
  if (token.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old value would
  // reject a good number.
  errno = 0;
  value = std::strtod(token.c_str(), &end);
  // The whole token must be used up: "12x" stops at the x and is refused, as is 1e400 for
  // overflow.
  return end == token.c_str() + token.size() && std::isfinite(value) && errno != ERANGE;
}

bool parseInteger(const std::string& token, long long& value) {
  if (token.empty()) return false;
  char* end = nullptr;
  errno = 0;
  // Base 10 reads "010" as ten; "1e6" stops after the 1 and is refused.
  value = std::strtoll(token.c_str(), &end, 10);
  return end == token.c_str() + token.size() && errno != ERANGE;
}

std::string escaped(const std::string& text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    // Without the cast, bytes from 128 up would be negative where char is signed and get escaped;
    // this way UTF-8 text passes unchanged. An escape byte, 27, becomes \x1b.
    if (static_cast<unsigned char>(c) < 32 || c == 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
      s += hex;
    } else {
      s += c;
    }
  }
  return s;
}

std::string shown(const std::string& token) {
  std::string s = "\"";
  // Cut before escaping, so that no \xHH is split; the result can be longer than 40 characters.
  s += escaped(token.substr(0, 40));
  if (token.size() > 40) s += "...";
  s += '"';
  return s;
}

}  // namespace pedtally::prep
