// Input text quoted in an error message.
#pragma once

#include <string>
#include <string_view>

namespace pedtally::report {

// `s` in double quotes, cut after 40 bytes ("..." then), with control
// bytes written as \xNN: a NUL would otherwise end the message where the
// C string is printed, and a line break would split it.
std::string quotedInput(std::string_view s);

}  // namespace pedtally::report
