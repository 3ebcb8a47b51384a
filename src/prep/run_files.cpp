/*
 * Builds in memory the text of the three output files and returns it; nothing is written to disk
 * here. The map text comes from the marker selection alone, while the genotype text joins the
 * calls in Dataset with the numbering in Pedigree. The genotype and identifier texts both walk
 * ped.order, so their individuals come in the same sequence, and the identifier text ties the
 * output numbers back to the source names.
 */
#include "prep/run_files.h"

#include "prep/run_report.h"
#include "prep/run_directory_writer.h"

namespace pedtally::prep {

std::string mapFile(const MarkerSelection& sel) {
  std::string s = std::to_string(sel.chromosomes.size()) + "\n";
  for (const OutputChromosome& chrom : sel.chromosomes) {
    s += std::to_string(chrom.markers.size()) + "\n";
    // The distances share one line, separated by single blanks; a chromosome without distances
    // gets no such line at all, not an empty one.
    for (std::size_t d = 0; d < chrom.distances.size(); ++d) {
      if (d) s += ' ';
      s += formatNumber(chrom.distances[d]);
    }
    if (!chrom.distances.empty()) s += "\n";
    for (std::size_t k : chrom.markers) appendFrequencyLine(s, sel.frequencies[k]);
  }
  return s;
}

void appendFrequencyLine(std::string& s, const std::vector<double>& freq) {
  // The blank here and the one before the first frequency leave two after the count: {0.25, 0.75}
  // gives "2  0.25 0.75".
  s += std::to_string(freq.size()) + " ";
  for (double f : freq) {
    s += ' ';
    s += formatNumber(f);
  }
  s += "\n";
}

namespace {

// Appends v in decimal: the genotype file holds two codes per marker and
// individual, hundreds of millions of them in a cohort.
void appendNumber(std::string& s, unsigned v) {
  // Ten digits hold the largest 32-bit unsigned value, 4294967295. The digits are filled from the
  // back, as division yields the lowest one first.
  char digits[10];
  char* const end = digits + sizeof digits;
  char* p = end;
  // The test comes after the first digit, so that 0 is written as "0" and not as nothing.
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  s.append(p, end);
}

}  // namespace

std::string genotypeFile(const Dataset& data, const Pedigree& ped, const MarkerSelection& sel) {
  const std::vector<std::size_t> kept = sel.kept();
  std::string s = std::to_string(ped.families.size()) + " 0\n";
  // Two one-digit codes a genotype, as most markers have, and a line's head.
  s.reserve(s.size() + ped.order.size() * (5 * kept.size() + 32) + ped.families.size() * 16);
  // Relies on ped.order keeping a family's members together, in the order of the family index,
  // with at least one member to a family: the family's number is read from its first member.
  std::size_t next = 0;
  for (std::size_t f = 0; f < ped.families.size(); ++f) {
    std::size_t end = next;
    while (end < ped.order.size() && ped.familyOf[static_cast<std::size_t>(ped.order[end])] == static_cast<int>(f)) ++end;
    s += std::to_string(ped.famId[static_cast<std::size_t>(ped.order[next])]) + " " +
         std::to_string(end - next) + "\n";
    for (; next < end; ++next) {
      const std::size_t i = static_cast<std::size_t>(ped.order[next]);
      // Parents are held as indices into the pedigree, negative for none; the file wants the
      // parent's output number, or 0.
      auto parent = [&](int p) { return p < 0 ? 0 : ped.indId[static_cast<std::size_t>(p)]; };
      s += std::to_string(ped.indId[i]) + " " + std::to_string(parent(ped.father[i])) + " " +
           std::to_string(parent(ped.mother[i])) + " " + std::to_string(data.people[i].sex);
      for (std::size_t k : kept) {
        const Call c = data.markers[k].calls[i];
        s += "  ";
        appendNumber(s, c.a);
        s += ' ';
        appendNumber(s, c.b);
      }
      s += "\n";
    }
  }
  return s;
}

std::string identifierFile(const Dataset& data, const Pedigree& ped) {
  std::string s = "family,individual,source_family,source_individual\n";
  for (int idx : ped.order) {
    const std::size_t i = static_cast<std::size_t>(idx);
    // The source names are free text from the input and go through csvField; the output numbers
    // are integers and need no quoting.
    s += std::to_string(ped.famId[i]) + "," + std::to_string(ped.indId[i]) + "," +
         csvField(data.people[i].family) + "," + csvField(data.people[i].id) + "\n";
  }
  return s;
}

}  // namespace pedtally::prep
