// A small JSON reader (RFC 8259) for the run summary beside a result: the
// whole text to a tree of values. The text is bounded in size (a summary is
// a few kilobytes) and its arrays and objects in depth, so that no input
// takes more than a few megabytes or overflows the stack. Malformed input is
// a JsonError naming the byte where it fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pedtally::report {

// The most a text may hold, and how deep arrays and objects may nest.
constexpr std::size_t kMaxJsonBytes = std::size_t{1} << 16;
constexpr int kMaxJsonDepth = 32;

class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::string text;  // a string's value, or a number as written
  std::vector<JsonValue> items;   // an array's, or an object's values in order
  std::vector<std::string> names;  // an object's member names, one for each of items

  // The member named `name` of an object, or null (the first, if the name
  // comes twice).
  const JsonValue* member(std::string_view name) const;
  // A number that is a whole number from 0 to 2^63 - 1 as written, or
  // nothing.
  std::optional<std::int64_t> count() const;
};

// Throws JsonError.
JsonValue parseJson(std::string_view text);

}  // namespace pedtally::report
