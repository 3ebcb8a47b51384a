// The files a program writes together, read as one set or not at all.
//
// A program that writes several files which only make sense together (a
// run directory: map, genotypes, key and report; a --bfile run: result,
// key and report) writes beside them a set record, pedtally_set.txt, that
// names each member with its role, size and content digest
// (content_digest.h). The members are written in full under temporary
// names first; then, holding the directory's lock, the record is renamed
// into place, and after it each member. A run stopped at any point
// therefore leaves every member either the earlier one or the new one, and
// the record the earlier or the new one: whenever they are of two runs,
// some member does not match the record.
//
// A reader of a set takes the directory's lock shared (so a writer's
// renames never come between its check and its reads), and checks each
// file it reads from that directory which the record names; a mismatch is
// refused with one message. A directory without a record is read as it
// is, as before there were records. The check is by content, so a
// directory copied with cp -r or rsync still reads.
//
// The record is text, one line per member after a first line
// "pedtally file set 1":  ROLE SIZE DIGEST NAME, the digest in 16
// hexadecimal digits and NAME the rest of the line (a file of the same
// directory).
#pragma once

#include <signal.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/content_digest.h"

namespace pedtally {

inline constexpr const char* kSetRecordName = "pedtally_set.txt";

struct SetMember {
  std::string role;  // "result", "key", "report", "summary", "map", "genotypes"
  std::string name;  // the file's name in the set's directory
  FileDigest content;
};

struct SetRecord {
  std::vector<SetMember> members;
  const SetMember* named(const std::string& name) const;
  const SetMember* withRole(const std::string& role) const;
};

class SetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws SetError for a name that cannot be written on one line.
std::string formatSetRecord(const SetRecord& record);
// Throws SetError (the reason, without the file's name) when malformed.
SetRecord parseSetRecord(const std::string& text);

// The record of `dir`; nothing when there is none. Throws SetError (with
// the record's path) when it cannot be read or is malformed.
std::optional<SetRecord> readSetRecord(const std::string& dir);

// The name of `path` in `dir` when it is a file of that directory, else
// nothing.
std::optional<std::string> nameInDirectory(const std::string& dir, const std::string& path);

// Checks each of `paths` that is a file of `dir` named by `record`
// against it; throws SetError with the one message of the first that does
// not match.
void checkMembers(const std::string& dir, const SetRecord& record, const std::vector<std::string>& paths);

// An advisory lock on a directory (flock), held while the object lives:
// exclusive for a writer's renames, shared for a reader's check and reads.
// Where the directory cannot be opened or locked it does nothing: the
// record's check still refuses what it finds mixed.
class DirectoryLock {
 public:
  DirectoryLock(const std::string& dir, bool exclusive);
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();

 private:
  int fd_ = -1;
};

// SIGINT, SIGTERM and SIGHUP held back while the object lives, so that
// they cannot come between the renames of a set: they take effect once the
// last member is in place. Only SIGKILL (or a crash) can stop a run there.
class HeldSignals {
 public:
  HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals();

 private:
  sigset_t before_;
};

}  // namespace pedtally
