/*
 * Parses by recursive descent: value() looks at one character, picks the kind and calls itself for
 * the contents of arrays and objects. The methods share one cursor, at_, which each leaves just
 * past what it has read. A failure throws from wherever the cursor stands, so some places move it
 * back first to name the right byte. Numbers stay as text until count() converts them.
 */
#include "report/json_reader.h"

#include <charconv>
#include <cstdio>

namespace pedtally::report {

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  JsonValue document() {
    // Checked before any parsing, so an overlong text costs no tree.
    if (s_.size() > kMaxJsonBytes) {
      throw JsonError("longer than " + std::to_string(kMaxJsonBytes) + " bytes, the most a summary may hold");
    }
    JsonValue v = value(0);
    blanks();
    // Only blanks may follow the value: "1 2" fails at byte 3.
    if (at_ != s_.size()) fail("text after the value");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw JsonError("byte " + std::to_string(at_ + 1) + ": " + what);
  }

  void blanks() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
  }

  void literal(std::string_view word) {
    // substr() stops at the end of the text, so a cut-off "tru" compares unequal instead of
    // reading past it.
    if (s_.substr(at_, word.size()) != word) fail("not a JSON value");
    at_ += word.size();
  }

  JsonValue value(int depth) {
    blanks();
    if (at_ >= s_.size()) fail("the text ends where a value should be");
    JsonValue v;
    const char c = s_[at_];
    if (c == '{' || c == '[') {
      // The outermost value has depth 0, so 32 nested arrays or objects pass and the 33rd fails
      // before recursing further.
      if (depth >= kMaxJsonDepth) fail("nested more than " + std::to_string(kMaxJsonDepth) + " deep");
      ++at_;
      v.kind = c == '{' ? JsonValue::Kind::kObject : JsonValue::Kind::kArray;
      const char close = c == '{' ? '}' : ']';
      blanks();
      // An empty container is accepted only here, right after the opening bracket. In "[1,]" the
      // comma leads back to value(), which finds no value at the ']' and fails.
      if (at_ < s_.size() && s_[at_] == close) {
        ++at_;
        return v;
      }
      for (;;) {
        if (v.kind == JsonValue::Kind::kObject) {
          blanks();
          if (at_ >= s_.size() || s_[at_] != '"') fail("expected a member's name in quotes");
          std::string name = string();
          blanks();
          if (at_ >= s_.size() || s_[at_] != ':') fail("expected ':' after a member's name");
          ++at_;
          // Names and items grow together, one of each per member, since member() finds a value by
          // the index of its name. Repeated names are all kept.
          v.names.push_back(std::move(name));
          v.items.push_back(value(depth + 1));
        } else {
          v.items.push_back(value(depth + 1));
        }
        blanks();
        if (at_ < s_.size() && s_[at_] == ',') {
          ++at_;
        } else if (at_ < s_.size() && s_[at_] == close) {
          ++at_;
          return v;
        } else {
          fail(std::string("expected ',' or '") + close + "'");
        }
      }
    }
    if (c == '"') {
      v.kind = JsonValue::Kind::kString;
      v.text = string();
    } else if (c == 't' || c == 'f') {
      v.kind = JsonValue::Kind::kBool;
      v.boolean = c == 't';
      literal(c == 't' ? "true" : "false");
    } else if (c == 'n') {
      literal("null");
    } else {
      // Any other character comes here too; number() refuses it when it finds no digit.
      v.kind = JsonValue::Kind::kNumber;
      v.text = number();
    }
    return v;
  }

  std::string number() {
    const std::size_t begin = at_;
    const auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
      return at_ - from;
    };
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    const std::size_t intStart = at_;
    const std::size_t n = digits();
    if (n == 0) fail("not a JSON value");
    // A single 0 is valid, as in "0.5". For "-012" the cursor goes back to the 0, so the error
    // names byte 2 and not the end of the digits.
    if (n > 1 && s_[intStart] == '0') {
      at_ = intStart;
      fail("a number with a leading zero");
    }
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      if (digits() == 0) fail("no digit after a decimal point");
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (digits() == 0) fail("no digit in an exponent");
    }
    // Kept as written, so that a large number loses no precision in a floating-point type.
    return std::string(s_.substr(begin, at_ - begin));
  }

  // Reads exactly four digits, each shifting the earlier ones up by four bits, and leaves the
  // cursor after them: "00e9" gives 0xE9.
  unsigned hex4() {
    unsigned v = 0;
    for (int k = 0; k < 4; ++k, ++at_) {
      if (at_ >= s_.size()) fail("the text ends inside a \\u escape");
      const char h = s_[at_];
      v <<= 4;
      if (h >= '0' && h <= '9') v |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f') v |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') v |= static_cast<unsigned>(h - 'A' + 10);
      else fail("a \\u escape that is not four hexadecimal digits");
    }
    return v;
  }

  // Needs a code point that is no surrogate, which string() has ruled out. The size picks one to
  // four bytes: 0xE9 is below 0x800 and becomes C3 A9.
  static void utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // At the opening quote.
  std::string string() {
    std::string out;
    ++at_;
    for (;;) {
      if (at_ >= s_.size()) fail("a string is not closed before the end of the text");
      const char c = s_[at_];
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
      // text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) fail("a control character inside a string");
      ++at_;
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= s_.size()) fail("the text ends inside an escape");
      const char e = s_[at_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = hex4();
          if (cp >= 0xD800 && cp < 0xDC00) {
            // A high surrogate means nothing alone: the low half must follow at once as a second
            // escape.
            if (s_.substr(at_, 2) != "\\u") fail("a lone surrogate in a \\u escape");
            at_ += 2;
            const unsigned low = hex4();
            if (low < 0xDC00 || low >= 0xE000) fail("a lone surrogate in a \\u escape");
            // Each half carries ten bits above 0x10000: D83D and DE00 give 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            fail("a lone surrogate in a \\u escape");
          }
          utf8(out, cp);
          break;
        }
        // Steps back over the letter and the backslash, so the error names the byte where the
        // escape starts.
        default: at_ -= 2; fail("an unknown escape in a string");
      }
    }
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

}  // namespace

// A value that is not an object has no names and gives null. The pointer leads into items, so it
// lasts only while this value is neither changed nor destroyed.
const JsonValue* JsonValue::member(std::string_view name) const {
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k] == name) return &items[k];
  }
  return nullptr;
}

std::optional<std::int64_t> JsonValue::count() const {
  if (kind != Kind::kNumber) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be consumed, so "12.0" and "1e3" give nothing although their values are
  // whole. A number too large for 64 bits sets ec.
  if (ec != std::errc() || end != text.data() + text.size() || v < 0) return std::nullopt;
  return v;
}

// The tree owns copies of its strings, so `text` need not outlive the call.
JsonValue parseJson(std::string_view text) { return Parser(text).document(); }

}  // namespace pedtally::report
