// The temporary files the programs keep beside an output until it is
// complete carry the name of the host and the id of the process that made
// them, so that a later run can tell which were left by a run that was
// killed (SIGKILL leaves no chance to remove them) and remove those.
//
// Only files of this host whose process no longer runs are removed: a
// directory shared over the network may hold those of a run on another
// machine, and a process id in use again keeps its file, as nothing tells
// the two apart. Files named in an earlier form, without a host, are left.
#pragma once

#include <string>
#include <vector>

namespace pedtally {

// "HOST-PID" for this process, as it goes into the names.
std::string processTag();

// A family of names: PREFIX followed by a tag, and by "-" and the six
// characters mkstemp fills in when `randomSuffix` is set.
struct LeftoverName {
  std::string prefix;
  bool randomSuffix = true;
};

// Removes the files of `dir` with one of these names whose process is
// gone. Anything that cannot be removed (a file of another user in a shared
// directory) is left.
void removeLeftovers(const std::string& dir, const std::vector<LeftoverName>& names);

}  // namespace pedtally
