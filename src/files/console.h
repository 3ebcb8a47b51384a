// Standard output of a run, and how a fatal problem ends it.
//
// Everything the program reports goes to standard output in the order it
// happens. A fatal problem prints its one message and raises FatalError,
// which the run driver turns into exit status 1; nothing else is printed or
// written after it.
//
// The modern programs also show every failure message on standard error
// (mirrorFailures), so that a run whose standard output goes to a file
// still says why it stopped where its user looks.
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

// Whether failure messages also go to standard error (off: the classic
// form, whose messages are on standard output only).
void mirrorFailures(bool on);

// printf of a failure message: to standard output as say prints, and the
// same text to standard error where failures are mirrored.
void sayFailure(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A status line kept on standard error and redrawn in place (the progress
// bar, on a terminal): `text` without a line end, shown at once, erased by
// clearStatus. Whatever the console prints to the terminal meanwhile
// erases it first and draws it again after its own line; a failure message
// erases it for good.
void showStatus(const std::string& text);
void clearStatus();

// Prints a failure message given verbatim (sayFailure) and raises
// FatalError.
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
