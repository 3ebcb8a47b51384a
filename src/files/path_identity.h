// Whether an output would land on an input of the same run, or on another
// of its outputs: by device and inode, every link followed, so that "D/x",
// "./D/x", a link to it and a hard link all count as one file. An output
// that does not exist yet is known by its directory's device and inode and
// its name.
#pragma once

#include <string>
#include <vector>

namespace pedtally {

// The message refusing the first output that is one of `inputs` or one of
// the outputs before it, naming both; empty when every output has a file of
// its own. Inputs that do not exist are left to their readers; empty paths
// (no such file in this run) are passed over.
std::string outputClash(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

// Whether two paths name the one file an output would be written to,
// whether or not it exists yet.
bool sameOutput(const std::string& a, const std::string& b);

}  // namespace pedtally
