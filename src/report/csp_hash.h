// The hash source of a Content-Security-Policy for an inline script or
// style: 'sha256-' and the base64 of the SHA-256 (FIPS 180-4) of its text,
// exactly as it stands between the tags.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pedtally::report {

std::array<std::uint8_t, 32> sha256(std::string_view text);

// "'sha256-...'", quotes included, as the policy lists it.
std::string cspHashSource(std::string_view text);

}  // namespace pedtally::report
