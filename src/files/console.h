// Standard output of a run, and how a fatal problem ends it.
//
// Everything the program reports goes to standard output in the order it
// happens. A fatal problem prints its one message and raises FatalError,
// which the run driver turns into exit status 1; nothing else is printed or
// written after it.
#pragma once

#include <string>
#include <string_view>

namespace pedtally {

// Thrown after a fatal message has been printed.
struct FatalError {
  int status = 1;
};

// Where say() writes the run's lines: standard output, or standard error
// when standard output carries the result (-o -).
void sayOnStandardError(bool on);

// printf to standard output (or standard error, above), remembering
// whether the output now stands at the start of a line.
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Ends an open progress line, if any, so that what follows starts a line.
void endOpenLine();

// Prints a message given verbatim and raises FatalError.
[[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// For messages of our own: ends an open progress line first, so that the
// message stands on a line of its own, then prints it with a newline and
// raises FatalError.
[[noreturn]] void fatalLine(const std::string& message);

// A token from an input file as it may be shown in a message: bytes outside
// printable ASCII (and quotes and backslashes) escaped as \xNN, cut after
// `limit` bytes with "..." appended.
std::string printableToken(const std::string& token, std::size_t limit = 40);

// The same in double quotes, as messages quote what they found.
std::string quotedInput(std::string_view token);

}  // namespace pedtally
