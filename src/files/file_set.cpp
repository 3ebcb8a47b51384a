/*
 * Writes and parses the text record of a file set, checks files against it by size and digest, and
 * supplies the directory lock and signal hold for replacing a set. readSetRecord finds and parses
 * a directory's record, and checkMembers then digests those of the given files that it names. A
 * malformed record, an unreadable member or a mismatch throws SetError; a missing record does not.
 * These functions do not take the lock themselves: the caller must hold a DirectoryLock around its
 * check and its reads.
 */
#include "files/file_set.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pedtally {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFirstLine = "pedtally file set 1";

std::string hex(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, v);
  return text;
}

// The digit check keeps out signs, blanks and capitals that strtoull would accept. Twenty decimal
// digits can still exceed 64 bits, which strtoull reports through errno.
bool readNumber(const std::string& text, int base, std::uint64_t& out) {
  if (text.empty() || text.size() > (base == 16 ? 16u : 20u)) return false;
  const char* digits = base == 16 ? "0123456789abcdef" : "0123456789";
  if (text.find_first_not_of(digits) != std::string::npos) return false;
  errno = 0;
  out = std::strtoull(text.c_str(), nullptr, base);
  return errno == 0;
}

std::string inDir(const std::string& dir, const std::string& name) {
  return dir.empty() || dir == "." ? name : (fs::path(dir) / name).string();
}

}  // namespace

const SetMember* SetRecord::named(const std::string& name) const {
  for (const SetMember& m : members) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

const SetMember* SetRecord::withRole(const std::string& role) const {
  for (const SetMember& m : members) {
    if (m.role == role) return &m;
  }
  return nullptr;
}

std::string formatSetRecord(const SetRecord& record) {
  std::string text = std::string(kFirstLine) + "\n";
  for (const SetMember& m : record.members) {
    // A slash would name a file elsewhere, and a line break would split the entry in two.
    if (m.name.empty() || m.name.find_first_of("\n\r/") != std::string::npos) {
      throw SetError("the file name \"" + m.name + "\" cannot be named in " + kSetRecordName);
    }
    text += m.role + " " + std::to_string(m.content.size) + " " + hex(m.content.digest) + " " + m.name + "\n";
  }
  return text;
}

SetRecord parseSetRecord(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kFirstLine) {
    throw SetError("line 1: expected \"" + std::string(kFirstLine) + "\"");
  }
  SetRecord record;
  for (int number = 2; std::getline(in, line); ++number) {
    const std::size_t a = line.find(' '), b = line.find(' ', a + 1), c = line.find(' ', b + 1);
    SetMember m;
    bool ok = c != std::string::npos && c + 1 < line.size();
    if (ok) {
      m.role = line.substr(0, a);
      // The name comes last so that it may hold spaces: "my map.txt" reads back whole.
      m.name = line.substr(c + 1);
      ok = !m.role.empty() && readNumber(line.substr(a + 1, b - a - 1), 10, m.content.size) &&
           readNumber(line.substr(b + 1, c - b - 1), 16, m.content.digest) && !record.named(m.name);
    }
    if (!ok) throw SetError("line " + std::to_string(number) + ": expected ROLE SIZE DIGEST NAME, once per name");
    record.members.push_back(std::move(m));
  }
  if (!in.eof()) throw SetError("cannot be read");
  return record;
}

std::optional<SetRecord> readSetRecord(const std::string& dir) {
  const std::string path = inDir(dir, kSetRecordName);
  std::error_code ec;
  // symlink_status does not follow a link, so a dangling one counts as a record that cannot be
  // read, not as a missing one.
  if (!fs::exists(fs::symlink_status(path, ec))) return std::nullopt;
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // An empty file sets failbit on text, not on in, so it reaches the parser, which refuses it for
  // want of a first line.
  if (in) text << in.rdbuf();
  if (!in || in.bad()) {
    throw SetError("cannot read " + path + (errno ? std::string(": ") + std::strerror(errno) : ""));
  }
  try {
    return parseSetRecord(text.str());
  } catch (const SetError& e) {
    throw SetError(path + ": " + e.what());
  }
}

std::optional<std::string> nameInDirectory(const std::string& dir, const std::string& path) {
  const fs::path p(path);
  if (!p.has_filename()) return std::nullopt;
  fs::path parent = p.parent_path();
  if (parent.empty()) parent = ".";
  std::error_code ec;
  // Compares the directories themselves, not their spelling: "run/../run/a.map" is a.map in "run".
  // A parent that does not exist gives nothing.
  if (!fs::equivalent(parent, dir.empty() ? fs::path(".") : fs::path(dir), ec) || ec) return std::nullopt;
  return p.filename().string();
}

void checkMembers(const std::string& dir, const SetRecord& record, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    const std::optional<std::string> name = nameInDirectory(dir, path);
    const SetMember* m = name ? record.named(*name) : nullptr;
    // Files outside the directory, or not named in the record, are passed over unchecked.
    if (!m) continue;
    FileDigest found;
    if (!digestOf(path, found)) {
      throw SetError("cannot read " + path + " to check it against " + inDir(dir, kSetRecordName) + ": " +
                     std::strerror(errno));
    }
    if (found != m->content) {
      throw SetError(path + " is not the file that " + inDir(dir, kSetRecordName) +
                     " names: the files there are of different runs (one was stopped while writing"
                     " them, or a file was replaced since); write them again, or remove " +
                     kSetRecordName + " to read them as they are");
    }
  }
}

DirectoryLock::DirectoryLock(const std::string& dir, bool exclusive) {
  fd_ = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  // flock waits until the lock is free; a signal may interrupt the wait, which then starts again.
  while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
}

// Closing the descriptor also releases the flock lock.
DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

HeldSignals::HeldSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, sig);
  // The mask belongs to the calling thread, so the object must be destroyed on the thread that
  // made it; threads started meanwhile inherit it.
  pthread_sigmask(SIG_BLOCK, &held, &before_);
}

HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace pedtally
