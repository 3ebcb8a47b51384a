// Runs the built program in a directory of its own and captures what it
// prints, for the whole-run tests.
#pragma once

#include <string>
#include <vector>

namespace pedtally_test {

struct RunResult {
  int status = -1;      // exit status, or -1 when the program did not exit normally
  std::string output;   // standard output
  std::string errors;   // standard error
};

// Runs `program` with `args` in `dir`, standard input empty.
RunResult runProgram(const std::string& program, const std::string& dir,
                     const std::vector<std::string>& args);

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

// Words of a line split at white space.
std::vector<std::string> splitWords(const std::string& line);

}  // namespace pedtally_test
