#include "files/output_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace pedtally {

namespace {

namespace fs = std::filesystem;

// The kernel gives up after 40 links in one lookup.
constexpr int kMaxLinks = 40;

bool sharedDirectory(const struct stat& dir) { return (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH); }

// Whether the caller may follow or open `entry`, found in `dir`.
bool trusted(const struct stat& entry, const struct stat& dir) {
  return !sharedDirectory(dir) || entry.st_uid == ::geteuid() || entry.st_uid == dir.st_uid;
}

std::string refusal(const fs::path& entry, const fs::path& dir, const char* what, const char* action) {
  return std::string("not ") + action + ": " + entry.string() + " is " + what + " of another user in " +
         dir.string() + ", a directory anyone may write to (write the output elsewhere)";
}

// Appends the components of `p` to `pending` so that the first is taken next.
void pushComponents(std::vector<std::string>& pending, const fs::path& p) {
  std::vector<std::string> parts;
  for (const fs::path& c : p.relative_path()) parts.push_back(c.string());
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

}  // namespace

OutputPath resolveOutputPath(const std::string& given) {
  const fs::path start(given);
  // `at` is what has been walked so far, free of links; `pending` what is
  // left, the next component last.
  fs::path at = start.is_absolute() ? fs::path("/") : fs::path();
  std::vector<std::string> pending;
  pushComponents(pending, start);
  int links = 0;
  while (!pending.empty()) {
    const std::string c = std::move(pending.back());
    pending.pop_back();
    if (c.empty() || c == ".") continue;
    const fs::path next = at / c;
    const fs::path dir = at.empty() ? fs::path(".") : at;
    struct stat entry, holder;
    if (::lstat(next.c_str(), &entry) != 0) {
      at = next;
      continue;
    }
    const bool link = S_ISLNK(entry.st_mode);
    const bool fifo = S_ISFIFO(entry.st_mode) && pending.empty();
    if ((link || fifo) && ::stat(dir.c_str(), &holder) == 0 && !trusted(entry, holder)) {
      return {given, link ? refusal(next, dir, "a symbolic link", "followed") : refusal(next, dir, "a FIFO", "opened")};
    }
    std::error_code ec;
    const fs::path target = link && ++links <= kMaxLinks ? fs::read_symlink(next, ec) : fs::path();
    if (!link || target.empty() || ec) {
      // Too many links, or one that cannot be read: the open reports it.
      at = next;
      continue;
    }
    if (target.is_absolute()) at = "/";
    pushComponents(pending, target);
  }
  return {at.empty() ? given : at.string(), ""};
}

}  // namespace pedtally
