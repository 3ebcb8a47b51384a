/*
 * Loads cM positions from map files and works out the cM of a base-pair position from them. The
 * constructor reads the sources one after another; each read gathers a whole file by chromosome,
 * sorts and checks its points, and then stores them in points_. The lookup relies on what those
 * checks leave behind: no stored list is empty, base pairs rise strictly and cM never falls. After
 * construction points_ is only read.
 */
#include "prep/genetic_map.h"

#include <algorithm>

#include "prep/line_reader.h"
#include "prep/run_report.h"

namespace pedtally::prep {

namespace {

struct Point {
  long long bp;
  double cm;
  // Kept because sorting loses the order of the file, and a message must still name the line.
  long line;
};

}  // namespace

GeneticMap::GeneticMap(const std::vector<std::string>& sources, double cmPerMb) : cmPerMb_(cmPerMb) {
  for (const std::string& source : sources) read(source);
}

void GeneticMap::read(const std::string& source) {
  // "7=chr7.map": the chromosome of a three-column file. A path with '=' in
  // it is taken as a path when nothing before the '=' could name one.
  std::string path = source, given;
  const std::size_t eq = source.find('=');
  // With no '/' at all, find gives npos, which is above any position, so "7=chr7.map" is split;
  // "maps/a=b.map" stays whole.
  if (eq != std::string::npos && eq > 0 && source.find('/') > eq) {
    given = source.substr(0, eq);
    path = source.substr(eq + 1);
  }
  LineReader in(path);
  std::map<Chromosome, std::vector<Point>> read;
  std::vector<std::string> tokens;
  std::size_t columns = 0;
  while (in.next(tokens, true)) {
    if (columns == 0) {
      columns = tokens.size();
      if (columns != 3 && columns != 4) {
        in.fail("4 columns (chromosome, name, cM, base pair), or CHR=FILE for 3 (base pair, rate, cM)",
                std::to_string(columns) + " columns");
      }
      if (columns == 3 && given.empty()) {
        in.fail("4 columns (chromosome, name, cM, base pair); a file of 3 (base pair, rate, cM) is"
                " given as --genetic-map CHR=FILE",
                "3 columns");
      }
      double v;
      long long b;
      const std::size_t bpColumn = columns == 4 ? 3 : 0, cmColumn = 2;
      if (in.line() == 1 && (!parseInteger(tokens[bpColumn], b) || !parseNumber(tokens[cmColumn], v))) {
        continue;  // a header
      }
    }
    if (tokens.size() != columns) {
      in.fail(std::to_string(columns) + " columns, as on the first line", std::to_string(tokens.size()));
    }
    const bool plink = columns == 4;
    const Chromosome chrom = classifyChromosome(plink ? tokens[0] : given);
    const double cm = in.number(tokens, 2, "a position in cM");
    const long long bp = in.integer(tokens, plink ? 3 : 0, "a position in base pairs");
    if (bp < 0) in.fail("a base-pair position of at least 0", std::to_string(bp));
    read[chrom].push_back({bp, cm, in.line()});
  }
  for (auto& [chrom, list] : read) {
    // Stable, so that of two points at one position the later line is the one reported.
    std::stable_sort(list.begin(), list.end(), [](const Point& a, const Point& b) { return a.bp < b.bp; });
    auto& to = points_[chrom];
    if (!to.empty()) {
      failAt(path, list.front().line, "each chromosome in one --genetic-map only",
             "chromosome " + chrom.name + " again");
    }
    for (const Point& p : list) {
      if (!to.empty() && (p.cm < to.back().second || (p.bp == to.back().first && p.cm != to.back().second))) {
        failAt(path, p.line, "cM positions that do not fall as the base pairs rise (chromosome " +
                                 chrom.name + ", " + formatNumber(to.back().second) + " cM at " +
                                 std::to_string(to.back().first) + " bp)",
               formatNumber(p.cm) + " cM at " + std::to_string(p.bp) + " bp");
      }
      // Two points at 500 bp with 1 cM each are stored once; the division in at() needs this, as
      // its divisor is the distance between neighbours.
      if (to.empty() || p.bp != to.back().first) to.emplace_back(p.bp, p.cm);
    }
  }
}

double GeneticMap::at(const Chromosome& chrom, long long bp, bool& outside) const {
  // Throws std::out_of_range for a chromosome without points, so covers() must hold first.
  const auto& pts = points_.at(chrom);
  outside = bp < pts.front().first || bp > pts.back().first;
  if (pts.size() == 1) {
    return pts.front().second + static_cast<double>(bp - pts.front().first) / 1e6 * cmPerMb_;
  }
  // The interval that holds bp, or the nearest one at either end.
  auto hi = std::upper_bound(pts.begin(), pts.end(), bp,
                             [](long long b, const std::pair<long long, double>& p) { return b < p.first; });
  // There are at least two points here, so after these shifts both hi and hi - 1 are valid.
  if (hi == pts.begin()) ++hi;
  if (hi == pts.end()) --hi;
  const auto lo = hi - 1;
  // With 1 cM at 1,000,000 bp and 2 cM at 3,000,000 bp, a bp of 2,000,000 gives 1.5 cM, and
  // 500,000, before the first point, gives 0.75.
  const double rate = (hi->second - lo->second) / static_cast<double>(hi->first - lo->first);
  return lo->second + static_cast<double>(bp - lo->first) * rate;
}

}  // namespace pedtally::prep
