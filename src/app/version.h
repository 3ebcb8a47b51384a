// The program's version, as the banner and --version show it: the suite's
// (files/version.h), which the companions print as well.
#pragma once

#include "files/version.h"
