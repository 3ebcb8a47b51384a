/*
 * Turns the counts of a finished run into a one-line text for people and a JSON document for
 * programs. Both draw their class rows from one helper, which flattens the putative by inferred
 * tables and sorts them by the count the caller picks. The list of inputs and the summary's path
 * are worked out from the options alone, apart from stat calls on the files named. Nothing here
 * writes a file: the functions return strings and lists, and the JSON takes what was measured
 * elsewhere (time, memory, digest, sex check) from the RunRecord.
 */
#include "app/run_summary.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "files/gzip_stream.h"
#include "files/json_writer.h"
#include "files/result_table.h"
#include "model/relationships.h"
#include "model/scored_relationships.h"

namespace pedtally {

namespace {

// One cell of the count tables. The two ints are the cell's row and column, and double as the
// codes handed to relationshipName.
struct ClassCount {
  int putative, inferred;
  long long pairs, flagged;
};

// The classes with pairs in them, by `by` (most first), then in the
// relationship table's order.
std::vector<ClassCount> classes(const RunCounts& c, long long ClassCount::*by) {
  std::vector<ClassCount> out;
  for (std::size_t p = 0; p < RunCounts::kClasses; ++p) {
    for (std::size_t i = 0; i < RunCounts::kClasses; ++i) {
      // The test is on pairs whichever count is sorted by, so a cell with pairs but nothing
      // flagged stays in the list.
      if (c.pairs[p][i] > 0) {
        out.push_back({static_cast<int>(p), static_cast<int>(i), c.pairs[p][i], c.flagged[p][i]});
      }
    }
  }
  // Stability is what keeps ties in table order: counts 5, 9, 5 in cells (0,0), (0,1), (1,1) come
  // out as (0,1), (0,0), (1,1).
  std::stable_sort(out.begin(), out.end(),
                   [by](const ClassCount& a, const ClassCount& b) { return a.*by > b.*by; });
  return out;
}

std::string pairsOf(long long n) { return std::to_string(n) + (n == 1 ? " pair" : " pairs"); }

// The sex check of a --bfile run's conversion (docs/run-summary.md).
void writeSexCheck(JsonWriter& j, const prep::SexFindings* f) {
  j.key("sex_check");
  // The value takes one of three shapes: null without findings, a short object with a reason when
  // no check was made, and the full object otherwise.
  if (!f) {
    j.null();
    return;
  }
  j.beginObject();
  j.key("checked").boolean(f->checked);
  j.key("x_scored_as_autosome").boolean(f->xAsAutosome);
  // The object ends here for an unchecked run, so a reader has to look at "checked" before
  // expecting the keys below.
  if (!f->checked) {
    j.key("reason").string(f->notChecked);
    j.endObject();
    return;
  }
  j.key("file").string(prep::kSexCheckFileName);
  j.key("x_markers").number(static_cast<unsigned long long>(f->xMarkers));
  j.key("y_markers").number(static_cast<unsigned long long>(f->yMarkers));
  j.key("female_max_f").number(f->femaleMaxF);
  j.key("male_min_f").number(f->maleMinF);
  j.key("individuals").number(static_cast<unsigned long long>(f->people));
  j.key("ok").number(static_cast<unsigned long long>(f->ok));
  j.key("male_het_x_calls").number(static_cast<unsigned long long>(f->maleHetCalls));
  j.key("female_y_calls").number(static_cast<unsigned long long>(f->femaleYCalls));
  j.key("problems").beginArray();
  for (const prep::SexFindings::Problem& p : f->problems) {
    j.beginObject()
        .key("fid").string(p.family)
        .key("iid").string(p.id)
        .key("pedsex").number(static_cast<long long>(p.call.pedSex))
        .key("snpsex").number(static_cast<long long>(p.call.snpSex))
        .key("f");
    // JSON has no NaN, so an F that could not be computed is written as null. The key is already
    // out and needs some value.
    if (std::isnan(p.call.f)) {
      j.null();
    } else {
      j.number(p.call.f);
    }
    j.key("x_calls").number(static_cast<unsigned long long>(p.call.xCalls))
        .key("problem").string(p.kind)
        .key("parent");
    if (p.parent.empty()) {
      j.null();
    } else {
      j.string(p.parent);
    }
    j.key("role_conflict").boolean(p.roleConflict).endObject();
  }
  j.endArray();
  j.endObject();
}

const char* keptName(RowsKept keep) {
  switch (keep) {
    case RowsKept::kFlagged: return "flagged";
    case RowsKept::kRelated: return "related";
    case RowsKept::kAll: break;
  }
  // kAll leaves the switch to end here, so the function returns a name on every path.
  return "all";
}

}  // namespace

// Gives, for 10 pairs considered and compared, 4 evaluated and 3 flagged in one class: "10 pairs
// compared (4 evaluated in full, 6 cleared by the kinship screen), 3 flagged: 3 X inferred Y".
// There is no newline at the end.
std::string closingLine(const RunCounts& c) {
  std::string line = pairsOf(c.compared) + " compared";
  if (c.screen) {
    line += " (" + std::to_string(c.evaluated) + " evaluated in full, " + std::to_string(c.considered - c.evaluated) +
            " cleared by the kinship screen)";
  }
  line += ", " + std::to_string(c.flaggedTotal()) + " flagged";
  const char* separator = ": ";
  for (const ClassCount& k : classes(c, &ClassCount::flagged)) {
    // The list is sorted by flagged, most first, so the first zero means that the rest are zero
    // too.
    if (k.flagged == 0) break;
    line.append(separator)
        .append(std::to_string(k.flagged))
        .append(" ")
        .append(relationshipName(k.putative))
        .append(" inferred ")
        .append(relationshipName(k.inferred));
    separator = ", ";
  }
  return line;
}

std::vector<RunRecord::Input> summaryInputs(const RunOptions& options,
                                            const std::vector<std::string>& bfileInputs) {
  std::vector<RunRecord::Input> in;
  if (options.bfile.empty()) {
    in = {{"map", options.mapPath()}, {"genotypes", options.genPath()}};
    if (!options.clustersFile.empty()) in.push_back({"clusters", options.clustersFile});
  } else {
    const std::string roles[] = {"bed", "bim", "fam"};
    for (const std::string& role : roles) in.push_back({role, options.bfile + "." + role});
    // The conversion's other files (--within, frequencies, genetic maps),
    // as they are named where they exist.
    for (const std::string& path : bfileInputs) {
      struct stat st;
      // Paths are compared as text, which drops a repeat of the .bed, .bim or .fam listed above
      // but not the same file spelled another way.
      const bool listed = std::any_of(in.begin(), in.end(), [&](const RunRecord::Input& i) { return i.path == path; });
      if (path.empty() || listed || ::stat(path.c_str(), &st) != 0) continue;
      in.push_back({path == options.within ? "clusters" : "conversion", path});
    }
  }
  if (!options.idsFile.empty()) in.push_back({"ids", options.idsFile});
  return in;
}

// A path given in the options wins, even when the result goes to standard output. Otherwise
// "out.csv" gives "out.csv.summary.json", and an empty string means there is no summary.
std::string summaryPathOf(const RunOptions& options) {
  if (!options.summaryPath.empty()) return options.summaryPath;
  if (options.resultToStandardOutput()) return {};
  struct stat st;
  const std::string result = options.resultPath();
  // A result that does not exist yet fails the stat and still gets a summary name; only an
  // existing device, FIFO or other non-regular file goes without.
  if (::stat(result.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return {};
  return result + ".summary.json";
}

// The peak is that of the process up to this call, so it belongs after the work to be measured.
// Zero stands for a failed query.
long long peakMemoryBytes() {
  struct rusage usage = {};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<long long>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
}

// Keys appear in the order of the calls, and each begin needs its matching end before the text is
// taken.
std::string summaryJson(const RunOptions& options, const RunCounts& c, const RunRecord& record,
                        const char* version) {
  JsonWriter j;
  j.beginObject();
  j.key("program").string("pedtally");
  j.key("version").string(version);
  j.key("command_line").beginArray();
  for (const std::string& arg : options.commandLine) j.string(arg);
  j.endArray();

  j.key("inputs").beginArray();
  for (const RunRecord::Input& input : record.inputs) {
    j.beginObject().key("role").string(input.role).key("path").string(input.path).key("bytes");
    struct stat st;
    // Sizes are read when the summary is built, not when the input was loaded. A missing or
    // non-regular input gets null.
    if (::stat(input.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      j.number(static_cast<long long>(st.st_size));
    } else {
      j.null();
    }
    j.endObject();
  }
  j.endArray();

  j.key("result").beginObject();
  j.key("path").string(record.resultPath);
  j.key("format").string(formatName(options.format));
  j.key("compressed").boolean(gzipPath(record.resultPath));
  if (record.result) {
    // Sixteen hex digits and the terminating NUL. The digest is a string because many JSON readers
    // hold numbers as doubles, exact only up to 2^53; 0x1f is written as "000000000000001f".
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016" PRIx64, record.result->digest);
    j.key("bytes").number(static_cast<unsigned long long>(record.result->size));
    j.key("digest").string(digest);
  } else {
    j.key("bytes").null();
    j.key("digest").null();
  }
  j.endObject();

  // Whom the identifier columns name: the study's people (a key was
  // known) or pedtally's integers.
  j.key("identifiers").string(!options.idsFile.empty() || options.keyInMemory ? "source" : "pedtally");
  j.key("markers").number(c.markers);
  j.key("individuals").number(c.individuals);
  j.key("typed").number(c.typed);
  j.key("mode").string(options.allPairs ? "all pairs" : "within families");
  j.key("error_rate").number(options.errorRate);
  j.key("keep").string(keptName(options.keep));
  j.key("relationships").string(options.relationships == RelationshipSet::kExtended ? "extended" : "five");
  j.key("screen");
  if (c.screen) {
    j.beginObject()
        .key("kinship").number(c.screenKinship)
        .key("screened").number(c.screened)
        .key("passed").number(c.passed)
        .endObject();
  } else {
    j.null();
  }
  j.key("part").beginObject().key("index").number(static_cast<long long>(options.part.index))
      .key("count").number(static_cast<long long>(options.part.count)).endObject();
  j.key("pairs").beginObject()
      .key("considered").number(c.considered)
      .key("evaluated").number(c.evaluated)
      .key("compared").number(c.compared)
      .key("written").number(c.written)
      .key("flagged").number(c.flaggedTotal())
      .endObject();
  j.key("by_class").beginArray();
  // Ordered by pairs, unlike the closing line, and without its stop at zero: classes with nothing
  // flagged are listed too.
  for (const ClassCount& k : classes(c, &ClassCount::pairs)) {
    j.beginObject()
        .key("putative").string(relationshipName(k.putative))
        .key("inferred").string(relationshipName(k.inferred))
        .key("pairs").number(k.pairs)
        .key("flagged").number(k.flagged)
        .endObject();
  }
  j.endArray();
  writeSexCheck(j, record.sexCheck);
  j.key("seconds").number(record.seconds);
  j.key("peak_memory_bytes").number(record.peakMemoryBytes);
  j.endObject();
  return j.text();
}

}  // namespace pedtally
