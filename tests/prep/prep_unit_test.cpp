// The parts of pedtally-prep that decide what is written: allele numbering,
// chromosome names, identifiers, pedigree checks, frequencies, CSV fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <htslib/hts.h>
#include <htslib/vcf.h>

#include "prep/alleles.h"
#include "prep/chromosomes.h"
#include "prep/expected_lod.h"
#include "model/lod_distribution.h"
#include "prep/frequencies.h"
#include "prep/ld_prune.h"
#include "prep/line_reader.h"
#include "prep/pedigree.h"
#include "prep/readers.h"
#include "prep/run_directory_writer.h"

namespace pedtally::prep {
namespace {

// Call codes are 1-based positions in labels, with 0 for a missing allele, so {1, 3} with labels
// 146, 142, 99 is the genotype 146/99. Fields other than the name, labels and calls keep their
// defaults.
Marker markerWith(std::vector<std::string> labels, std::vector<Call> calls) {
  Marker m;
  m.name = "m";
  m.alleles = std::move(labels);
  m.calls = std::move(calls);
  return m;
}

// Renumbering may change codes and the order inside a call but not the genotype, so each call is
// turned back into labels before and after and the two are compared. With 146, 142, 99 the call
// {1, 3} is 146/99; sorted, 99 becomes code 1 and 146 code 3, so the call must read 99/146.
TEST(AlleleNumbering, NumericWhenAllLabelsAreNumbersElseByteOrder) {
  struct Case {
    std::vector<std::string> labels;
    std::vector<std::string> sorted;
  };
  const Case cases[] = {
      {{"146", "142", "99"}, {"99", "142", "146"}},  // sizes: 99 before 142, unlike byte order
      {{"2", "10", "1"}, {"1", "2", "10"}},
      {{"T", "AC", "A"}, {"A", "AC", "T"}},
      {{"10", "A", "9"}, {"10", "9", "A"}},          // one label is not a number: byte order
  };
  for (const Case& c : cases) {
    // The first two calls are one heterozygote in both orders, which must come out alike; the last
    // two are an untyped call and a half-typed one.
    const std::vector<Call> source = {{1, 3}, {3, 1}, {3, 3}, {0, 0}, {2, 0}};
    Marker m = markerWith(c.labels, source);
    numberAlleles(m);
    EXPECT_EQ(m.alleles, c.sorted);
    auto label = [](const std::vector<std::string>& labels, std::uint16_t code) {
      return code ? labels[code - 1] : std::string("-");
    };
    for (std::size_t i = 0; i < source.size(); ++i) {
      const Call now = m.calls[i];
      if (now.typed()) {
        EXPECT_LE(now.a, now.b) << "smaller allele first";
      }
      std::array<std::string, 2> before{label(c.labels, source[i].a), label(c.labels, source[i].b)};
      std::array<std::string, 2> after{label(m.alleles, now.a), label(m.alleles, now.b)};
      // A typed call may have had its alleles swapped, so both sides are sorted and compare as
      // unordered pairs. The half-typed call {2, 0} is left unsorted, so its missing allele must
      // stay in second place.
      if (now.typed()) {
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
      }
      EXPECT_EQ(after, before) << "individual " << i;
    }
  }
}

TEST(Chromosomes, NamesAndFilters) {
  struct Named {
    const char* raw;
    const char* name;
    bool autosome;
  };
  // A chr prefix is dropped whatever its case, and the PLINK numbers 23 and 26 become X and MT.
  // Other positive numbers stay autosomes even past 22, as 30 shows, while 0 and names that are
  // not numbers do not count as autosomes.
  for (const Named& c : {Named{"1", "1", true}, Named{"chr22", "22", true}, Named{"CHRX", "X", false},
                         Named{"23", "X", false}, Named{"chrM", "MT", false}, Named{"26", "MT", false},
                         Named{"XY", "XY", false}, Named{"0", "0", false}, Named{"30", "30", true},
                         Named{"scaffold_7", "scaffold_7", false}}) {
    const Chromosome chrom = classifyChromosome(c.raw);
    EXPECT_EQ(chrom.name, c.name) << c.raw;
    EXPECT_EQ(chrom.autosome(), c.autosome) << c.raw;
  }
  // Filter entries and chromosomes go through the same naming, so the entry X matches both 23 and
  // chrX, and chr9 matches a plain 9. The range 1-3 includes both of its ends.
  const ChromosomeFilter filter("1-3,X,scaffold_7,chr9");
  for (const char* in : {"1", "chr2", "3", "23", "chrX", "9", "scaffold_7"}) {
    EXPECT_TRUE(filter.matches(classifyChromosome(in))) << in;
  }
  for (const char* out : {"4", "Y", "22", "scaffold_8", "0"}) {
    EXPECT_FALSE(filter.matches(classifyChromosome(out))) << out;
  }
  EXPECT_TRUE(filter.namesNonautosomal());
  EXPECT_FALSE(ChromosomeFilter("1-22").namesNonautosomal());
  // In turn: an empty list, an empty entry between commas, a descending range, a range whose end
  // is not a number, and a hyphen with no ends.
  for (const char* bad : {"", "1,,2", "5-2", "1-scaffold", "-"}) {
    EXPECT_THROW(ChromosomeFilter{bad}, InputError) << bad;
  }
}

// Each row holds family, individual, father, mother and sex, with "0" for a parent not recorded.
// The last field of Individual is left empty.
std::vector<Individual> people(const std::vector<std::array<const char*, 5>>& rows) {
  std::vector<Individual> list;
  for (const auto& r : rows) list.push_back({r[0], r[1], r[2], r[3], std::atoi(r[4]), ""});
  return list;
}

// Families and individuals are judged separately: one unusable identifier makes that whole column
// be numbered from 1 while the other column can still be kept. Individual numbers have to be
// distinct within a family, not across families.
TEST(Identifiers, KeptOnlyWhenDistinctNonZeroIntegers) {
  struct Case {
    std::vector<std::array<const char*, 5>> rows;
    bool familiesKept, individualsKept;
    std::vector<int> famId, indId;
  };
  // The first case keeps 5 twice because the families differ. Later ones are renumbered because 01
  // and 1 are the same integer, because 0 stands for no one, or because 2147483648 is one more
  // than a 32-bit int holds. In the last, families 01 and 1 would merge if kept, so they become 1
  // and 2, while both individuals keep the number 1.
  const Case cases[] = {
      {{{"10", "5", "0", "0", "1"}, {"10", "6", "0", "0", "2"}, {"-3", "5", "0", "0", "0"}},
       true, true, {10, 10, -3}, {5, 6, 5}},
      // Text families, numbered in order of first appearance; families need not be contiguous.
      {{{"b", "5", "0", "0", "1"}, {"a", "6", "0", "0", "2"}, {"b", "7", "0", "0", "0"}},
       false, true, {1, 2, 1}, {5, 6, 7}},
      {{{"1", "01", "0", "0", "1"}, {"1", "1", "0", "0", "2"}}, true, false, {1, 1}, {1, 2}},
      {{{"1", "0", "0", "0", "1"}, {"1", "4", "0", "0", "2"}}, true, false, {1, 1}, {1, 2}},
      {{{"1", "2147483648", "0", "0", "1"}}, true, false, {1}, {1}},
      {{{"01", "1", "0", "0", "1"}, {"1", "1", "0", "0", "2"}}, false, true, {1, 2}, {1, 1}},
  };
  for (const Case& c : cases) {
    const Pedigree ped = assignIdentifiers(people(c.rows));
    EXPECT_EQ(ped.familyIdsKept, c.familiesKept) << c.rows[0][0];
    EXPECT_EQ(ped.individualIdsKept, c.individualsKept) << c.rows[0][1];
    std::vector<int> fam, ind;
    // ped.order lists input positions in the order of writing, while famId and indId are indexed
    // by input position. The expected numbers are listed by input position too, so they are picked
    // through the same order before comparing.
    for (int i : ped.order) {
      fam.push_back(ped.famId[static_cast<std::size_t>(i)]);
      ind.push_back(ped.indId[static_cast<std::size_t>(i)]);
    }
    // Written family by family, in input order within each.
    std::vector<int> wantFam, wantInd;
    for (int i : ped.order) {
      wantFam.push_back(c.famId[static_cast<std::size_t>(i)]);
      wantInd.push_back(c.indId[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(fam, wantFam);
    EXPECT_EQ(ind, wantInd);
  }
}

TEST(PedigreeChecks, EveryKindOfProblemIsReportedAndLinksKept) {
  const std::vector<Individual> list = people({
      {"A", "f", "0", "0", "2"},       // 0 a father recorded as female
      {"A", "m", "0", "0", "1"},       // 1 a mother recorded as male
      {"A", "c", "f", "m", "1"},       // 2
      {"A", "c", "0", "0", "0"},       // 3 duplicate of 2
      {"A", "d", "ghost", "m", "0"},   // 4 father absent
      {"A", "e", "z", "0", "0"},       // 5 father in family B
      {"B", "z", "0", "0", "1"},       // 6
      {"B", "p", "q", "0", "1"},       // 7 p and q are their own ancestors
      {"B", "q", "p", "0", "1"},       // 8
      {"C", "f", "0", "0", "1"},       // 9 identifier of A's f too
  });
  // Identifiers come first because linkParents adds to the Pedigree they produce; the problems of
  // both steps end up in the one list checked below.
  Pedigree ped = assignIdentifiers(list);
  linkParents(list, ped);
  std::string all;
  for (const std::string& p : ped.problems) all += p + "\n";
  for (const char* expected : {
           "duplicate identifier A:c", "father f of A:c is recorded as female",
           "mother m of A:c is recorded as male",
           "father ghost of A:d has no record in family A; written as not recorded",
           "father z of A:e has no record in family A; written as not recorded",
           "B:p is their own ancestor", "B:q is their own ancestor"}) {
    EXPECT_NE(all.find(expected), std::string::npos) << expected << "\nin:\n" << all;
  }
  EXPECT_EQ(ped.problems.size(), 8u) << all;  // and m as the mother of A:d
  EXPECT_EQ(ped.sharedIdentifiers, 1u) << "f of A and C: two people, no problem";
  // Links are input positions, -1 for none. Individual 2 keeps father 0 and mother 1 although
  // their recorded sexes contradict those roles, and 7 and 8 stay each other's father: a reported
  // problem does not cut a link. What does give -1 is a parent with no record in the same family,
  // as for 4 and 5, and 4 still keeps its mother.
  EXPECT_EQ(ped.father, (std::vector<int>{-1, -1, 0, -1, -1, -1, -1, 8, 7, -1}));
  EXPECT_EQ(ped.mother, (std::vector<int>{-1, -1, 1, -1, 1, -1, -1, -1, -1, -1}));
}

TEST(PedigreeChecks, MendelianErrorsWithBothOrOneTypedParent) {
  struct Case {
    Call father, mother, child;
    int errors;
  };
  // With both parents typed the child needs one allele from each: 1/2 by 3/3 can give 2/3 but not
  // 1/2, as the mother has only 3 to pass on. With one parent typed, the child has to share an
  // allele with that parent, so a mother 3/3 allows 1/3 and rules out 1/2. An untyped child gives
  // no error.
  const Case cases[] = {
      {{1, 2}, {3, 3}, {2, 3}, 0}, {{1, 2}, {3, 3}, {1, 2}, 1}, {{1, 1}, {2, 2}, {1, 1}, 1},
      {{1, 2}, {1, 2}, {2, 2}, 0}, {{0, 0}, {3, 3}, {1, 3}, 0}, {{0, 0}, {3, 3}, {1, 2}, 1},
      {{1, 1}, {0, 3}, {2, 2}, 1},  // a half-typed parent counts as untyped
      {{1, 1}, {2, 2}, {0, 0}, 0},
  };
  const std::vector<Individual> list = people({{"1", "1", "0", "0", "1"}, {"1", "2", "0", "0", "2"},
                                               {"1", "3", "1", "2", "1"}});
  Pedigree ped = assignIdentifiers(list);
  linkParents(list, ped);
  std::vector<Marker> markers;
  int total = 0;
  for (const Case& c : cases) {
    markers.push_back(markerWith({"1", "2", "3"}, {c.father, c.mother, c.child}));
    total += c.errors;
    // The braces make a list of one marker index, that of the marker just added, so each case is
    // judged alone. The result has one count per individual, and entry 2 is the child.
    EXPECT_EQ(mendelianErrors(ped, markers, {markers.size() - 1})[2], c.errors)
        << c.father.a << c.father.b << " x " << c.mother.a << c.mother.b << " -> " << c.child.a
        << c.child.b;
  }
  std::vector<std::size_t> every(markers.size());
  for (std::size_t k = 0; k < every.size(); ++k) every[k] = k;
  // Over all eight markers the errors add up to 4, and they are charged to the child: both parents
  // stay at 0.
  EXPECT_EQ(mendelianErrors(ped, markers, every), (std::vector<int>{0, 0, total}));
}

// A .bed marker held as its two-bit codes reads and counts as the same
// calls held one by one: calls, frequencies over a set of individuals,
// missing and carrier counts, Mendelian errors, after numbering (A1 after
// A2 in byte order) and with untyped individuals added; 70 individuals, so
// that the codes run over three words, the last part-filled.
TEST(CallColumn, CodesOfABedMarkerAreTheCallsTheyStandFor) {
  const std::size_t n = 70, grown = 75;
  std::vector<std::array<const char*, 5>> rows;
  // The rows below hold raw pointers into these strings, so the vector has its final size and
  // contents before any pointer is taken. Growing it later could move the strings and leave the
  // pointers dangling.
  std::vector<std::string> ids(grown);
  for (std::size_t i = 0; i < grown; ++i) ids[i] = std::to_string(i + 1);
  for (std::size_t i = 0; i < grown; ++i) {
    // Individuals 1 and 2 the parents of everyone from 10 on; 3 the father alone of 5 to 9.
    const char* father = i >= 9 ? "1" : i >= 4 ? "3" : "0";
    const char* mother = i >= 9 ? "2" : "0";
    rows.push_back({"F", ids[i].c_str(), father, mother, "0"});
  }
  const std::vector<Individual> list = people(rows);
  Pedigree ped = assignIdentifiers(list);
  linkParents(list, ped);

  std::vector<Marker> packed(3), calls(3);
  // A fixed seed makes the same genotypes on each run. The generator works modulo 2^64 by unsigned
  // wraparound, and the code is taken from the top two bits because the low bits of such a
  // generator repeat after short periods.
  std::uint64_t state = 12345;
  for (std::size_t k = 0; k < 3; ++k) {
    std::vector<std::uint64_t> words(CallColumn::wordsFor(n), 0);
    std::vector<Call> one;
    for (std::size_t i = 0; i < n; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const unsigned code = static_cast<unsigned>(state >> 62);
      // Each word holds 32 codes of two bits, lowest bits first: individual 69 sits in word 2 at
      // bit 10. Code 1 is the missing call, as in a .bed file, and the list given to
      // CallColumn::packed below must have the calls in this same order of codes.
      words[i / 32] |= std::uint64_t{code} << (2 * (i % 32));
      one.push_back(code == 0 ? Call{1, 1} : code == 1 ? Call{} : code == 2 ? Call{1, 2} : Call{2, 2});
    }
    // Here n % 32 is 6, so bits 12 to 63 of the last word become ones, 26 false 2/2 calls if
    // anything counted them. This relies on n not being a multiple of 32: the shift would then be
    // 0 and overwrite a full word of real codes.
    words.back() |= ~std::uint64_t{0} << (2 * (n % 32));  // padding the rules must not read
    for (Marker* m : {&packed[k], &calls[k]}) {
      m->name = "m" + std::to_string(k);
      // T before C is the reverse of byte order, so numbering has to swap codes 1 and 2. The
      // packed column must then read 2/2 where it read 1/1, with its two-bit codes standing for
      // other calls than before.
      m->alleles = {"T", "C"};
    }
    packed[k].calls = CallColumn::packed(words, n, {Call{1, 1}, Call{}, Call{1, 2}, Call{2, 2}});
    calls[k].calls = one;
  }
  // Every third position from 0 to 72 is chosen, 25 in all; position 72 is one of the five untyped
  // individuals added later, so the set reaches past the calls first read.
  std::vector<char> some(grown, 0);
  for (std::size_t i = 0; i < grown; i += 3) some[i] = 1;
  const IndividualSet chosen(some);
  std::vector<std::size_t> every = {0, 1, 2};
  // Both passes work on the same markers: the first sees 70 calls, the second grows them to 75 and
  // numbers alleles that are already in order. The order matters, as the growth is not undone.
  for (bool placeholders : {false, true}) {
    SCOPED_TRACE(placeholders ? "untyped individuals added" : "as read");
    for (std::size_t k = 0; k < 3; ++k) {
      if (placeholders) {
        packed[k].calls.growUntyped(grown);
        calls[k].calls.growUntyped(grown);
      }
      numberAlleles(packed[k]);
      numberAlleles(calls[k]);
      ASSERT_EQ(packed[k].calls.size(), calls[k].calls.size());
      for (std::size_t i = 0; i < calls[k].calls.size(); ++i) {
        // Joins the two allele codes into one number, so 1/2 is 102 and 2/1 is 201; a swap inside
        // a call therefore shows up as a difference.
        EXPECT_EQ(packed[k].calls[i].a * 100 + packed[k].calls[i].b, calls[k].calls[i].a * 100 + calls[k].calls[i].b);
      }
      std::vector<double> a, b;
      // The chosen set covers 75 individuals, so frequencies are compared once the columns have
      // grown to that length.
      if (placeholders) {
        EXPECT_EQ(countFrequencies(packed[k], chosen, a), countFrequencies(calls[k], chosen, b));
        EXPECT_EQ(a, b);
      }
      std::vector<std::uint64_t> carriersA(CallColumn::wordsFor(grown), 0), carriersB = carriersA;
      packed[k].calls.markCarriers(carriersA);
      calls[k].calls.markCarriers(carriersB);
      EXPECT_EQ(carriersA, carriersB);
      std::array<std::size_t, 2> missing{};
      // The callback gets a call together with how many individuals have it, so a column may
      // report equal calls in one go. Adding count instead of 1 keeps the total right for both
      // forms.
      packed[k].calls.forEachCall(nullptr, [&](const Call& c, std::size_t count) { missing[0] += c.typed() ? 0 : count; });
      calls[k].calls.forEachCall(nullptr, [&](const Call& c, std::size_t count) { missing[1] += c.typed() ? 0 : count; });
      EXPECT_EQ(missing[0], missing[1]);
    }
    // The pedigree has 75 individuals, so Mendelian errors too wait for the grown columns.
    // Requiring some count above 0 keeps the comparison from passing on two lists of zeros.
    if (placeholders) {
      const std::vector<int> errors = mendelianErrors(ped, packed, every);
      EXPECT_EQ(errors, mendelianErrors(ped, calls, every));
      EXPECT_GT(std::count_if(errors.begin(), errors.end(), [](int e) { return e > 0; }), 0);
    }
  }
  std::vector<double> f;
  EXPECT_FALSE(countFrequencies(packed[0], IndividualSet(std::vector<char>(grown, 0)), f)) << "no one chosen";
}

TEST(Frequencies, CountedFloorAndFiles) {
  const Marker m = markerWith({"1", "2", "3"}, {{1, 1}, {1, 2}, {3, 3}, {0, 0}});
  std::vector<double> freq;
  // The third individual is left out and the fourth is untyped, so four alleles are counted: three
  // of code 1 and one of code 2, giving 0.75, 0.25 and 0 for the allele seen only in the one left
  // out.
  ASSERT_TRUE(countFrequencies(m, {1, 1, 0, 1}, freq));
  EXPECT_EQ(freq, (std::vector<double>{0.75, 0.25, 0}));
  // The zero is raised to 0.01, which makes the sum 1.01, and dividing by that brings it back to
  // 1. The rare allele therefore ends at 0.01 / 1.01, slightly under the floor.
  applyFloor(freq, 0.01);
  EXPECT_NEAR(freq[2], 0.01 / 1.01, 1e-15);
  EXPECT_NEAR(freq[0] + freq[1] + freq[2], 1, 1e-15);
  EXPECT_FALSE(countFrequencies(m, {0, 0, 0, 1}, freq)) << "no allele among the chosen";

  const std::string dir = ::testing::TempDir();
  const std::string frq = dir + "/prep_unit.frq", merlin = dir + "/prep_unit.freq";
  // Each stream is a temporary that closes at the end of its statement, so the text is on disk
  // before it is read. For rs1 the file gives 0.25 for G and A gets the remaining 0.75; for rs2
  // the allele 0 names nothing and is dropped, leaving C at 1.
  std::ofstream(frq) << " CHR SNP A1 A2 MAF NCHROBS\n 1 rs1 G A 0.25 100\n 1 rs2 0 C 0 100\n";
  // An F line gives frequencies for alleles numbered 1, 2 and so on, while an A line names its
  // allele, so marker b keeps the labels 146 and 142 in file order.
  std::ofstream(merlin) << "M a\nF 0.2 0.8\nM b\nA 146 0.6\nA 142 0.4\n";
  const FrequencyTable fromPlink = readFrequencyFile(frq), fromMerlin = readFrequencyFile(merlin);
  using Entry = std::vector<std::pair<std::string, double>>;
  EXPECT_EQ(fromPlink.at("rs1"), (Entry{{"G", 0.25}, {"A", 0.75}}));
  EXPECT_EQ(fromPlink.at("rs2"), (Entry{{"C", 1}}));
  EXPECT_EQ(fromMerlin.at("a"), (Entry{{"1", 0.2}, {"2", 0.8}}));
  EXPECT_EQ(fromMerlin.at("b"), (Entry{{"146", 0.6}, {"142", 0.4}}));
  // The result follows the marker's allele order and not the table's: 142 comes first with 0.4.
  // Allele 150 is not in the table and gets 0.
  EXPECT_EQ(tableFrequencies(markerWith({"142", "146", "150"}, {}), fromMerlin.at("b")),
            (std::vector<double>{0.4, 0.6, 0}));

  std::ofstream(merlin) << "M a\nF 0.2 oops\n";
  try {
    readFrequencyFile(merlin);
    ADD_FAILURE() << "no error";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("prep_unit.freq:2: expected a frequency"), std::string::npos)
        << e.what();
  }
  std::remove(frq.c_str());
  std::remove(merlin.c_str());
}

// The report's lines: MZ twins and parent/offspring the exact sums; the
// sibs on linked markers from the chains, far closer to 0 than the sums
// as if unlinked would put them.
TEST(ExpectedLods, SibLinesFollowTheChainsOnLinkedMarkers) {
  pedtally::MarkerMap map;
  map.nChrom = 1;
  map.nMarkers = {200};
  // The 200 markers leave 199 intervals, each with a recombination fraction of 0.001, so
  // neighbours are almost fully linked.
  map.recFrac = {std::vector<double>(199, 0.001)};
  map.alleleFreq = {std::vector<std::vector<double>>(200, {0.6, 0.4})};
  map.nAlleles = {std::vector<int>(200, 2)};
  std::vector<const std::vector<double>*> freqs;
  // The pointers refer into map, which must stay unchanged while unlinkedLods uses them.
  for (const std::vector<double>& f : map.alleleFreq[0]) freqs.push_back(&f);
  const pedtally::UnlinkedLods unlinked = pedtally::unlinkedLods(freqs, 0.02);
  const ExpectedLods e = expectedLods(map, 0.02, 50);
  EXPECT_EQ(e.markers, 200u);
  // MZ twins share both alleles and a parent and child exactly one all along the genome, so
  // linkage does not alter their sums. The values are compared for exact equality for that reason.
  for (std::size_t r : {0u, 1u}) {
    EXPECT_EQ(e.relationships[r].ifUnrelated, unlinked.ifUnrelated[r].mean);
    EXPECT_EQ(e.relationships[r].sdIfRelated, unlinked.ifRelated[r].sd);
  }
  for (std::size_t r : {2u, 3u}) {
    SCOPED_TRACE(r);
    EXPECT_LT(e.relationships[r].ifUnrelated, 0);
    // The mean for unrelated pairs has to be less than a fifth as far below 0 as the unlinked sum:
    // if that sum were -10, the chains would have to give something above -2.
    EXPECT_LT(-e.relationships[r].ifUnrelated * 5, -unlinked.ifUnrelated[r].mean);
    EXPECT_GT(e.relationships[r].ifRelated, 0);
  }
}

TEST(CsvField, QuotedOnlyWhenNeeded) {
  // A comma, a double quote, a line feed or a carriage return calls for quotes, and a quote inside
  // is doubled. Spaces and an empty field do not.
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"}, {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""}, {"cr\r", "\"cr\r\""}, {"", ""}, {"sp ace", "sp ace"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(csvField(in), out) << in;
}

}  // namespace
}  // namespace pedtally::prep

namespace pedtally::prep {
namespace {

// htslib reads both forms; the BCF is made from the VCF fixture here.
TEST(Vcf, BcfReadsLikeTheVcfItCameFrom) {
  const std::string vcfPath = std::string(PREP_TEST_DATA) + "/vcf/v.vcf";
  const std::string famPath = std::string(PREP_TEST_DATA) + "/vcf/v.fam";
  const std::string bcfPath = ::testing::TempDir() + "/prep_unit.bcf";
  {
    htsFile* in = hts_open(vcfPath.c_str(), "r");
    htsFile* out = hts_open(bcfPath.c_str(), "wb");
    ASSERT_TRUE(in && out);
    bcf_hdr_t* hdr = bcf_hdr_read(in);
    // The header has to go out before the records, as BCF records refer to its entries by number.
    ASSERT_EQ(bcf_hdr_write(out, hdr), 0);
    bcf1_t* rec = bcf_init();
    while (bcf_read(in, hdr, rec) == 0) ASSERT_EQ(bcf_write(out, hdr, rec), 0);
    bcf_destroy(rec);
    bcf_hdr_destroy(hdr);
    hts_close(in);
    // Closing the output flushes it and appends the end-of-file block, so it has to happen before
    // the file is read and before the cut further down.
    hts_close(out);
  }
  const Dataset fromVcf = readVcf(vcfPath, famPath), fromBcf = readVcf(bcfPath, famPath);
  ASSERT_EQ(fromBcf.markers.size(), 4u);
  for (std::size_t k = 0; k < fromVcf.markers.size(); ++k) {
    const Marker &a = fromVcf.markers[k], &b = fromBcf.markers[k];
    EXPECT_EQ(a.chrom + a.name + std::to_string(a.bp), b.chrom + b.name + std::to_string(b.bp));
    EXPECT_EQ(a.alleles, b.alleles);
    for (std::size_t i = 0; i < a.calls.size(); ++i) {
      EXPECT_EQ(a.calls[i].a * 100 + a.calls[i].b, b.calls[i].a * 100 + b.calls[i].b) << k << " " << i;
    }
  }
  EXPECT_EQ(fromVcf.markers[0].alleles, (std::vector<std::string>{"A", "G", "T"}));
  EXPECT_EQ(fromVcf.notes, fromBcf.notes);

  // Without its end-of-file block the file is refused, or with --allow-truncated read the
  // same with a warning first.
  std::filesystem::resize_file(bcfPath, std::filesystem::file_size(bcfPath) - 28);
  // The empty BGZF block is 28 bytes long, so the cut removes just that block and leaves all four
  // records whole.
  try {
    readVcf(bcfPath, famPath);
    ADD_FAILURE() << "a file without its end-of-file block read";
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(), (bcfPath + ": expected the empty BGZF block that ends a whole bgzipped file, found"
                                      " none: the file was cut short (--allow-truncated converts the records"
                                      " that are there)").c_str());
  }
  VcfSites allowed;
  allowed.allowTruncated = true;
  const Dataset cut = readVcf(bcfPath, famPath, allowed);
  EXPECT_EQ(cut.markers.size(), 4u);
  // The warning is put ahead of the notes an uncut file gives; the others remain.
  ASSERT_EQ(cut.notes.size(), fromBcf.notes.size() + 1);
  EXPECT_EQ(cut.notes[0], "warning: " + bcfPath + " has no BGZF end-of-file block: the file was cut short,"
                          " and only its first 4 whole records were read (--allow-truncated)");
  std::remove(bcfPath.c_str());
}

}  // namespace
}  // namespace pedtally::prep

namespace pedtally::prep {
namespace {

// One record of a two-sample VCF, read as the genotype labels of each
// sample ("A/T", "-" for a missing allele), or the error it gives.
struct VcfRecordCase {
  const char* record;  // CHROM to the last sample, tab separated
  std::vector<std::string> genotypes;
  std::string error;   // empty: the record is read
  std::string note = "";  // what the reader says about it, if anything
};

std::string labelsOf(const Marker& m, const Call& c) {
  auto label = [&](std::uint16_t code) { return code ? m.alleles[code - 1] : std::string("-"); };
  return label(c.a) + "/" + label(c.b);
}

TEST(Vcf, RecordsGiveTheGenotypesTheyHold) {
  const VcfRecordCase cases[] = {
      // INFO with keys and FORMAT beyond GT, as every caller writes them: htslib splits both
      // in place as it parses, which the columns must not be counted from.
      {"1\t100\trs1\tA\tG\t.\tPASS\tAC=1;AF=0.5\tGT:DP\t0/1:10\t0/0:12", {"A/G", "A/A"}, ""},
      {"1\t100\trs1\tA\tG\t50\tPASS\tAC=1;AF=0.5;DB\tGT:DP:GQ\t0/1:10:30\t./.:.:.\r", {"A/G", "-/-"}, ""},
      // Repeated labels: every index names its label, and the marker has each label once.
      {"1\t100\t.\tA\tT,T\t.\t.\t.\tGT\t0/2\t1/2", {"A/T", "T/T"}, ""},
      {"1\t100\t.\tA\tA\t.\t.\t.\tGT\t0/1\t1/1", {"A/A", "A/A"}, ""},
      {"1\t100\t.\tA\tG,A,G\t.\t.\t.\tGT\t3/2\t1|0", {"A/G", "A/G"}, ""},
      // An empty allele names nothing.
      {"1\t100\t.\tA\t,T\t.\t.\t.\tGT\t0/2\t1/2", {}, "prep_records.vcf:10: expected an allele in REF"},
      {"1\t100\t.\t\tT\t.\t.\t.\tGT\t0/1\t1/1", {}, "prep_records.vcf:10: expected an allele in REF"},
      // Malformed records: an error naming the line.
      {"1\tabc\t.\tA\tT\t.\t.\t.\tGT\t0/1\t1/1", {},
       "prep_records.vcf:10: expected a position (a whole number of at least 1) in column 2 (POS), found \"abc\""},
      {"1\t-5\t.\tA\tT\t.\t.\t.\tGT\t0/1\t1/1", {}, "prep_records.vcf:10: expected a position"},
      {"1\t100\t.\tA\tT\t.\t.\t.\tGT\t0/1\t1/1\t0/0", {},
       "prep_records.vcf:10: expected 11 tab-separated columns (8 fixed, FORMAT and 2 samples of the header), found 12"},
      {"1\t100\t.\tA", {}, "prep_records.vcf:10: expected 11 tab-separated columns"},
      {"1\t100\t.\tA\tT\t.\t.\t.\tGT\t0/5\t1/1", {},
       "prep_records.vcf:10: expected allele indices of at most 1 (the number of ALT alleles) in the GT of"
       " sample a, found 5"},
      // A call of more than two alleles is skipped and counted; a haploid one is homozygous.
      {"1\t100\t.\tA\tT\t.\t.\t.\tGT\t0/1/1\t1", {"-/-", "T/T"}, "",
       "1 genotype calls of more than two alleles skipped, written as missing"},
  };
  const std::string dir = ::testing::TempDir();
  const std::string vcfPath = dir + "/prep_records.vcf", famPath = dir + "/prep_records.fam";
  std::ofstream(famPath) << "F a 0 0 1 -9\nF b 0 0 2 -9\n";
  for (const VcfRecordCase& c : cases) {
    SCOPED_TRACE(c.record);
    std::ofstream(vcfPath) << "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
                              "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                              "##FORMAT=<ID=DP,Number=1,Type=Integer,Description=\"Depth\">\n"
                              "##FORMAT=<ID=GQ,Number=1,Type=Integer,Description=\"Quality\">\n"
                              "##INFO=<ID=AC,Number=A,Type=Integer,Description=\"Count\">\n"
                              "##INFO=<ID=AF,Number=A,Type=Float,Description=\"Frequency\">\n"
                              "##INFO=<ID=DB,Number=0,Type=Flag,Description=\"Known\">\n"
                              "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ta\tb\n"
                           << c.record << "\n";
    try {
      const Dataset data = readVcf(vcfPath, famPath);
      EXPECT_TRUE(c.error.empty()) << "no error";
      ASSERT_EQ(data.markers.size(), 1u);
      Marker m = data.markers[0];
      // adjacent_find sees only neighbours, so a sorted copy is needed to find a label that occurs
      // twice. This looks at the marker as readVcf returned it, before numbering could change it.
      std::vector<std::string> labels(m.alleles);
      std::sort(labels.begin(), labels.end());
      EXPECT_EQ(std::adjacent_find(labels.begin(), labels.end()), labels.end()) << "labels repeated";
      numberAlleles(m);
      std::vector<std::string> got;
      for (const Call& call : m.calls) got.push_back(labelsOf(m, call));
      EXPECT_EQ(got, c.genotypes);
      if (!c.note.empty()) {
        EXPECT_NE(std::find(data.notes.begin(), data.notes.end(), c.note), data.notes.end());
      }
    } catch (const InputError& e) {
      // Any message contains the empty string, so the search below would pass for a record that
      // should have been read. This check catches an error where none was expected.
      EXPECT_NE(c.error, "") << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  std::remove(vcfPath.c_str());
  std::remove(famPath.c_str());
}

// The r2 that pruning reports for a marker it drops is the squared
// correlation of the two markers' allele counts over the individuals used
// and typed at both, to the bit: whether the markers miss few individuals
// (sums corrected for what the other misses, some missing at both) or many
// (counted pair by pair), and whichever individuals are left out of the set
// used.
TEST(LdPruning, ReportedR2IsTheCorrelationOverTheIndividualsTypedAtBoth) {
  constexpr std::size_t kPeople = 400, kMarkers = 40;
  // The rates go round by marker number modulo 4: two markers missing few individuals, one missing
  // many, one missing none.
  const double missingRates[] = {0.01, 0.015, 0.6, 0};
  std::uint32_t state = 11;
  auto next = [&] { return (state = state * 1664525u + 1013904223u) >> 8; };  // the high bits
  std::vector<char> flags(kPeople, 1);
  for (std::size_t i = 0; i < kPeople; i += 7) flags[i] = 0;
  const IndividualSet use(flags);
  std::vector<Marker> markers;
  std::vector<std::vector<int>> counts;  // -1 missing
  std::vector<int> previous(kPeople);
  for (int& c : previous) c = static_cast<int>(next() % 3);
  for (std::size_t k = 0; k < kMarkers; ++k) {
    std::vector<Call> calls(kPeople);
    std::vector<int> count(kPeople);
    for (std::size_t i = 0; i < kPeople; ++i) {
      // Mostly the count before, so that neighbours correlate.
      int c = next() % 4 == 0 ? static_cast<int>(next() % 3) : previous[i];
      // The count is remembered before it may be blanked out, so a missing call does not break the
      // correlation with the next marker.
      previous[i] = c;
      // A few individuals miss many markers, so that pairs miss some together.
      const bool poor = missingRates[k % 4] > 0 && i % 34 == 3;
      // Individuals 3, 37, 71 and so on miss a marker for certain or not at all, by turns.
      // Individual 3 misses markers 0, 1, 4 and 5 but has a call at 2, so markers 0 and 1 share
      // missing individuals. Markers of rate 0 are left complete.
      const double rate = poor ? ((i / 34 + k / 2) % 2 == 0 ? 1.0 : 0.0) : missingRates[k % 4];
      if ((next() % 1000) / 1000.0 < rate) c = -1;
      count[i] = c;
      // The count is the number of copies of allele code 1: 2 gives {1, 1}, 1 gives {1, 2} and 0
      // gives {2, 2}, with the smaller code first.
      calls[i] = c < 0 ? Call{} : Call{static_cast<std::uint16_t>(c >= 1 ? 1 : 2), static_cast<std::uint16_t>(c == 2 ? 1 : 2)};
    }
    markers.push_back(markerWith({"A", "B"}, calls));
    counts.push_back(count);
  }
  std::vector<std::vector<double>> freqs(kMarkers, {0.6, 0.4});
  std::vector<std::size_t> order(kMarkers);
  for (std::size_t k = 0; k < kMarkers; ++k) order[k] = k;
  const std::vector<LdVerdict> verdicts = pruneByLd(markers, order, freqs, use, {0, 2, 1});
  int dropped = 0;
  for (std::size_t k = 0; k < kMarkers; ++k) {
    if (verdicts[k].kept) continue;
    ++dropped;
    const std::vector<int>& x = counts[k];
    const std::vector<int>& y = counts[verdicts[k].with];
    std::uint64_t n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (std::size_t i = 0; i < kPeople; ++i) {
      // The sums take in exactly the individuals in the set who are typed at both markers;
      // counting a -1 would corrupt them.
      if (!flags[i] || x[i] < 0 || y[i] < 0) continue;
      const auto a = static_cast<std::uint64_t>(x[i]), b = static_cast<std::uint64_t>(y[i]);
      ++n;
      sx += a;
      sy += b;
      sxx += a * a;
      syy += b * b;
      sxy += a * b;
    }
    const auto real = [](std::uint64_t v) { return static_cast<double>(v); };
    const double vx = real(n) * real(sxx) - real(sx) * real(sx);
    const double vy = real(n) * real(syy) - real(sy) * real(sy);
    const double cov = real(n) * real(sxy) - real(sx) * real(sy);
    // Exact equality is possible because at most 342 individuals are used, so the sums and
    // products are whole numbers far below 2^53 and a double holds them exactly. The division is
    // the one step that rounds.
    EXPECT_EQ(verdicts[k].r2, cov * cov / (vx * vy)) << "marker " << k << " with " << verdicts[k].with;
  }
  // Kept markers are skipped above, so without this the test could pass having compared no r2 at
  // all.
  EXPECT_GT(dropped, 10);
}

}  // namespace
}  // namespace pedtally::prep
