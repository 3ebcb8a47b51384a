/*
 * Reads the allele frequencies of each cluster and the cluster of each individual, and builds a
 * set of scoring tables per cluster from them. readClusterFile goes through the file strictly in
 * order, holds it against the run's map and throws at the first line that does not fit.
 * ClusterTables::assign turns its (family, individual) entries into one index per individual of
 * the store. build calls assign first, then gives each cluster its own map, marker tables and,
 * where the run has one, fast kernel.
 */
#include "engine/cluster_tables.h"

#include <climits>
#include <cmath>
#include <sstream>

namespace pedtally {

namespace {

// The next line, split at white space; a file cut short is refused.
std::vector<std::string> nextLine(std::istream& in, long& line, const char* expected) {
  std::string text;
  if (!std::getline(in, text)) {
    throw ClusterFileError("the file ends at line " + std::to_string(line) + ", before " + expected);
  }
  // Counted once the line is read, so that a caller's error names the line at hand. A blank line
  // counts too and comes back with no tokens, which the callers' checks refuse.
  ++line;
  std::istringstream words(text);
  std::vector<std::string> tokens;
  for (std::string w; words >> w;) tokens.push_back(w);
  return tokens;
}

// Reads a whole token as a number from 0 to INT_MAX, so that the callers' casts to int keep its
// value. "12x" fails because only 2 of its 3 characters are used; a token stoll throws on fails
// because `used` is set to 0 and no token is empty.
long long wholeNumber(const std::string& token, long line, const char* what) {
  std::size_t used = 0;
  long long v = -1;
  try {
    v = std::stoll(token, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != token.size() || v < 0 || v > INT_MAX) {
    throw ClusterFileError("line " + std::to_string(line) + ": expected " + what);
  }
  return v;
}

}  // namespace

ClusterFile readClusterFile(std::istream& in, const MarkerMap& map) {
  long line = 0;
  if (nextLine(in, line, "its first line") != std::vector<std::string>{"pedtally", "clusters", "1"}) {
    throw ClusterFileError("line 1: expected \"pedtally clusters 1\"");
  }
  std::vector<std::string> t = nextLine(in, line, "the number of clusters");
  if (t.size() != 2 || t[1] != "clusters") throw ClusterFileError("line 2: expected \"K clusters\"");
  const long long k = wholeNumber(t[0], line, "the number of clusters, 1 or more");
  if (k < 1 || k > 1000000) throw ClusterFileError("line 2: expected from 1 to 1000000 clusters");
  ClusterFile file;
  for (long long c = 0; c < k; ++c) {
    t = nextLine(in, line, "a cluster's name");
    if (t.size() != 1) throw ClusterFileError("line " + std::to_string(line) + ": expected a cluster's name");
    file.names.push_back(t[0]);
  }
  file.frequencies.resize(static_cast<std::size_t>(k));
  for (FrequencyTable& table : file.frequencies) {
    table.resize(static_cast<std::size_t>(map.nChrom));
    for (int c = 0; c < map.nChrom; ++c) {
      for (int m = 0; m < map.nMarkers[c]; ++m) {
        t = nextLine(in, line, "the frequencies of every cluster at every marker of the map");
        const int n = map.nAlleles[c][m];
        // A marker with 2 alleles needs three tokens, such as "2 0.3 0.7". The count is compared
        // as text, so "02" is refused.
        if (t.size() != static_cast<std::size_t>(n) + 1 || t[0] != std::to_string(n)) {
          throw ClusterFileError("line " + std::to_string(line) + ": expected the " + std::to_string(n) +
                                 " alleles of marker " + std::to_string(m + 1) + " of chromosome " +
                                 std::to_string(c + 1) + " and their frequencies, as the map has them");
        }
        std::vector<double> freq;
        for (std::size_t a = 1; a < t.size(); ++a) {
          char* end = nullptr;
          const double f = std::strtod(t[a].c_str(), &end);
          // strtod stops at the first character it cannot read, so *end catches "0.3x". The
          // isfinite test is needed for "nan", which neither range comparison would catch.
          if (*end != '\0' || !std::isfinite(f) || f < 0 || f > 1) {
            throw ClusterFileError("line " + std::to_string(line) + ": expected a frequency from 0 to 1");
          }
          freq.push_back(f);
        }
        table[static_cast<std::size_t>(c)].push_back(std::move(freq));
      }
    }
  }
  t = nextLine(in, line, "the number of individuals");
  if (t.size() != 2 || t[1] != "individuals") {
    throw ClusterFileError("line " + std::to_string(line) + ": expected \"N individuals\" after the frequencies");
  }
  const long long n = wholeNumber(t[0], line, "the number of individuals");
  for (long long i = 0; i < n; ++i) {
    t = nextLine(in, line, "every individual the file counts");
    if (t.size() != 3) throw ClusterFileError("line " + std::to_string(line) + ": expected FAMILY INDIVIDUAL CLUSTER");
    const long long cluster = wholeNumber(t[2], line, "a cluster number");
    if (cluster > k) throw ClusterFileError("line " + std::to_string(line) + ": cluster " + t[2] + " of " + std::to_string(k));
    const auto fam = static_cast<int>(wholeNumber(t[0], line, "a family number"));
    const auto ind = static_cast<int>(wholeNumber(t[1], line, "an individual number"));
    // The file's cluster 3 becomes index 2 and its 0 becomes -1. emplace leaves an earlier entry
    // as it was and reports false, which is how a repeated individual is found.
    if (!file.clusterOf.emplace(std::pair{fam, ind}, static_cast<int>(cluster) - 1).second) {
      throw ClusterFileError("line " + std::to_string(line) + ": family " + t[0] + ", individual " + t[1] +
                             " is given a second time");
    }
  }
  return file;
}

void ClusterTables::assign(const ClusterFile& file, const GenotypeStore& store) {
  cluster_.assign(store.indId.size(), -1);
  for (std::size_t x = 0; x < store.indId.size(); ++x) {
    const int fam = store.famId[static_cast<std::size_t>(store.family[x])];
    const auto at = file.clusterOf.find({fam, store.indId[x]});
    if (at != file.clusterOf.end()) cluster_[x] = at->second;
    // Only typed individuals must have a cluster; the others may stay at -1. A typed one that the
    // file lists with cluster 0 also has -1 here and is refused.
    if (store.typed[x] == 1 && cluster_[x] < 0) {
      throw ClusterFileError("no cluster for family " + std::to_string(fam) + ", individual " +
                             std::to_string(store.indId[x]));
    }
  }
}

void ClusterTables::build(const ClusterFile& file, const MarkerMap& map, const GenotypeStore& store,
                          double doubledErrorRate, int threads, const MarkerTables& pooledTables,
                          const FastKernel* pooled, bool vector) {
  assign(file, store);
  maps_.assign(file.frequencies.size(), map);
  sets_.clear();
  for (std::size_t c = 0; c < maps_.size(); ++c) {
    // Each copy of the run's map differs from it only in these frequencies, which must have been
    // read against the same map for the rows to match its markers.
    maps_[c].alleleFreq = file.frequencies[c];
    sets_.push_back(std::make_unique<Set>());
    Set& s = *sets_.back();
    // Copied for the layout of the pooled tables, then refilled with what this cluster's
    // frequencies give.
    s.tables = pooledTables;
    s.tables.refill(maps_[c], store, doubledErrorRate, threads);
    if (!pooled) continue;
    s.fast.build(store, s.tables, threads, vector);
    // The kernel counts as usable only if its passPairs and its scratch sizes, for 1 pair and for
    // kMaxPairs, equal the pooled kernel's. One mismatch leaves hasFast false, and fast(c) then
    // returns null for this cluster alone.
    s.hasFast = s.fast.passPairs() == pooled->passPairs();
    for (int pairs : {1, FastKernel::kMaxPairs}) {
      s.hasFast = s.hasFast && FastKernel::Scratch::bytesFor(s.fast, pairs) ==
                                   FastKernel::Scratch::bytesFor(*pooled, pairs);
    }
  }
}

}  // namespace pedtally
