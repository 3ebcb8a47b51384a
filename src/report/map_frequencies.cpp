#include "report/map_frequencies.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "files/console.h"
#include "files/input_files.h"

namespace pedtally::report {

namespace {

// Standard output sent to a temporary file for the lifetime of the object;
// text() is what was written meanwhile.
// Throws MapError with the system's reason when it cannot.
class CapturedStdout {
 public:
  CapturedStdout() : file_(std::tmpfile(), &std::fclose) {
    std::fflush(stdout);
    if (file_) saved_ = ::dup(STDOUT_FILENO);
    if (saved_ < 0) {
      throw MapError(std::string("cannot set aside the reader's messages: ") + std::strerror(errno));
    }
    ::dup2(::fileno(file_.get()), STDOUT_FILENO);
  }
  ~CapturedStdout() { restore(); }
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;

  // Ends the capture: standard output is restored first, which also pushes the last buffered
  // characters into the file. The result is empty when there was no temporary file.
  std::string text() {
    restore();
    std::string out;
    if (!file_) return out;
    // The redirected descriptor shares its file position with file_, so after the writes the
    // position is at the end and reading has to start over from the beginning.
    std::rewind(file_.get());
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_.get())) > 0;) out.append(buf, n);
    return out;
  }

 private:
  void restore() {
    // Makes a second call harmless: text() and then the destructor both come here, and saved_ is
    // -1 after the first restore.
    if (saved_ < 0) return;
    // Has to come before dup2, while the descriptor still points to the temporary file. Otherwise
    // the tail of the captured text would appear on the real standard output.
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  int saved_ = -1;
};

// The last line of the reader's output: its message.
std::string lastLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // Trailing newlines and blanks are gone by now, so the newline found here is the one before the
  // last line with text: "Reading\nbad value\n" gives "bad value". A single line has no newline
  // and is returned whole.
  auto cut = text.find_last_of('\n');
  return cut == std::string::npos ? text : text.substr(cut + 1);
}

}  // namespace

std::vector<std::vector<double>> readMapFrequencies(const std::string& path) {
  MarkerMap map;
  {
    CapturedStdout quiet;
    // The reader's message for a file it cannot open gives no reason: it
    // follows the message (no such file, no access, no descriptor left).
    std::string reason;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      reason = std::strerror(errno);
    } else {
      ::close(fd);
    }
    try {
      loadParam(path.c_str(), map);
    } catch (const FatalError&) {
      throw MapError(lastLine(quiet.text()) + (reason.empty() ? "" : ": " + reason));
    }
  }
  std::vector<std::vector<double>> out;
  for (auto& chromosome : map.alleleFreq) {
    for (auto& marker : chromosome) out.push_back(std::move(marker));
  }
  return out;
}

}  // namespace pedtally::report
