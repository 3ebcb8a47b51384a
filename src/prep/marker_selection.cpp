/*
 * Decides which markers are written, on which chromosomes, in what order and with what allele
 * frequencies. A first pass filters the markers one by one and works out their frequencies, a
 * second gives each chromosome its cM positions and sorts it, and only when all are placed is it
 * settled whether the default pruning and thinning apply. Pruning then runs in parallel, and its
 * verdicts and the thinning are applied in chromosome order before the account is written. Markers
 * are known throughout by their index in the dataset, and a dropped marker is left with an empty
 * entry in the frequencies.
 */
#include "prep/marker_selection.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <system_error>
#include <thread>

#include "prep/alleles.h"
#include "prep/chromosomes.h"
#include "prep/frequencies.h"
#include "prep/genetic_map.h"
#include "prep/line_reader.h"
#include "prep/selection_defaults.h"

namespace pedtally::prep {

namespace {

// Reasons for dropping markers, in the order they were first met, with
// their counts.
class DropCounts {
 public:
  // The text itself is the key, so a reason must be worded the same each time it is added. The
  // search is linear, which suits the handful of different reasons.
  void add(const std::string& reason) {
    for (auto& [r, n] : counts_) {
      if (r == reason) {
        ++n;
        return;
      }
    }
    counts_.emplace_back(reason, 1);
  }
  std::size_t total() const {
    std::size_t t = 0;
    for (const auto& entry : counts_) t += entry.second;
    return t;
  }
  void write(Report& report) const {
    for (const auto& [reason, n] : counts_) report.item(std::to_string(n) + " " + reason);
  }

 private:
  // A vector of pairs rather than a map, which would sort the reasons and lose the order in which
  // they were met.
  std::vector<std::pair<std::string, std::size_t>> counts_;
};

// Fewer typed founders than this, and frequencies come from every typed
// individual unless --freq-from says otherwise.
constexpr std::size_t kFewFounders = 20;

// The index refers to the dataset's markers and stays valid through sorting and pruning. The
// position is a 0 to be filled in until the chromosome is placed.
struct Candidate {
  std::size_t index;
  double position;  // cM
};

double missingFraction(const Marker& m) {
  // Without calls there is nothing to divide by, and the marker counts as having none missing.
  if (m.calls.empty()) return 0;
  std::size_t missing = 0;
  // A call arrives with the number of individuals it stands for, so counts are added rather than
  // calls: 3 untyped of 40 give 0.075.
  m.calls.forEachCall(nullptr, [&](const Call& c, std::size_t count) { missing += c.typed() ? 0 : count; });
  return static_cast<double>(missing) / static_cast<double>(m.calls.size());
}

bool anyAllele(const Marker& m) {
  bool any = false;
  // One allele of a call is enough, so a half-missing genotype still makes the marker usable; code
  // 0 is a missing allele.
  m.calls.forEachCall(nullptr, [&](const Call& c, std::size_t) { any = any || c.a || c.b; });
  return any;
}

// body(0) .. body(n - 1), on up to `threads` threads (0: one a CPU), each
// taking the next index; on as few as the system lets start, the calling
// thread among them.
void forEachInParallel(std::size_t n, int threads, const std::function<void(std::size_t)>& body) {
  // The counter hands each index to exactly one thread, whatever their speed. Threads stop at the
  // first number that is n or more, so the counter ends above n, which does no harm as it is not
  // read again.
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < n;) body(k);
  };
  // hardware_concurrency may return 0 when the number is not known, hence the minimum of 1.
  const std::size_t wanted = threads > 0 ? static_cast<std::size_t>(threads)
                                         : std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> helpers;
  // Counting starts at 1 because the calling thread is the first worker. For 3 items and 8 CPUs
  // two helpers start, and for no items none do.
  for (std::size_t t = 1; t < std::min(wanted, n); ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to be had (a limit on processes or memory): fewer
    }
  }
  work();
  // Joining before the return keeps the counter and body, which the helpers use by reference,
  // alive for as long as they are needed, and makes their results visible to the caller.
  for (std::thread& t : helpers) t.join();
}

}  // namespace

// The indices come in the order written, chromosome by chromosome, and not in the order of the
// dataset.
std::vector<std::size_t> MarkerSelection::kept() const {
  std::vector<std::size_t> all;
  for (const OutputChromosome& c : chromosomes) all.insert(all.end(), c.markers.begin(), c.markers.end());
  return all;
}

// Changes the dataset as well as reading it: alleles of the frequency file may be added to a
// marker, and its alleles are renumbered. Whatever depends on the allele numbers has to run after
// this.
MarkerSelection selectMarkers(Dataset& data, const Pedigree& pedigree, const MarkerOptions& opt,
                              Report& report) {
  const bool fromFile = opt.freqFrom == "file";
  // Without a file the table stays empty, so the lookups below find nothing and the same code
  // serves the other sources.
  const FrequencyTable table = fromFile ? readFrequencyFile(opt.freqFile) : FrequencyTable{};
  const bool filtered = !opt.chr.empty();
  // The filter needs some text to be built from. The "1" is a filler that has no effect, since the
  // filter is asked only when --chr was given.
  const ChromosomeFilter filter(filtered ? opt.chr : "1");
  const GeneticMap geneticMap(opt.geneticMaps, opt.cmPerMb);

  const std::size_t n = data.people.size();
  std::vector<std::uint64_t> carriers(CallColumn::wordsFor(n), 0);
  // The marks of all markers gather in one set of words, so that an individual with a call at any
  // of them counts as typed.
  for (const Marker& m : data.markers) m.calls.markCarriers(carriers);
  const IndividualSet everyone(std::vector<char>(n, 1));
  std::vector<char> isFounder(n, 0);
  std::size_t nFounders = 0, nTyped = 0, typedFounders = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // An individual takes two bits of a word, of which the lower is the mark. If a word holds 32
    // of them, individual 35 is found in word 1, at bit 2 * 3 = 6.
    const bool carries = (carriers[i / CallColumn::kPerWord] >> (2 * (i % CallColumn::kPerWord))) & 1;
    isFounder[i] = pedigree.founder(i);
    nFounders += pedigree.founder(i);
    nTyped += carries;
    typedFounders += pedigree.founder(i) && carries;
  }
  const IndividualSet founders(std::move(isFounder));
  // A handful of typed founders (or none, as in a colony whose parents were
  // never sampled) gives frequencies that are mostly the floor: the typed
  // individuals, related as they are, tell more.
  const bool fewFounders = opt.freqFrom == "founders" && !opt.freqFromChosen && typedFounders < kFewFounders;
  const bool fromAll = opt.freqFrom == "all" || fewFounders;
  // Used for the frequencies and again for the r2 of the pruning. With a frequency file it is the
  // founders, as neither condition for taking everyone holds then.
  const IndividualSet& chosen = fromAll ? everyone : founders;

  MarkerSelection sel;
  // One entry per marker read, not per marker written, so that an index from the dataset can be
  // used directly. Entries of dropped markers stay or become empty.
  sel.frequencies.resize(data.markers.size());
  DropCounts dropped;
  std::map<std::string, std::size_t> nonautosomal;
  std::vector<std::string> fellBack, notInFile, unmatched;
  std::size_t numeric = 0;
  // An ordered map, as its order becomes the order in which the chromosomes are written.
  std::map<Chromosome, std::vector<Candidate>> byChromosome;
  std::map<Chromosome, bool> hasCm;

  for (std::size_t k = 0; k < data.markers.size(); ++k) {
    Marker& m = data.markers[k];
    // The tests run from here in a fixed order and stop at the first that applies, so a dropped
    // marker is counted under one reason only. The cheap ones on its place come before the calls
    // are looked at.
    if (m.chrom.empty()) {
      dropped.add("with no place on the map");
      continue;
    }
    if (m.bp < 0) {
      dropped.add("with a negative base-pair position (excluded in the source)");
      continue;
    }
    const Chromosome chrom = classifyChromosome(m.chrom);
    if (filtered && !filter.matches(chrom)) {
      dropped.add("on chromosomes not named by --chr " + opt.chr);
      continue;
    }
    // Naming a chromosome with --chr is enough to keep it: "--chr 1,X" keeps X without
    // --keep-nonautosomal.
    if (!chrom.autosome() && !chrom.unplaced() && !opt.keepNonautosomal &&
        !(filtered && filter.matches(chrom))) {
      ++nonautosomal[chrom.name];
      dropped.add("on chromosomes that are not autosomes (keep them with --keep-nonautosomal)");
      continue;
    }
    // The file's alleles join the marker's when it names at least one of them (it may
    // give "F" lines, alleles 1, 2, ..., for a marker typed with letters).
    auto fileEntry = table.find(m.name);
    bool fromTable = false;
    if (fileEntry != table.end()) {
      for (const auto& allele : fileEntry->second) {
        fromTable = fromTable || std::find(m.alleles.begin(), m.alleles.end(), allele.first) != m.alleles.end();
      }
      if (fromTable) {
        try {
          // The labels must be in before the alleles are numbered and the frequencies worked out,
          // so that these cover them too. A marker typed A and G with A, G and T in the file goes
          // on with three alleles.
          for (const auto& allele : fileEntry->second) m.code(allele.first);
        } catch (const TooManyAlleles& e) {
          failAt(opt.freqFile, e.expected() + " (with the alleles of the file)", e.found());
        }
      }
    }
    numberAlleles(m);
    // Besides dropping markers of no use, this guarantees the steps below at least one allele to
    // count, so the fallback to everyone finds something and the largest frequency exists.
    if (!anyAllele(m)) {
      dropped.add("with no typed genotype");
      continue;
    }
    std::vector<double> freq;
    // Two different cases, reported separately: the marker is absent from the file, or it is there
    // but shares no allele label with the data. In both it is counted from the genotypes.
    if (fromFile && fileEntry == table.end()) notInFile.push_back(m.name);
    if (fromFile && fileEntry != table.end() && !fromTable) unmatched.push_back(m.name);
    if (fromTable) {
      freq = tableFrequencies(m, fileEntry->second);
    } else {
      // A false result means that the chosen individuals have no allele at this marker; it is then
      // counted from everyone, and its name noted for the report.
      if (!countFrequencies(m, fromFile ? founders : chosen, freq)) {
        countFrequencies(m, everyone, freq);
        fellBack.push_back(m.name);
      }
    }
    // Tested before the floor is applied, so that the floor cannot lift a rare allele over the
    // limit. Frequencies 0.7, 0.2 and 0.1 give 1 - 0.7 = 0.3.
    if (opt.maf > 0 && 1 - *std::max_element(freq.begin(), freq.end()) < opt.maf) {
      dropped.add("with a minor allele frequency below --maf " + formatNumber(opt.maf));
      continue;
    }
    // At a limit of 1 no marker can be above it, so the calls need not be gone through.
    if (opt.maxMissing < 1 && missingFraction(m) > opt.maxMissing) {
      dropped.add("missing in more than --max-missing " + formatNumber(opt.maxMissing) +
                  " of the individuals");
      continue;
    }
    numeric += numericLabels(m.alleles);
    applyFloor(freq, opt.freqFloor);
    sel.frequencies[k] = std::move(freq);
    // A chromosome has cM positions when any of its markers has one: the
    // first marker of a genetic map often stands at 0 cM.
    hasCm[chrom] = hasCm[chrom] || m.cm != 0;
    byChromosome[chrom].push_back({k, 0});
  }

  std::vector<std::string> distanceSources, samePlace;
  std::vector<OutputChromosome> unplaced;
  std::size_t thinned = 0, zeroDistances = 0, mapped = 0, outsideMap = 0;
  std::vector<std::string> ldPairs;  // the markers dropped by --ld-prune
  // A marker with no place relative to the others goes on a chromosome of
  // its own, unlinked to any: a run of 0 cM would link them completely.
  auto unlinked = [&](const std::vector<Candidate>& candidates, const std::string& name,
                      std::vector<OutputChromosome>& to) {
    // Each marker becomes a chromosome without distances. They share one name, so the name does
    // not identify a written chromosome.
    for (const Candidate& c : candidates) to.push_back({name, {c.index}, {}});
  };
  // Every chromosome placed first: whether the default selection applies
  // depends on the spacing of them all.
  struct Placed {
    Chromosome chrom;
    std::vector<Candidate> candidates;
    bool unlinked;  // every marker at one place: each on a chromosome of its own
    std::string source;
  };
  // Holds the chromosomes in their written order. Markers on the unplaced chromosome go to a list
  // of their own instead, to be appended at the end.
  std::vector<Placed> placed;
  std::size_t intervals = 0, close = 0, considered = 0;
  bool twoAlleles = true;
  for (auto& [chrom, candidates] : byChromosome) {
    const bool onMap = !chrom.unplaced() && geneticMap.covers(chrom);
    // The source of positions is chosen for a chromosome as a whole, the genetic map before the cM
    // column before base pairs, so that distances never mix two scales.
    const bool useCm = hasCm[chrom] && !onMap;
    if (onMap) {
      // A marker without a base pair has no place on the genetic map, and
      // its own cM, if any, need not agree with it.
      auto unknown = std::stable_partition(candidates.begin(), candidates.end(), [&](const Candidate& c) {
        return data.markers[c.index].bp > 0;
      });
      for (auto it = unknown; it != candidates.end(); ++it) {
        dropped.add("with no base-pair position to place on the genetic map");
        // The entry is cleared before the marker leaves the candidates, since its index is lost
        // with it.
        sel.frequencies[it->index].clear();
      }
      candidates.erase(unknown, candidates.end());
      // A chromosome left without markers is skipped, as the code below looks at its first and
      // last marker.
      if (candidates.empty()) continue;
    }
    for (Candidate& c : candidates) {
      const Marker& m = data.markers[c.index];
      if (onMap) {
        bool outside = false;
        c.position = geneticMap.at(chrom, m.bp, outside);
        ++mapped;
        outsideMap += outside;
        continue;
      }
      // At 1 cM per Mb, 2500000 bp are 2.5 cM. Multiplying first can overflow: 1e9 bp at a rate of
      // 1e300 passes through 1e309, which a double cannot hold, while dividing first gives 1e303.
      c.position = useCm ? m.cm : static_cast<double>(m.bp) * opt.cmPerMb / 1e6;
      // The product can overflow where the position itself does not.
      if (!std::isfinite(c.position)) c.position = static_cast<double>(m.bp) / 1e6 * opt.cmPerMb;
      if (!std::isfinite(c.position)) {
        throw InputError(data.where(m) + ": marker " + m.name + " at " + std::to_string(m.bp) +
                         " bp is beyond the range of cM positions at --cm-per-mb " +
                         formatNumber(opt.cmPerMb));
      }
    }
    // Base pairs break ties in cM, and the stable sort leaves markers equal in both in their
    // previous order, so the result is the same from run to run.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& x, const Candidate& y) {
      if (x.position != y.position) return x.position < y.position;
      return data.markers[x.index].bp < data.markers[y.index].bp;
    });
    considered += candidates.size();
    if (chrom.unplaced()) {
      unlinked(candidates, chrom.name, unplaced);
      continue;
    }
    // After the sort, equal first and last positions mean that all are equal. A lone marker is not
    // such a case and stays an ordinary chromosome with no distances.
    const bool samePosition = candidates.size() > 1 && candidates.front().position == candidates.back().position;
    if (samePosition) {
      samePlace.push_back(chrom.name + " (" + std::to_string(candidates.size()) + ")");
    } else {
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        // Once false this stays false: a single marker of three alleles on any chromosome looked
        // at here turns the default selection off for the whole dataset. Chromosomes with all
        // markers at one place do not take part.
        twoAlleles = twoAlleles && data.markers[candidates[i].index].alleles.size() <= 2;
        if (i == 0) continue;
        ++intervals;
        close += candidates[i].position - candidates[i - 1].position < selection::kCloseCm;
      }
    }
    placed.push_back({chrom, std::move(candidates), samePosition,
                      chrom.name + (onMap   ? ": genetic map"
                                    : useCm ? ": cM column"
                                            : ": base pairs at " + formatNumber(opt.cmPerMb) + " cM/Mb")});
  }

  // The default selection, for the steps the user left to it.
  const bool dense = intervals > 0 && twoAlleles &&
                     static_cast<double>(close) > selection::kManyClose * static_cast<double>(intervals);
  // A negative value means that the user did not set the step. Each step is decided by itself, so
  // with --thin-cm given and --ld-prune not, a dense dataset still gets the default pruning.
  const bool defaultPrune = opt.selectByDefault && dense && opt.ldPrune.r2 < 0;
  const bool defaultThin = opt.selectByDefault && dense && opt.thinCm < 0;
  const LdPruning ldPrune = defaultPrune ? LdPruning{selection::kLdR2, selection::kLdWindow, selection::kLdStep}
                                         : opt.ldPrune;
  const double thinCm = defaultThin ? selection::kThinCm : opt.thinCm;

  // The chromosomes are pruned independently, so side by side; the
  // verdicts are applied in order after.
  std::vector<std::vector<LdVerdict>> verdicts(placed.size());
  // When there is no pruning the verdicts stay empty, and the loop below does not look at them.
  if (ldPrune.r2 >= 0) {
    std::vector<std::size_t> pruned;
    for (std::size_t k = 0; k < placed.size(); ++k) {
      // Chromosomes whose markers are all at one place are passed over, as they will be split into
      // unlinked markers.
      if (!placed[k].unlinked) pruned.push_back(k);
    }
    // Each call writes only to its own element of verdicts, which was sized beforehand, so no lock
    // is needed. The frequencies that they share must not be cleared until all calls are done,
    // which is why dropping waits for the next loop.
    forEachInParallel(pruned.size(), opt.threads, [&](std::size_t k) {
      const Placed& p = placed[pruned[k]];
      std::vector<std::size_t> order;
      for (const Candidate& c : p.candidates) order.push_back(c.index);
      verdicts[pruned[k]] = pruneByLd(data.markers, order, sel.frequencies, chosen, ldPrune);
    });
  }
  for (std::size_t k = 0; k < placed.size(); ++k) {
    Placed& p = placed[k];
    const Chromosome& chrom = p.chrom;
    std::vector<Candidate>& candidates = p.candidates;
    if (p.unlinked) {
      unlinked(candidates, chrom.name, sel.chromosomes);
      continue;
    }
    if (ldPrune.r2 >= 0) {
      const std::vector<LdVerdict>& keep = verdicts[k];
      // The partner of a dropped marker is given by its place before pruning. The candidates are
      // moved up in the loop below, so this copy of the original order is what the partner's name
      // is looked up in.
      std::vector<std::size_t> order;
      for (const Candidate& c : candidates) order.push_back(c.index);
      std::size_t to = 0;
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (keep[i].kept) {
          // Writes never run ahead of reads, as to is at most i, so the list can be packed in
          // place without losing a candidate not yet seen.
          candidates[to++] = candidates[i];
        } else {
          sel.frequencies[candidates[i].index].clear();
          ldPairs.push_back(data.markers[order[i]].name + " (r2 " + formatNumber(keep[i].r2) + " with " +
                            data.markers[order[keep[i].with]].name + ")");
        }
      }
      candidates.resize(to);
    }
    OutputChromosome out;
    out.name = chrom.name;
    double last = 0;
    for (const Candidate& c : candidates) {
      if (!out.markers.empty()) {
        // The gap is measured from the last marker kept, not the last one seen. At 0.1 cM, markers
        // at 0, 0.04, 0.08, 0.12 and 0.2 leave those at 0 and 0.12, since 0.2 is only 0.08 from
        // the latter.
        if (thinCm > 0 && c.position - last < thinCm) {
          ++thinned;
          sel.frequencies[c.index].clear();
          continue;
        }
        const double distance = c.position - last;
        // Two finite positions can still be infinitely far apart in a double, as -1.5e308 and
        // 1.5e308 are.
        if (!std::isfinite(distance)) {
          const Marker& m = data.markers[c.index];
          throw InputError(data.where(m) + ": marker " + m.name + " is beyond the range of cM" +
                           " distances from the marker before it on chromosome " + chrom.name);
        }
        // Added only from the second marker kept, which gives one distance fewer than markers. It
        // spans the markers dropped in between, so pruning and thinning do not shorten the
        // chromosome between those that stay.
        out.distances.push_back(distance);
        zeroDistances += distance == 0;
      }
      out.markers.push_back(c.index);
      last = c.position;
    }
    distanceSources.push_back(p.source);
    sel.chromosomes.push_back(std::move(out));
  }
  // Appended after the rest so that the unplaced markers do not shift the numbers of the placed
  // chromosomes.
  sel.chromosomes.insert(sel.chromosomes.end(), unplaced.begin(), unplaced.end());

  // The account.
  const std::size_t kept = sel.kept().size();
  // The notice is set only when at least one step was applied by default; a step that the user set
  // is marked as given within it.
  if (defaultPrune || defaultThin) {
    const std::string prune = "--ld-prune " + formatNumber(ldPrune.r2) + " (window " +
                              std::to_string(ldPrune.window) + ", step " + std::to_string(ldPrune.step) +
                              (defaultPrune ? ")" : ", as given)");
    const std::string thin = "--thin-cm " + formatNumber(thinCm) + (defaultThin ? "" : " (as given)");
    sel.notice = "Markers selected for the linked model: " + std::to_string(kept) + " of " +
                 std::to_string(considered) + " kept by " + prune + " then " + thin + ", as " +
                 std::to_string(close) + " of " + std::to_string(intervals) +
                 " neighbouring markers are closer than " + formatNumber(selection::kCloseCm) +
                 " cM (two-allele markers this dense are in linkage disequilibrium, which the model"
                 " takes as absent); --markers all keeps every marker";
  }
  report.line("Markers: " + std::to_string(data.markers.size()) + " read, " + std::to_string(kept) +
              " written on " + std::to_string(sel.chromosomes.size()) + " chromosomes");
  // These are the drops made before pruning. Pruned and thinned markers are not among them and get
  // lines of their own further down.
  dropped.write(report);
  if (!nonautosomal.empty()) {
    std::vector<std::string> list;
    for (const auto& [name, count] : nonautosomal) list.push_back(name + " (" + std::to_string(count) + ")");
    report.item("not autosomes, left out: " + Report::names(list));
  }
  if (!unplaced.empty()) {
    report.item(std::to_string(unplaced.size()) + " markers on chromosome " + unplaced.front().name +
                " (unplaced) kept as unlinked, each on a chromosome of its own, written last");
  }
  if (!samePlace.empty()) {
    report.item("warning: every marker of chromosome " + Report::names(samePlace) +
                " stands at the same position (no cM and no base pairs that tell them apart);"
                " kept as unlinked, each on a chromosome of its own");
  }
  if (zeroDistances) {
    report.item("warning: " + std::to_string(zeroDistances) +
                " distances of 0 cM written, between markers at the same position, which are"
                " taken as completely linked");
  }
  if (!opt.geneticMaps.empty()) {
    report.item(std::to_string(mapped) + " markers placed by the genetic map, by linear interpolation in"
                " base pairs; " + std::to_string(outsideMap) + " of them outside the map, placed"
                " at the rate of its nearest interval");
  }
  const std::string byDefault = " (the default selection for the linked model)";
  // Written even when nothing was dropped, so that the report shows the pruning and its settings.
  if (ldPrune.r2 >= 0) {
    report.item(std::to_string(ldPairs.size()) + " dropped by --ld-prune " + formatNumber(ldPrune.r2) +
                " (window " + std::to_string(ldPrune.window) + " markers, step " +
                std::to_string(ldPrune.step) + ")" + (defaultPrune ? byDefault : "") +
                ": r2 above it with a marker kept, the rarer of the two dropped; r2 of the most common"
                " allele's count among " +
                (fromAll ? std::string("all typed individuals") : "the founders"));
  }
  if (thinned) {
    report.item(std::to_string(thinned) + " dropped by --thin-cm " + formatNumber(thinCm) +
                (defaultThin ? byDefault : "") + " (closer than that to the marker kept before them)");
  }
  std::vector<std::string> map;
  for (std::size_t c = 0; c < sel.chromosomes.size(); ++c) {
    // The written chromosomes are numbered from 1 whatever their names, and this list is the key
    // between the two: with chromosomes 2 and X kept, 1 stands for 2 and 2 for X.
    map.push_back(std::to_string(c + 1) + " = " + sel.chromosomes[c].name + " (" +
                  std::to_string(sel.chromosomes[c].markers.size()) + ")");
  }
  if (!map.empty()) report.item("chromosomes written (markers): " + Report::names(map, 30));
  if (!distanceSources.empty()) report.item("distances from: " + Report::names(distanceSources, 30));
  report.line("Alleles: numbered 1..k per marker, in ascending numeric order where every label is"
              " a number (" + std::to_string(numeric) +
              " markers), otherwise in byte order of the labels");
  // The wording follows the same order of choice as the counting above: the file first, then
  // everyone, then the founders.
  const std::string source = fromFile ? "the file " + opt.freqFile
                             : fromAll ? "all typed individuals"
                                       : "the " + std::to_string(nFounders) + " founders";
  report.line("Frequencies: from " + source + ", floor " + formatNumber(opt.freqFloor) +
              " then rescaled to sum to 1");
  if (fewFounders) {
    report.item("from all " + std::to_string(nTyped) + " typed individuals because only " +
                std::to_string(typedFounders) + " founders are typed (fewer than " +
                std::to_string(kFewFounders) + "); --freq-from founders uses the founders anyway");
  }
  if (!notInFile.empty()) {
    report.item(std::to_string(notInFile.size()) + " markers not in " + opt.freqFile +
                ", counted from the founders instead: " + Report::names(notInFile));
  }
  if (!unmatched.empty()) {
    report.item(std::to_string(unmatched.size()) + " markers whose alleles in " + opt.freqFile +
                " name none of the alleles in the data, counted from the founders instead: " +
                Report::names(unmatched));
  }
  if (!fellBack.empty()) {
    // With a frequency file, source names the file, but the markers listed here were first tried
    // on the founders, so the text has to say that instead.
    report.item(std::to_string(fellBack.size()) + " markers with no allele among " +
                (fromFile ? std::string("the founders") : source) +
                ", counted from all typed individuals instead: " + Report::names(fellBack));
  }
  if (!ldPairs.empty()) {
    report.line("Dropped by --ld-prune, with the marker kept that they are in LD with:");
    for (const std::string& p : ldPairs) report.item(p);
  }
  return sel;
}

}  // namespace pedtally::prep
