/*
 * Puts individuals into the clusters of a --within file and gives each cluster its own allele
 * frequencies. The calls go in order: readClusters numbers the clusters and fills `of`,
 * countClusterFrequencies fills `frequencies` from it, and clustersFile writes both out. The
 * cluster number is the index shared by `names`, `of` and `frequencies`. Who counts as typed
 * depends on the marker selection, so the first two steps need the same one.
 */
#include "prep/clusters.h"

#include <map>
#include <utility>

#include "prep/frequencies.h"
#include "prep/line_reader.h"
#include "prep/run_files.h"

namespace pedtally::prep {

namespace {

// With an allele at any written marker.
std::vector<char> typedPeople(const Dataset& data, const MarkerSelection& sel) {
  // One array of words gathers the carriers over all kept markers, so an individual typed at a
  // single one of them counts.
  std::vector<std::uint64_t> carriers(CallColumn::wordsFor(data.people.size()), 0);
  for (std::size_t k : sel.kept()) data.markers[k].calls.markCarriers(carriers);
  std::vector<char> typed(data.people.size());
  for (std::size_t i = 0; i < typed.size(); ++i) {
    // Each individual has two bits in the words, and the lower one is read. With 32 individuals to
    // a word, for example, individual 33 would be at bit 2 of word 1.
    typed[i] = static_cast<char>((carriers[i / CallColumn::kPerWord] >> (2 * (i % CallColumn::kPerWord))) & 1);
  }
  return typed;
}

}  // namespace

Clusters readClusters(const std::string& path, const Dataset& data, const MarkerSelection& sel) {
  std::map<std::pair<std::string, std::string>, std::size_t> index;
  for (std::size_t i = 0; i < data.people.size(); ++i) index[{data.people[i].family, data.people[i].id}] = i;
  Clusters clusters;
  // -1 stays for individuals the file does not name; that is accepted below for those without an
  // allele at a kept marker.
  clusters.of.assign(data.people.size(), -1);
  std::map<std::string, int> numbers;
  std::vector<std::string> tokens;
  LineReader in(path);
  std::size_t nobody = 0;
  std::vector<std::string> unknown;
  while (in.next(tokens)) {
    if (tokens.size() != 3) {
      in.fail("3 fields (family, individual, cluster)", std::to_string(tokens.size()) + " fields");
    }
    // The size is taken before the insertion, so the first name gets 0 and the next new one 1, in
    // step with the push to `names`. This comes before the individual is looked up, so a cluster
    // whose lines all name people outside the data still gets a number.
    const auto [named, added] = numbers.emplace(tokens[2], static_cast<int>(numbers.size()));
    if (added) clusters.names.push_back(tokens[2]);
    const auto who = index.find({tokens[0], tokens[1]});
    if (who == index.end()) {
      ++nobody;
      // Ten names are enough for the report; `nobody` goes on counting, and the message ends in
      // "..." when it is the larger.
      if (unknown.size() < 10) unknown.push_back(tokens[0] + ":" + tokens[1]);
      continue;
    }
    int& cluster = clusters.of[who->second];
    // Repeating an individual's line with the same cluster is harmless; a different cluster is an
    // error.
    if (cluster >= 0 && cluster != named->second) {
      in.fail("one cluster for " + escaped(tokens[0] + ":" + tokens[1]),
              "a second one, " + shown(tokens[2]) + " after " + shown(clusters.names[static_cast<std::size_t>(cluster)]));
    }
    cluster = named->second;
  }
  const std::vector<char> typed = typedPeople(data, sel);
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < data.people.size(); ++i) {
    // Checked after the whole file is read, since the lines may come in any order.
    if (typed[i] && clusters.of[i] < 0) missing.push_back(sourceName(data.people[i]));
  }
  if (!missing.empty()) {
    throw InputError(path + ": no cluster for " + std::to_string(missing.size()) +
                     " typed individuals: " + escaped(Report::names(missing)) +
                     " (every typed individual needs one; a cluster of its own will do)");
  }
  if (clusters.names.empty()) throw InputError(path + ": no cluster is named (the file has no line)");
  if (nobody) {
    clusters.unmatched = std::to_string(nobody) + " lines of " + path +
                         " name individuals that are not in the data, and are passed over: " +
                         Report::names(unknown) + (nobody > unknown.size() ? ", ..." : "");
  }
  return clusters;
}

void countClusterFrequencies(Clusters& clusters, const Dataset& data, const Pedigree& ped,
                             const MarkerSelection& sel, const MarkerOptions& opt, Report& report) {
  // As for the pooled frequencies: fewer typed founders than this tell
  // less than the cluster's typed members, related as they are.
  constexpr std::size_t fewFounders = 20;
  const std::vector<char> typed = typedPeople(data, sel);
  const std::size_t k = clusters.names.size();
  // Masks over the whole dataset, one per cluster, because IndividualSet is built from a flag per
  // individual. Untyped individuals are left out of the masks and of both counts.
  std::vector<std::vector<char>> founders(k, std::vector<char>(data.people.size(), 0));
  std::vector<std::vector<char>> members(k, std::vector<char>(data.people.size(), 0));
  std::vector<std::size_t> nMembers(k, 0), nFounders(k, 0);
  for (std::size_t i = 0; i < data.people.size(); ++i) {
    const int c = clusters.of[i];
    if (c < 0 || !typed[i]) continue;
    const auto u = static_cast<std::size_t>(c);
    members[u][i] = 1;
    ++nMembers[u];
    if (ped.founder(i)) {
      founders[u][i] = 1;
      ++nFounders[u];
    }
  }
  report.line("Clusters (--within): " + std::to_string(k) + ", frequencies of each in " +
              std::string(kClustersFileName) + "; pedtally.map keeps the pooled ones");
  // readClusters has no report to write to, so its message waits in `unmatched` until here.
  if (!clusters.unmatched.empty()) report.item(clusters.unmatched);
  const std::vector<std::size_t> kept = sel.kept();
  // Indexed by the dataset's marker number, not by the position in `kept`, so markers that are not
  // kept hold an empty vector.
  clusters.frequencies.assign(k, std::vector<std::vector<double>>(data.markers.size()));
  for (std::size_t c = 0; c < k; ++c) {
    // 19 typed founders are too few and 20 are enough. With any source other than "founders", all
    // typed members are counted.
    const bool fromFounders = opt.freqFrom == "founders" && nFounders[c] >= fewFounders;
    const IndividualSet use(fromFounders ? founders[c] : members[c]);
    std::size_t pooled = 0;
    for (std::size_t m : kept) {
      std::vector<double> freq;
      if (!countFrequencies(data.markers[m], use, freq)) {
        // None of the individuals used has an allele here, so the counts are all zero. The pooled
        // frequencies are copied as they stand, without applying the floor again at this point.
        freq = sel.frequencies[m];
        ++pooled;
      } else {
        applyFloor(freq, opt.freqFloor);
      }
      clusters.frequencies[c][m] = std::move(freq);
    }
    report.item(clusters.names[c] + ": " + std::to_string(nMembers[c]) + " typed individuals, " +
                std::to_string(nFounders[c]) + " of them founders; frequencies from " +
                (fromFounders ? "the founders" : "all of them") +
                (pooled ? "; the pooled ones at " + std::to_string(pooled) +
                              " markers where none of them is typed"
                        : std::string()));
  }
}

std::string clustersFile(const Clusters& clusters, const Pedigree& ped, const MarkerSelection& sel) {
  const std::vector<std::size_t> kept = sel.kept();
  std::string s = "pedtally clusters 1\n" + std::to_string(clusters.names.size()) + " clusters\n";
  for (const std::string& name : clusters.names) s += name + "\n";
  // One line per cluster and kept marker, all markers of the first cluster first. Before
  // countClusterFrequencies has run, this loop has nothing to write.
  for (const auto& perMarker : clusters.frequencies) {
    for (std::size_t m : kept) appendFrequencyLine(s, perMarker[m]);
  }
  s += std::to_string(ped.order.size()) + " individuals\n";
  for (int idx : ped.order) {
    const auto i = static_cast<std::size_t>(idx);
    // Clusters are numbered from 1 in the file, in the order of the names above, and 0 means none:
    // `of` values -1, 0, 1 are written as 0, 1, 2.
    s += std::to_string(ped.famId[i]) + " " + std::to_string(ped.indId[i]) + " " +
         std::to_string(clusters.of[i] + 1) + "\n";
  }
  return s;
}

}  // namespace pedtally::prep
