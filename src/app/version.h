// The program's version, as the banner and --version show it.
#pragma once

namespace pedtally {

inline constexpr char kVersion[] = "0.67";

}  // namespace pedtally
