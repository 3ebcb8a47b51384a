#include "run_directory_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "input_error.h"

namespace prep {

namespace fs = std::filesystem;

namespace {

// Writes `content` to a new file beside `target`; returns its name.
std::string writeTemporary(const fs::path& target, const std::string& content) {
  std::string name = target.string() + ".tmp-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) throw InputError(target.string() + ": cannot create: " + std::strerror(errno));
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = errno;
      ::close(fd);
      ::unlink(name.c_str());
      throw InputError(target.string() + ": cannot write: " + std::strerror(e));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0 || ::close(fd) != 0) {
    const int e = errno;
    ::unlink(name.c_str());
    throw InputError(target.string() + ": cannot write: " + std::strerror(e));
  }
  return name;
}

}  // namespace

void writeRunDirectory(const std::string& dir, const RunFiles& files, bool force) {
  const fs::path root(dir);
  std::error_code ec;
  bool created = false;
  if (fs::exists(fs::symlink_status(root, ec))) {
    if (!fs::is_directory(root, ec)) throw InputError(dir + ": exists and is not a directory");
    for (const auto& entry : files) {
      if (!force && fs::exists(fs::symlink_status(root / entry.first, ec))) {
        throw InputError((root / entry.first).string() +
                         ": already exists (use --force to replace the files of the run directory)");
      }
    }
  } else {
    created = fs::create_directories(root, ec);
    if (ec) throw InputError(dir + ": cannot create the directory: " + ec.message());
  }

  std::vector<std::pair<std::string, fs::path>> written;  // temporary, final
  try {
    for (const auto& [name, content] : files) {
      written.emplace_back(writeTemporary(root / name, content), root / name);
    }
    for (const auto& [temporary, final] : written) {
      if (std::rename(temporary.c_str(), final.c_str()) != 0) {
        throw InputError(final.string() + ": cannot rename into place: " + std::strerror(errno));
      }
    }
  } catch (...) {
    for (const auto& entry : written) ::unlink(entry.first.c_str());
    if (created) fs::remove(root, ec);
    throw;
  }
}

std::string csvField(const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace prep
