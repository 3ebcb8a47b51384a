/*
 * Builds JSON text in one growing string, with the depth, the first-element flag and the
 * pending-key flag deciding the punctuation. Values, keys and opening brackets pass through
 * element(), which writes the comma and line that must come before them. Calls must therefore come
 * in document order, with each opened bracket closed in turn. Strings go through jsonString, which
 * keeps valid UTF-8 and escapes stray bytes one at a time.
 */
#include "files/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace pedtally {

namespace {

// The length of the valid UTF-8 sequence at s[at], or 0 where there is
// none (a stray continuation byte, a cut or overlong sequence, a
// surrogate, a code point beyond U+10FFFF).
std::size_t utf8Length(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(at);
  std::size_t n;
  unsigned lowest, cp;
  // C0 and C1 could only begin overlong forms, so the range starts at C2.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, lowest = 0x80, cp = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, lowest = 0x800, cp = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, lowest = 0x10000, cp = c & 0x07u;
  } else {
    return 0;
  }
  if (at + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
    // For E2 82 AC, cp goes from 2 to 0x82 to 0x20AC, which is above 0x800 and no surrogate, so
    // the length is 3.
    cp = (cp << 6) | (byte(at + k) & 0x3Fu);
  }
  if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string jsonString(std::string_view bytes) {
  std::string out = "\"";
  char escape[8];
  for (std::size_t k = 0; k < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[k]);
    if (c >= 0x80) {
      const std::size_t n = utf8Length(bytes, k);
      if (n) {
        out.append(bytes.substr(k, n));
        k += n;
      } else {
        std::snprintf(escape, sizeof escape, "\\udc%02x", c);
        out += escape;
        ++k;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++k;
  }
  out += '"';
  return out;
}

void JsonWriter::newLine() {
  text_ += '\n';
  text_.append(static_cast<std::size_t>(2 * depth_), ' ');
}

void JsonWriter::element() {
  if (keyed_) {
    // The value stays on its key's line, as key() has already written the comma.
    keyed_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (!first_) text_ += ',';
  first_ = false;
  newLine();
}

JsonWriter& JsonWriter::key(std::string_view name) {
  element();
  text_ += jsonString(name);
  text_ += ": ";
  keyed_ = true;
  return *this;
}

JsonWriter& JsonWriter::open(char bracket) {
  // This must run while depth_ and first_ still describe the enclosing container.
  element();
  text_ += bracket;
  ++depth_;
  first_ = true;
  return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
  --depth_;
  if (!first_) newLine();
  text_ += bracket;
  // The closed container is itself an element of its parent, so one flag serves all depths.
  first_ = false;
  if (depth_ == 0) text_ += '\n';
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view bytes) {
  element();
  text_ += jsonString(bytes);
  return *this;
}

JsonWriter& JsonWriter::number(long long value) {
  element();
  text_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::number(unsigned long long value) {
  element();
  text_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::number(double value) {
  // null() calls element() itself, so this test comes first; otherwise an array would get two
  // commas.
  if (!std::isfinite(value)) return null();
  element();
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text_.append(digits, end);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  element();
  text_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  element();
  text_ += "null";
  return *this;
}

}  // namespace pedtally
