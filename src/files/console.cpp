#include "files/console.h"

#include <cstdarg>
#include <cstdio>

namespace pedtally {

namespace {
std::FILE* sayStream = nullptr;  // null: standard output
bool atLineStart = true;
std::FILE* lines() { return sayStream ? sayStream : stdout; }

void vsay(const char* fmt, va_list ap) {
  char small[512];
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n <= 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    std::fwrite(small, 1, static_cast<std::size_t>(n), lines());
    atLineStart = small[n - 1] == '\n';
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  std::fwrite(big.data(), 1, static_cast<std::size_t>(n), lines());
  atLineStart = big[static_cast<std::size_t>(n) - 1] == '\n';
}
}  // namespace

void sayOnStandardError(bool on) {
  std::fflush(lines());
  sayStream = on ? stderr : nullptr;
}

void say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsay(fmt, ap);
  va_end(ap);
}

void fatal(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsay(fmt, ap);
  va_end(ap);
  std::fflush(stdout);
  throw FatalError{};
}

void endOpenLine() {
  if (!atLineStart) say("\n");
}

void fatalLine(const std::string& message) {
  endOpenLine();
  say("%s\n", message.c_str());
  std::fflush(stdout);
  throw FatalError{};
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
