// Runs the built program in a directory of its own and captures what it
// prints, for the whole-run tests.
#pragma once

#include <string>
#include <vector>

namespace pedtally_test {

struct RunResult {
  int status = -1;      // exit status, or -1 when the program did not exit normally
  int signal = 0;       // the signal that ended it, if one did
  std::string output;   // standard output
  std::string errors;   // standard error
};

// What a run may be put through besides its arguments.
struct RunConditions {
  long long fileSizeLimit = 0;      // RLIMIT_FSIZE in bytes (SIGXFSZ ignored), 0: none
  long long addressSpaceLimit = 0;  // RLIMIT_AS in bytes, 0: none
  // Sent once a file whose name begins with `signalOnFile` appears in the
  // run's directory (0: never). Standard output is not read until then, so
  // a program that prints more than a pipe holds waits at that point.
  int signal = 0;
  std::string signalOnFile;
};

// The banner every run of pedtally prints first.
inline const std::string kBanner =
    "-----------------------\n"
    "    PedTally\n"
    "    Version 0.67\n"
    "    24 August 2000\n"
    "    Morvane\n"
    "-----------------------\n";

// Runs `program` with `args` in `dir`, standard input empty.
RunResult runProgram(const std::string& program, const std::string& dir,
                     const std::vector<std::string>& args, const RunConditions& conditions = {});


// A new empty directory under the system's temporary directory.
std::string makeTempDir(const std::string& tag);
void removeTree(const std::string& dir);

void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// A scratch directory for one run, removed with everything in it at the
// end of the scope.
class Scratch {
 public:
  explicit Scratch(const std::string& tag) : dir_(makeTempDir(tag)) {}
  ~Scratch() { removeTree(dir_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// What the shell command `command` prints on standard output, into `out`;
// whether it exited 0.
bool captureCommand(const std::string& command, std::string& out);
// `word` quoted for the shell.
std::string shellWord(const std::string& word);

// A modern run's standard output without its closing line ("N pairs
// compared, K flagged..."), which the classic form does not print; the
// output as it is where its last line is not one.
std::string withoutClosingLine(const std::string& output);

// The lines of a tsv text split at its tabs.
std::vector<std::vector<std::string>> tsvRecords(const std::string& text);

// Words of a line split at white space.
std::vector<std::string> splitWords(const std::string& line);

}  // namespace pedtally_test
