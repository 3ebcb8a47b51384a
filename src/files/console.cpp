#include "files/console.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <unistd.h>

namespace pedtally {

namespace {
// say and the status line may be called from different threads.
std::mutex consoleMutex;
bool atLineStart = true;
bool failuresMirrored = false;
std::string status;          // the status line shown on standard error, if any
// Whether standard output shares the status line's terminal, known once
// one is shown (under mpirun standard error is a pipe to it).
bool sharedTerminal = false;

std::FILE* sayStream = nullptr;  // null: standard output

// Where the run's lines go.
std::FILE* runLines() { return sayStream ? sayStream : stdout; }

std::string vformat(const char* fmt, va_list ap) {
  char small[512];
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

void eraseStatus() { std::fputs("\r\033[K", stderr); }
void drawStatus() {
  std::fprintf(stderr, "\r%s\033[K", status.c_str());
  std::fflush(stderr);
}

// With the console's lock held. A status line on the terminal is erased
// first and, once the text ends its line, drawn again below it.
void emit(const std::string& text, bool failure) {
  if (text.empty()) return;
  std::FILE* const out = runLines();
  const bool overStatus = !status.empty() && (sharedTerminal || failure || out == stderr);
  if (overStatus) eraseStatus();
  std::fwrite(text.data(), 1, text.size(), out);
  atLineStart = text.back() == '\n';
  // Once where the run's lines are on standard error already.
  if (failure && failuresMirrored && out != stderr) {
    std::fflush(out);
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  // A failure ends the run: the status line is not drawn again.
  if (failure) status.clear();
  if (overStatus && atLineStart && !status.empty()) {
    std::fflush(out);
    drawStatus();
  }
}

void vsay(const char* fmt, va_list ap, bool failure) {
  const std::string text = vformat(fmt, ap);
  std::lock_guard<std::mutex> lock(consoleMutex);
  emit(text, failure);
}
}  // namespace

void mirrorFailures(bool on) { failuresMirrored = on; }

void sayOnStandardError(bool on) {
  std::lock_guard<std::mutex> lock(consoleMutex);
  std::fflush(runLines());
  sayStream = on ? stderr : nullptr;
}

void say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsay(fmt, ap, false);
  va_end(ap);
}

void sayFailure(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsay(fmt, ap, true);
  va_end(ap);
}

void fatal(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsay(fmt, ap, true);
  va_end(ap);
  std::fflush(stdout);
  throw FatalError{};
}

void endOpenLine() {
  if (!atLineStart) say("\n");
}

void fatalLine(const std::string& message) {
  endOpenLine();
  sayFailure("%s\n", message.c_str());
  std::fflush(stdout);
  throw FatalError{};
}

void showStatus(const std::string& text) {
  std::lock_guard<std::mutex> lock(consoleMutex);
  if (status.empty()) sharedTerminal = ::isatty(::fileno(runLines())) == 1 && ::isatty(STDERR_FILENO) == 1;
  status = text;
  if (!status.empty()) drawStatus();
}

void clearStatus() {
  std::lock_guard<std::mutex> lock(consoleMutex);
  if (status.empty()) return;
  eraseStatus();
  std::fflush(stderr);
  status.clear();
}

std::string printableToken(const std::string& token, std::size_t limit) {
  std::string out;
  std::size_t shown = token.size() < limit ? token.size() : limit;
  for (std::size_t k = 0; k < shown; ++k) {
    unsigned char c = static_cast<unsigned char>(token[k]);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (shown < token.size()) out += "...";
  return out;
}

std::string quotedInput(std::string_view token) {
  std::string out(1, '"');
  out.append(printableToken(std::string(token))).append(1, '"');
  return out;
}

}  // namespace pedtally
