// A file that appears under its name only once it is complete.
//
// The text goes to a temporary file beside the target; commit() renames it
// into place. A file never committed is removed, so a failed run leaves
// neither a half-written file nor a stray temporary one.
#pragma once

#include <fstream>
#include <stdexcept>
#include <string>

namespace pedtally::report {

class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& stream() { return out_; }
  // Flushes, closes and renames. Throws OutputError.
  void commit();

 private:
  std::string path_;
  std::string temp_;
  std::ofstream out_;
  bool committed_ = false;
};

}  // namespace pedtally::report
