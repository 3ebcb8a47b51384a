// Where an output named on the command line may be written, under the rules
// the kernel has for shared directories (fs.protected_symlinks and
// fs.protected_fifos), applied here whatever the machine's setting, because
// the programs follow the final link themselves and rename over its target,
// which the kernel's own check never sees.
//
// A shared directory is one that is sticky and writable by all, as /tmp is:
// anyone may add a name to it. There a symbolic link is followed, and a FIFO
// opened, only when it belongs to the caller or to the directory's owner;
// anything else may have been planted by another user to aim the output at
// one of the caller's files, or to make the run wait for ever. Everywhere
// else links are followed as they are (a link the user made has its target
// replaced and stays a link).
#pragma once

#include <string>

namespace pedtally {

struct OutputPath {
  // The path with every symbolic link of every component followed; when a
  // component is missing, the rest as it was given.
  std::string path;
  // Why the output may not be written there, naming the link or the FIFO
  // ("not followed: L is a symbolic link of another user in D, ..."), or
  // empty.
  std::string refusal;
};

OutputPath resolveOutputPath(const std::string& given);

}  // namespace pedtally
