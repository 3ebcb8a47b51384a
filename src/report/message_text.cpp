/*
 * Builds the quoted text byte by byte from at most the first 40 bytes of the input, replacing
 * control bytes by visible escapes and marking a cut with dots.
 */
#include "message_text.h"

#include <cstdio>

namespace pedtally::report {

std::string quotedInput(std::string_view s) {
  constexpr std::size_t kShown = 40;
  std::string out = "\"";
  // The limit counts input bytes, not output characters: 40 line breaks become 160 characters.
  // substr() accepts a shorter input, including an empty one, which gives just the two quotes.
  for (char c : s.substr(0, kShown)) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
    // bytes. As unsigned they are copied unchanged, which keeps UTF-8 text readable.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      char buf[8];
      // A line break (10) becomes \x0a. Two digits are enough for any byte, so four characters and
      // the terminator fit in buf.
      std::snprintf(buf, sizeof buf, "\\x%02x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  if (s.size() > kShown) out += "...";
  return out + "\"";
}

}  // namespace pedtally::report
