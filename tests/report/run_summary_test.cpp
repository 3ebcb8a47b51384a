/*
 * Checks the JSON reader and the run summary built on it. Texts are parsed straight from string
 * literals, and a refusal is compared through the message of the JsonError it throws. The reader
 * is tested first, on syntax, escapes and limits. The summary tests then start from a text that
 * parses and alter one piece at a time, so a failure points at a single rule.
 */
#include "report/run_summary.h"

#include <gtest/gtest.h>

#include <string>

#include "report/json_reader.h"

namespace pedtally::report {
namespace {

// An empty result means the text was accepted. Only JsonError is caught: another exception leaves
// the helper and fails the test.
std::string errorOf(const std::string& text) {
  try {
    parseJson(text);
  } catch (const JsonError& e) {
    return e.what();
  }
  return "";
}

TEST(Json, ReadsWhatJsonWrites) {
  const JsonValue v = parseJson(
      " {\"a\": [1, -2.5e3, true, false, null, \"x\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\"],\n"
      "  \"b\": {}, \"c\": [], \"a\": 0}\r\n");
  ASSERT_EQ(v.kind, JsonValue::Kind::kObject);
  // A repeated name is neither refused nor merged; both stay, in the order of the text.
  ASSERT_EQ(v.names, (std::vector<std::string>{"a", "b", "c", "a"}));
  const JsonValue& a = *v.member("a");  // the first of two
  ASSERT_EQ(a.items.size(), 6u);
  EXPECT_EQ(a.items[0].count(), 1);
  EXPECT_EQ(a.items[1].text, "-2.5e3");
  EXPECT_FALSE(a.items[1].count());
  EXPECT_TRUE(a.items[2].boolean);
  EXPECT_EQ(a.items[4].kind, JsonValue::Kind::kNull);
  EXPECT_EQ(a.items[5].text, "x\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(v.member("b")->kind, JsonValue::Kind::kObject);
  EXPECT_EQ(v.member("missing"), nullptr);
  // The largest signed 64-bit value still fits; one more gives no count rather than a wrapped one.
  EXPECT_EQ(parseJson("9223372036854775807").count(), INT64_MAX);
  EXPECT_FALSE(parseJson("9223372036854775808").count());
  EXPECT_FALSE(parseJson("-1").count());
}

TEST(Json, MalformedInputIsRefusedWhereItFails) {
  const struct {
    std::string text;
    // A part of the message. Bytes count from 1: in {"a":1,} the closing brace is byte 8, and in
    // the three bytes of [1, the missing value is reported at byte 4, one past the end.
    const char* error;
  } cases[] = {
      {"", "byte 1: the text ends where a value should be"},
      {"{\"a\":1,}", "byte 8: expected a member's name in quotes"},
      {"{\"a\" 1}", "byte 6: expected ':' after a member's name"},
      {"[1 2]", "byte 4: expected ',' or ']'"},
      {"[1,", "byte 4: the text ends where a value should be"},
      {"\"abc", "a string is not closed before the end of the text"},
      {"\"a\nb\"", "byte 3: a control character inside a string"},
      {"\"\\x\"", "byte 2: an unknown escape in a string"},
      {"\"\\u12\"", "a \\u escape that is not four hexadecimal digits"},
      {"\"\\ud800\"", "a lone surrogate"},
      {"\"\\udc00\"", "a lone surrogate"},
      {"01", "byte 1: a number with a leading zero"},
      {"1.", "no digit after a decimal point"},
      {"1e+", "no digit in an exponent"},
      {"-", "not a JSON value"},
      {"tru", "not a JSON value"},
      {"NaN", "not a JSON value"},
      {"{} {}", "byte 4: text after the value"},
      {std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']'), "nested more than 32 deep"},
      {"[" + std::string(kMaxJsonBytes, ' ') + "]", "longer than 65536 bytes"},
  };
  for (const auto& c : cases) {
    // Cut short because the longest case is over 65536 bytes.
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_NE(errorOf(c.text).find(c.error), std::string::npos) << errorOf(c.text);
  }
  // The depth limit itself is allowed: 32 nested arrays parse, 33 do not.
  EXPECT_EQ(errorOf(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')), "");
}

// The members the report uses, as the run writes them; a summary without
// them, or with them of the wrong kind, is refused by name.
TEST(RunSummary, TakesTheCountsAndTheResultsDigest) {
  const std::string good =
      "{\"program\": \"pedtally\", \"result\": {\"path\": \"r.tsv\", \"format\": \"tsv\", \"compressed\": false,"
      " \"bytes\": 1234, \"digest\": \"00ab34ef56789CDE\"}, \"keep\": \"flagged\", \"screen\": null,"
      " \"pairs\": {\"considered\": 10, \"evaluated\": 9, \"compared\": 499500, \"written\": 7, \"flagged\": 7},"
      " \"by_class\": [{\"putative\": \"full sibs\", \"inferred\": \"half sibs\", \"pairs\": 12, \"flagged\": 2}]}";
  const RunSummary s = parseRunSummary(good);
  EXPECT_EQ(s.result.size, 1234u);
  // Digits of both cases are read, and the leading zeros count towards the sixteen.
  EXPECT_EQ(s.result.digest, 0x00ab34ef56789cdeu);
  EXPECT_EQ(s.compared, 499500);
  EXPECT_EQ(s.flagged, 7);
  EXPECT_EQ(s.keep, "flagged");
  const auto changed = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    // The text to replace must occur in good: otherwise find gives npos and replace throws
    // std::out_of_range, which the handler below does not catch.
    t.replace(t.find(from), from.size(), to);
    try {
      parseRunSummary(t);
    } catch (const JsonError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(changed("\"bytes\": 1234", "\"bytes\": -1"), "result.bytes is not a whole number of 0 or more");
  EXPECT_EQ(changed("\"bytes\": 1234", "\"size\": 1234"), "no member result.bytes");
  EXPECT_EQ(changed("\"00ab34ef56789CDE\"", "\"00ab34ef56789CD\""), "result.digest is not 16 hexadecimal digits");
  // Sixteen characters long, so the length alone cannot settle it; the + has to be noticed.
  EXPECT_EQ(changed("\"00ab34ef56789CDE\"", "\"00ab34ef5678+CDE\""), "result.digest is not 16 hexadecimal digits");
  EXPECT_EQ(changed("\"00ab34ef56789CDE\"", "1234"), "result.digest is not 16 hexadecimal digits");
  EXPECT_EQ(changed("\"compared\": 499500", "\"compared\": 4.5"), "pairs.compared is not a whole number of 0 or more");
  EXPECT_EQ(changed("\"compared\": 499500", "\"compared\": 6"), "pairs.flagged is more than pairs.compared");
  // Here pairs is present but is an array, and it is reported like a missing member, by the full
  // path.
  EXPECT_EQ(changed("\"pairs\": {", "\"pairs\": [], \"other\": {"), "no member pairs.compared");
  EXPECT_EQ(changed("{\"program\"", "[{\"program\"").substr(0, 4), "byte");
}

// Whether the rows name people by the study's identifiers: as the summary
// says, or as its command line and format imply.
TEST(RunSummary, SaysHowTheRowsNamePeople) {
  const auto naming = [](const std::string& members) {
    // The comma goes in only after given members, as a leading one would not parse.
    return parseRunSummary("{" + members + (members.empty() ? "" : ", ") +
                           "\"pairs\": {\"compared\": 1, \"flagged\": 0}, \"result\": {\"bytes\": 1, \"digest\": "
                           "\"0000000000000001\", \"format\": \"tsv\"}}")
        .sourceIds;
  };
  const struct {
    const char* members;
    // Three answers: true, false, or nothing when neither identifiers nor a command line is there
    // to tell.
    std::optional<bool> want;
  } cases[] = {
      {"", std::nullopt},
      {"\"command_line\": [\"pedtally\", \"-C\", \"run\", \"--format\", \"tsv\"]", false},
      {"\"command_line\": [\"pedtally\", \"--bfile\", \"study\", \"--format\", \"tsv\"]", true},
      {"\"command_line\": [\"pedtally\", \"--bfile=study\"]", true},
      {"\"command_line\": [\"pedtally\", \"-C\", \"run\", \"--ids=run/key.csv\"]", true},
      {"\"identifiers\": \"pedtally\", \"command_line\": [\"pedtally\", \"--bfile\", \"study\"]", false},
      {"\"identifiers\": \"source\"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    // An identifiers member outranks the command line: the sixth case says pedtally beside --bfile
    // and wants false.
    EXPECT_EQ(naming(c.members), c.want);
  }
  // A classic result of a --bfile run keeps pedtally's numbers.
  EXPECT_EQ(parseRunSummary("{\"command_line\": [\"pedtally\", \"--bfile\", \"s\"], \"pairs\": {\"compared\": 1, "
                            "\"flagged\": 0}, \"result\": {\"bytes\": 1, \"digest\": \"0000000000000001\", "
                            "\"format\": \"classic\"}}")
                .sourceIds,
            false);
}

}  // namespace
}  // namespace pedtally::report
