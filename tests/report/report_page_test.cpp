/*
 * Checks the report's HTML page from the outside: small result files are written as text, read by
 * ResultReader, gathered by collect and rendered by writeHtmlReport, and the tests search the
 * resulting string. They cover the escaping of input text, the content security policy and its
 * hashes, the sampling of points, the cutting of long names and the choice of flagged rows. The
 * helper page builds the input several tests share; those that need other rows or another key
 * write their own. Expected texts are matched literally, so a change of wording or markup in the
 * page has to be made here too.
 */
#include "report/report_page.h"

#include <gtest/gtest.h>

#include <sstream>

#include "report/csp_hash.h"

namespace pedtally::report {
namespace {

TEST(Escaping, HtmlAndScriptSafeJson) {
  EXPECT_EQ(htmlEscape("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  EXPECT_EQ(jsonString("plain \xc3\xa9"), "\"plain \xc3\xa9\"");
  EXPECT_EQ(jsonString("</script>&\"\\\n\t"), "\"\\u003c/script\\u003e\\u0026\\\"\\\\\\u000a\\u0009\"");
}

// Identifiers meant to break out of the markup wherever they land.
const std::string kEvilFamily = "</script><script>alert(1)</script>";
// Begins with a quote and a bracket, which would end an attribute value and its tag if written
// raw.
const std::string kEvilIndividual = "\"><img src=x onerror=alert(2)>&amp;'";

// Renders a page from unrelatedRows + 2 pairs: one flagged, one with no typed markers, and the
// unflagged unrelated ones. The key gives individual 1 of family 1 the two names above, the inner
// quote doubled as CSV wants it. The limit caps the points drawn; the seed is 1.
std::string page(std::size_t limit, int unrelatedRows) {
  std::istringstream keyText("family,individual,source_family,source_individual\n1,1,\"" +
                             std::string("</script><script>alert(1)</script>") + "\",\"" +
                             "\"\"><img src=x onerror=alert(2)>&amp;'\"\n");
  IdKey key = IdKey::read(keyText);
  std::string file =
      ",,,,putative,inferred,,IBS,,,LOD,LOD,LOD,LOD,LOD\n"
      "fam1,ind1,fam2,ind2,relationship,relationship,0,1,2,n_typed,MZtwins,par/off,fullsibs,"
      "halfsibs,unrelated\n\n"
      "1,1,1,2,parent/offspring,unrelated,2,5,5,12,-10.11,-3.10,-0.98,-0.45,0.00,<<<<\n"
      "1,1,1,3,full sibs,half sibs,0,0,0,0,nan,nan,nan,0.00,nan,\n";
  for (int i = 0; i < unrelatedRows; ++i) {
    file += "1,1,2," + std::to_string(i) + ",unrelated,unrelated,4,6,2,12,-inf,-5.00,-2.00,-1.00,0.00,\n";
  }
  // The blank line closes the family block, without which the result counts as cut short.
  file += "\n";
  std::istringstream in(file);
  ResultReader reader(in);
  ReportData d = collect(reader, {limit, 1, 5000});
  std::ostringstream out;
  writeHtmlReport(out, d, &key, {"run <1>.csv", "ids.csv"});
  return out.str();
}

TEST(HtmlReport, InputTextNeverReachesTheMarkupRaw) {
  std::string html = page(100, 3);
  for (const std::string& evil : {kEvilFamily, kEvilIndividual, std::string("<img"),
                                  std::string("<script>alert"), std::string("run <1>")}) {
    EXPECT_EQ(html.find(evil), std::string::npos) << evil;
  }
  // The one data block and the one script, each closed once.
  auto count = [&](const std::string& s) {
    std::size_t n = 0;
    for (auto p = html.find(s); p != std::string::npos; p = html.find(s, p + 1)) ++n;
    return n;
  };
  // Without the closing bracket the search also counts a tag that has attributes. A name that came
  // through raw would raise the counts above 2.
  EXPECT_EQ(count("<script"), 2u);
  EXPECT_EQ(count("</script>"), 2u);
  // The family table writes the source family as text, the data as \u escapes.
  EXPECT_NE(html.find("<td>&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;</td>"), std::string::npos);
  EXPECT_NE(html.find("\\u003c/script\\u003e"), std::string::npos);
  // Nothing fetched: "http" only in the policy's meta tag and the SVG namespace.
  EXPECT_EQ(count("http"), count("http-equiv=") + count("http://www.w3.org/2000/svg"));
}

// The policy lets nothing load or run but the page's own style and script,
// named by the hashes of their text as it stands between the tags.
TEST(HtmlReport, PolicyAllowsOnlyThePagesOwnStyleAndScript) {
  const std::string html = page(100, 3);
  auto between = [&](const std::string& open, const std::string& close, std::size_t from) {
    const std::size_t begin = html.find(open, from) + open.size();
    return html.substr(begin, html.find(close, begin) - begin);
  };
  const std::string policy = between("<meta http-equiv=\"Content-Security-Policy\" content=\"", "\"", 0);
  const std::string style = between("<style>", "</style>", 0);
  // The first </script> ends the data block, so the search for the page's own script starts there.
  const std::string script = between("<script>", "</script>", html.find("</script>"));
  // The hashes are taken of the text cut from the finished page, so a stray newline between a tag
  // and its content counts, as it does in a browser.
  EXPECT_EQ(policy, "default-src 'none'; style-src " + cspHashSource(style) + "; script-src " +
                        cspHashSource(script) + "; base-uri 'none'; form-action 'none'");
  // Before anything it governs.
  EXPECT_LT(html.find("Content-Security-Policy"), html.find("<style>"));
}

TEST(CspHash, Sha256OfKnownTexts) {
  struct Case {
    std::string text;
    const char* hex;
  };
  // The 56 bytes need 9 more for the end marker and the length, 65 in all, and so spill into a
  // second block of 64. The million letters fill 15,625 blocks exactly, so their padding gets a
  // block of its own.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the last block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // Cut to 60 characters so that the million letters do not flood a failure message.
    SCOPED_TRACE(c.text.substr(0, 60));
    std::string hex;
    for (std::uint8_t b : sha256(c.text)) {
      // High four bits first: 0xba gives "b", then "a".
      hex += "0123456789abcdef"[b >> 4];
      hex += "0123456789abcdef"[b & 15];
    }
    EXPECT_EQ(hex, c.hex);
  }
  // The digests of the first two cases above, in base64; the single quotes belong to the policy's
  // syntax.
  EXPECT_EQ(cspHashSource(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(cspHashSource("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(HtmlReport, SaysHowManyPointsAreDrawn) {
  // The pair with no typed markers has no place in the plot.
  EXPECT_NE(page(100, 3).find("4 of 4 pairs drawn. 1 pair with no typed markers cannot be drawn."), std::string::npos);
  // 31 pairs can be drawn, in two classes: the flagged one and 30 unrelated. An equal share of 5
  // points is more than the flagged class has, so its one pair is drawn and the other 4 points go
  // to the unrelated class.
  std::string sampled = page(5, 30);
  EXPECT_NE(sampled.find("5 of 31 pairs drawn. At most 5 points are drawn: each class of putative "
                         "and inferred relationship, flagged or not, gets an equal share of them, "
                         "a class smaller than its share is drawn whole, and the rest of a class "
                         "is a random sample (seed 1)."),
            std::string::npos);
  // Per class: the flagged parent/offspring pair whole, the unrelated ones sampled.
  EXPECT_NE(sampled.find("<tr><td>parent/offspring</td><td>unrelated</td><td>yes</td><td "
                         "class=\"n\">1</td><td class=\"n\">1</td></tr>"),
            std::string::npos);
  EXPECT_NE(sampled.find("<tr><td>unrelated</td><td>unrelated</td><td>no</td><td "
                         "class=\"n\">30</td><td class=\"n\">4</td></tr>"),
            std::string::npos);
  // A limit of 0 is accepted and gives a page without points.
  EXPECT_NE(page(0, 3).find("0 of 4 pairs drawn."), std::string::npos);
}

TEST(HtmlReport, LongIdentifiersAreCutInThePage) {
  // 150 two-byte characters: cut at 200 bytes, never inside a character.
  std::string longName;
  for (int i = 0; i < 150; ++i) longName += "\xc3\xa9";
  std::istringstream keyText("family,individual,source_family,source_individual\n1,1,F," + longName +
                             "\n1,2,F,short\n");
  IdKey key = IdKey::read(keyText);
  std::istringstream in(
      ",,,,putative,inferred,,IBS,,,LOD,LOD,LOD,LOD,LOD\n"
      "fam1,ind1,fam2,ind2,relationship,relationship,0,1,2,n_typed,MZtwins,par/off,fullsibs,"
      "halfsibs,unrelated\n\n1,1,1,2,full sibs,unrelated,3,3,6,12,-9.00,-9.00,-3.00,-3.00,0.00,<<<<\n\n");
  ResultReader reader(in);
  ReportData d = collect(reader, {100, 1, 10});
  std::ostringstream out;
  writeHtmlReport(out, d, &key, {"r.csv", "k.csv"});
  const std::string html = out.str();
  // The cut applies to the joined label, so the family and the separator use up 4 of the 200 bytes
  // and leave room for 98 of the 150 characters.
  std::string cut = "\"F / ";
  for (int i = 0; i < 98; ++i) cut += "\xc3\xa9";  // 4 + 196 bytes
  // The ellipsis comes on top of the 200 bytes; the short label that follows stays whole.
  EXPECT_NE(html.find(cut + "\xE2\x80\xA6\",\"F / short\""), std::string::npos);
  EXPECT_EQ(html.find(longName), std::string::npos);
}

TEST(HtmlReport, FlaggedTableKeepsTheLargestShortfalls) {
  std::string file =
      ",,,,putative,inferred,,IBS,,,LOD,LOD,LOD,LOD,LOD\n"
      "fam1,ind1,fam2,ind2,relationship,relationship,0,1,2,n_typed,MZtwins,par/off,fullsibs,"
      "halfsibs,unrelated\n\n";
  // Shortfalls 2.5, 9, inf, 3, nan ("other"), 9 (a later line), 4.
  const char* lods[] = {"-2.50", "-9.00", "-inf", "-3.00", "-1.00", "-9.00", "-4.00"};
  // Two header lines and a blank one come first, so row i stands on line i + 4. The LOD varied is
  // that of full sibs and the best is 0.00, so -2.50 is a shortfall of 2.5; "other" has no LOD
  // column, hence nan.
  for (int i = 0; i < 7; ++i) {
    file += "1," + std::to_string(i + 1) + ",2,1," + (i == 4 ? "other" : "full sibs") +
            ",unrelated,1,1,1,3,-5.00,-5.00," + lods[i] + ",-1.00,0.00,<<<<\n";
  }
  file += "\n";
  // One limit below the 7 flagged rows and one above.
  for (std::size_t limit : {std::size_t(4), std::size_t(100)}) {
    std::istringstream in(file);
    ResultReader reader(in);
    std::vector<std::int64_t> streamed;
    // The callback is expected to get all flagged rows in file order, whatever the limit on the
    // table.
    ReportData d = collect(reader, {100, 1, limit}, [&](const PairRow& r) { streamed.push_back(r.line); });
    EXPECT_EQ(streamed, (std::vector<std::int64_t>{4, 5, 6, 7, 8, 9, 10}));
    std::vector<std::int64_t> lines;
    for (const PairRow& r : d.tableRows) lines.push_back(r.line);
    std::vector<std::int64_t> want = {6, 5, 9, 10, 7, 4, 8};
    want.resize(std::min<std::size_t>(limit, 7));
    EXPECT_EQ(lines, want);
    std::ostringstream out;
    writeHtmlReport(out, d, nullptr, {"r.csv", ""});
    EXPECT_NE(out.str().find("<h2>Flagged pairs (7)</h2>"), std::string::npos);
    // The note is expected when the limit is 4 and must be absent when it is 100, so one
    // comparison serves both passes.
    EXPECT_EQ(out.str().find("The 4 of the 7 flagged pairs whose putative relationship falls "
                             "furthest short of the best (--csv writes them all).") != std::string::npos,
              limit == 4);
  }
}

}  // namespace
}  // namespace pedtally::report
