#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace pedtally::report {

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  std::filesystem::path target(path_);
  std::string base = ".";
  base.append(target.filename().string()).append(".tmp-XXXXXX");
  std::string pattern = (target.parent_path() / base).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    throw OutputError("cannot create a file beside " + path_ + ": " + std::strerror(errno));
  }
  // mkstemp makes the file private; give it the mode any new file would get.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  temp_ = name.data();
  out_.open(temp_, std::ios::binary | std::ios::trunc);
  if (!out_) {
    std::string reason = std::strerror(errno);
    std::remove(temp_.c_str());
    throw OutputError("cannot write " + temp_ + ": " + reason);
  }
}

OutputFile::~OutputFile() {
  if (!committed_) {
    out_.close();
    std::remove(temp_.c_str());
  }
}

void OutputFile::commit() {
  // Once the stream has failed it makes no more calls, so errno still holds
  // the reason of the write that failed; writing the page makes no other
  // calls that could set it.
  if (out_) errno = 0;
  out_.flush();
  out_.close();
  if (!out_) {
    throw OutputError("writing " + path_ + " failed" +
                      (errno ? std::string(": ") + std::strerror(errno) : ""));
  }
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
    throw OutputError("cannot rename the finished file to " + path_ + ": " + std::strerror(errno));
  }
  committed_ = true;
}

}  // namespace pedtally::report
