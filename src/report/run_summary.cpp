/*
 * Reads the JSON record beside a result file into a RunSummary. readRunSummary finds and loads the
 * file, and parseRunSummary takes the members out of the parsed document. The size, digest and
 * pair counts must be there and well formed, or a JsonError is thrown; the kept rows and the kind
 * of identifiers are optional and are left empty when the document does not give them.
 */
#include "report/run_summary.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "report/json_reader.h"

namespace pedtally::report {

namespace {

// The kind is tested first, so asking a non-object for a member fails like a missing member does.
// The reference points into `object` and must not outlive it.
const JsonValue& need(const JsonValue& object, std::string_view name, std::string_view where) {
  const JsonValue* v = object.kind == JsonValue::Kind::kObject ? object.member(name) : nullptr;
  if (!v) throw JsonError("no member " + std::string(where) + std::string(name));
  return *v;
}

std::int64_t needCount(const JsonValue& object, std::string_view name, std::string_view where) {
  const std::optional<std::int64_t> n = need(object, name, where).count();
  if (!n) throw JsonError(std::string(where) + std::string(name) + " is not a whole number of 0 or more");
  return *n;
}

// Whether the rows name people by the study's identifiers, from what the
// summary says of the run; nothing where it does not say.
std::optional<bool> sourceIdsOf(const JsonValue& doc, const JsonValue& result) {
  // Any other text in "identifiers" settles nothing and falls through to the command line below.
  if (const JsonValue* ids = doc.member("identifiers"); ids && ids->kind == JsonValue::Kind::kString) {
    if (ids->text == "source") return true;
    if (ids->text == "pedtally") return false;
  }
  const JsonValue* line = doc.member("command_line");
  const JsonValue* format = result.member("format");
  if (!line || line->kind != JsonValue::Kind::kArray || !format || format->kind != JsonValue::Kind::kString) {
    return std::nullopt;
  }
  // Matches "--ids" and "--ids=x" but not "--idsx", as the "=" must follow the name directly.
  const auto given = [&](std::string_view option) {
    for (const JsonValue& arg : line->items) {
      if (arg.text == option || arg.text.starts_with(std::string(option) + "=")) return true;
    }
    return false;
  };
  // The table formats name people wherever a key is known, and a --bfile
  // run knows its own.
  return given("--ids") || (given("--bfile") && format->text != "classic");
}

}  // namespace

RunSummary parseRunSummary(std::string_view text) {
  const JsonValue doc = parseJson(text);
  if (doc.kind != JsonValue::Kind::kObject) throw JsonError("not a JSON object");
  RunSummary s;
  const JsonValue& result = need(doc, "result", "");
  s.result.size = static_cast<std::uint64_t>(needCount(result, "bytes", "result."));
  const JsonValue& digest = need(result, "digest", "result.");
  const std::string& hex = digest.text;
  // from_chars stops at the first character that is not a hexadecimal digit, so the test below
  // also wants the end of the text reached. The length of 16 refuses a shortened digest that would
  // still parse as a number.
  auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), s.result.digest, 16);
  if (digest.kind != JsonValue::Kind::kString || hex.size() != 16 || ec != std::errc() ||
      end != hex.data() + hex.size()) {
    throw JsonError("result.digest is not 16 hexadecimal digits");
  }
  const JsonValue& pairs = need(doc, "pairs", "");
  s.compared = needCount(pairs, "compared", "pairs.");
  s.flagged = needCount(pairs, "flagged", "pairs.");
  // Flagged pairs are a part of the compared ones; equal counts pass.
  if (s.flagged > s.compared) throw JsonError("pairs.flagged is more than pairs.compared");
  if (const JsonValue* keep = doc.member("keep"); keep && keep->kind == JsonValue::Kind::kString) s.keep = keep->text;
  s.sourceIds = sourceIdsOf(doc, result);
  return s;
}

std::optional<RunSummary> readRunSummary(const std::string& result, std::string& path) {
  // Set before anything can return or throw, so the caller can name the file in every case.
  path = result + ".summary.json";
  std::error_code ec;
  // With the error_code a failed lookup does not throw: a missing path, a directory and a path
  // that cannot be examined all count as no summary.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  // Cleared because a failed open need not set errno, and an older error would then be reported as
  // the reason.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw JsonError("cannot open it" + (errno ? std::string(": ") + std::strerror(errno) : ""));
  // One byte more than a summary may hold, for the size check.
  std::string text(kMaxJsonBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets only eofbit and failbit, which is the normal case here;
  // badbit alone means that reading failed.
  if (in.bad()) throw JsonError("read error");
  text.resize(static_cast<std::size_t>(in.gcount()));
  return parseRunSummary(text);
}

}  // namespace pedtally::report
