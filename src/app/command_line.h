// The two command lines of pedtally.
//
// The classic one, `pedtally [err [allPairs]]`, is read as it always was:
// err as atof reads it (0 when it is no number, with a warning naming the
// argument), allPairs as atoi does (any non-zero value selects all pairs),
// further arguments ignored. Only a rate that is not a number from 0 to 1
// once read (2, -0.5, nan, inf), with which every LOD would be nan, is
// refused. Any argument that begins with "--", or is "-h", makes the whole
// line the modern one: named options with checked values (usage()), and the
// two numbers still allowed as positional arguments.
#pragma once

#include <string>

#include "run/run_options.h"

namespace pedtally {

RunOptions readClassicCommandLine(int argc, char** argv);

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kRefuse };
  Action action = Action::kRun;
  RunOptions options;
  std::string message;  // kRefuse: the one line that says why
  std::string warning;  // kRun: a line for standard error, or empty
  bool modern = false;  // the modern form, whose failures show on standard error too
};

// The classic form with its one refusal and its warning.
CommandLine readClassicForm(int argc, char** argv);

// Either form; kRefuse for a modern line that is not valid.
CommandLine readCommandLine(int argc, char** argv, bool stderrIsTerminal);

// The text of --help.
std::string usage();

// "pedtally VERSION".
std::string versionLine();

}  // namespace pedtally
