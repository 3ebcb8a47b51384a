// The command line: `pedtally [err [allPairs]]`.
#pragma once

#include "run_options.h"

namespace pedtally {

// err is read as atof reads it (0 when it is no number) and allPairs as atoi
// does, any non-zero value, however large, selecting all pairs; further
// arguments are ignored.
RunOptions readClassicCommandLine(int argc, char** argv);

}  // namespace pedtally
