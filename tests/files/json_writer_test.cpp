// The JSON writer: strings of any bytes escaped so that every text is
// valid JSON (the valid UTF-8 kept, other bytes as Python's surrogateescape
// keeps them), numbers that read back, and containers nested and empty.
#include "files/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using pedtally::JsonWriter;
using pedtally::jsonString;

TEST(JsonWriter, StringsOfAnyBytes) {
  const struct {
    std::string bytes, json;
  } cases[] = {
      {"", R"("")"},
      {"plain / text", R"("plain / text")"},
      {"\"q\" \\", R"("\"q\" \\")"},
      {"a\nb\tc\r", R"("a\nb\tc\r")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
      {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},  // 2, 3, 4 bytes
      {"\xff\xfe", R"("\udcff\udcfe")"},                      // never UTF-8
      {"\x80", R"("\udc80")"},                                // a stray continuation
      {"\xc3", R"("\udcc3")"},                                // cut at the end
      {"\xc3(", R"("\udcc3(")"},                              // cut before another
      {"\xc0\xaf", R"("\udcc0\udcaf")"},                      // overlong
      {"\xe0\x80\xaf", R"("\udce0\udc80\udcaf")"},            // overlong, three bytes
      {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},            // a surrogate's own code
      {"\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},  // beyond U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(jsonString(c.bytes), c.json) << c.json;
}

TEST(JsonWriter, ContainersAndNumbers) {
  JsonWriter j;
  j.beginObject();
  j.key("empty").beginArray().endArray();
  j.key("none").beginObject().endObject();
  j.key("list").beginArray().number(1LL).number(-2LL).beginObject().key("k").null().endObject().endArray();
  j.key("rate").number(0.01);
  j.key("small").number(1e-300);
  j.key("nan").number(std::nan(""));
  j.key("inf").number(std::numeric_limits<double>::infinity());
  j.key("big").number(18446744073709551615ULL);
  j.key("yes").boolean(true);
  j.endObject();
  EXPECT_EQ(j.text(),
            "{\n"
            "  \"empty\": [],\n"
            "  \"none\": {},\n"
            "  \"list\": [\n"
            "    1,\n"
            "    -2,\n"
            "    {\n"
            "      \"k\": null\n"
            "    }\n"
            "  ],\n"
            "  \"rate\": 0.01,\n"
            "  \"small\": 1e-300,\n"
            "  \"nan\": null,\n"
            "  \"inf\": null,\n"
            "  \"big\": 18446744073709551615,\n"
            "  \"yes\": true\n"
            "}\n");
}

}  // namespace
