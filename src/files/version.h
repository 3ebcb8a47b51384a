// The version of the suite, one for every program: what --version, the
// banner and the files that record a run give. The build reads it from
// here too (the top CMakeLists.txt), so that this line is its one home.
#pragma once

#include <string>
#include <string_view>

namespace pedtally {

inline constexpr char kVersion[] = "0.67";

// "PROGRAM VERSION", the line of --version.
inline std::string versionLine(std::string_view program) {
  return std::string(program) + " " + kVersion;
}

}  // namespace pedtally
