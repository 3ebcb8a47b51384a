// A JSON text (RFC 8259) built member by member, for the files a run
// writes for other programs to read.
//
// Strings are bytes, as paths and identifiers are: a valid UTF-8 sequence
// is written as it is, quotes, backslashes and control characters are
// escaped, and any other byte B (0x80-0xFF outside a valid sequence) is
// written \udcBB, the lone surrogate by which Python's "surrogateescape"
// keeps such bytes (os.fsencode gives them back). The text is therefore
// valid JSON for any bytes, and a reader that knows the convention gets
// the bytes themselves.
#pragma once

#include <string>
#include <string_view>

namespace pedtally {

// `bytes` as a JSON string, with its quotes.
std::string jsonString(std::string_view bytes);

class JsonWriter {
 public:
  // Containers, each element on a line of its own, indented by depth; an
  // element of an object begins with key().
  JsonWriter& beginObject() { return open('{'); }
  JsonWriter& endObject() { return close('}'); }
  JsonWriter& beginArray() { return open('['); }
  JsonWriter& endArray() { return close(']'); }
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view bytes);
  JsonWriter& number(long long value);
  JsonWriter& number(unsigned long long value);
  // The shortest text that reads back as `value`; null where it is not
  // finite, as JSON has no such numbers.
  JsonWriter& number(double value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();

  // The text so far; complete, with a final newline, once every container
  // is closed.
  const std::string& text() const { return text_; }

 private:
  JsonWriter& open(char bracket);
  JsonWriter& close(char bracket);
  // Before a value: the comma and line of an array's element (an object's
  // were written by key()).
  void element();
  void newLine();

  std::string text_;
  int depth_ = 0;
  bool first_ = true;    // no element yet in the open container
  bool keyed_ = false;   // a key was written and waits for its value
};

}  // namespace pedtally
