/*
 * Builds the host and process tag for temporary file names, and deletes files whose tagged process
 * has ended. Naming and search both take the host from hostTag, so a change to its rules leaves
 * older files unmatched. The search strips a known prefix and any random suffix from a name, then
 * asks the kernel about the process id.
 */
#include "files/leftover_files.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace pedtally {

namespace {

// The host as it goes into a name: at most 32 characters, anything but
// letters, digits, '.', '_' and '-' made '_'.
std::string hostTag() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "localhost";
  std::string tag(host, std::string_view(host).substr(0, 32).size());
  for (char& c : tag) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain) c = '_';
  }
  return tag;
}

bool allDigits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == s.npos; }

// Whether `tag` ("HOST-PID") names a process of this host that is gone.
bool goneHere(std::string_view tag, const std::string& host) {
  // The split is at the last dash, since a host name may hold dashes itself.
  const std::size_t dash = tag.rfind('-');
  if (dash == tag.npos || tag.substr(0, dash) != host) return false;
  const std::string_view pid = tag.substr(dash + 1);
  if (!allDigits(pid) || pid.size() > 9) return false;
  // Signal 0 only tests for the process. EPERM means that it exists, so only ESRCH counts as gone.
  return ::kill(static_cast<pid_t>(std::stol(std::string(pid))), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string processTag() { return hostTag() + "-" + std::to_string(::getpid()); }

void removeLeftovers(const std::string& dir, const std::vector<LeftoverName>& names) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  const std::string host = hostTag();
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    for (const LeftoverName& kind : names) {
      if (name.size() <= kind.prefix.size() || name.substr(0, kind.prefix.size()) != kind.prefix) continue;
      std::string_view tag = name.substr(kind.prefix.size());
      if (kind.randomSuffix) {
        // In HOST-42-AbC123 the dash stands seventh from the end, and cutting seven characters
        // leaves HOST-42.
        if (tag.size() < 8 || tag[tag.size() - 7] != '-') continue;
        tag.remove_suffix(7);
      }
      if (goneHere(tag, host)) ::unlinkat(::dirfd(d), e->d_name, 0);
      break;
    }
  }
  ::closedir(d);
}

}  // namespace pedtally
