#include "genotype_store.h"

#include <algorithm>
#include <cstring>

#include "genotype_reader.h"

namespace pedtally {

void GenotypeStore::layout(const MarkerMap& map) {
  coding_.clear();
  chromStart_.assign(1, 0);
  std::uint32_t offset = 0;
  for (int c = 0; c < map.nChrom; ++c) {
    for (int m = 0; m < map.nMarkers[c]; ++m) {
      MarkerCoding k{};
      k.nAlleles = map.nAlleles[c][m];
      const long long n = k.nAlleles;
      const long long escape = (n + 1) * (n + 1);
      if (escape < 255) {
        k.width = 1;
      } else if (escape < 65535) {
        k.width = 2;
      } else {
        k.width = 8;
      }
      if (k.width != 8) {
        k.typedCodes = static_cast<std::uint32_t>(n * n);
        k.escape = static_cast<std::uint32_t>(escape);
      }
      k.offset = offset;
      offset += k.width;
      coding_.push_back(k);
    }
    chromStart_.push_back(static_cast<int>(coding_.size()));
  }
  bytesPerIndividual_ = offset;
  escapes_.assign(coding_.size(), 0);
}

std::uint32_t GenotypeStore::encode(int marker, int a1, int a2) const {
  const MarkerCoding& k = coding_[static_cast<std::size_t>(marker)];
  const int n = k.nAlleles;
  if (a1 >= 1 && a1 <= n && a2 >= 1 && a2 <= n) {
    return static_cast<std::uint32_t>((a1 - 1) * n + (a2 - 1));
  }
  if (a1 == 0 && a2 >= 0 && a2 <= n) return k.typedCodes + static_cast<std::uint32_t>(a2);
  if (a2 == 0 && a1 >= 1 && a1 <= n) return k.typedCodes + static_cast<std::uint32_t>(n + a1);
  return k.escape;
}

void GenotypeStore::decode(int x, int marker, int& a1, int& a2) const {
  const MarkerCoding& k = coding_[static_cast<std::size_t>(marker)];
  const std::uint8_t* p = codes_[static_cast<std::size_t>(x)].get() + k.offset;
  if (k.width == 8) {
    std::int32_t raw[2];
    std::memcpy(raw, p, sizeof raw);
    a1 = raw[0];
    a2 = raw[1];
    return;
  }
  const std::uint32_t c = code(x, marker);
  const int n = k.nAlleles;
  if (c < k.typedCodes) {
    a1 = static_cast<int>(c) / n + 1;
    a2 = static_cast<int>(c) % n + 1;
  } else if (c < k.escape) {
    const int r = static_cast<int>(c - k.typedCodes);
    if (r <= n) {
      a1 = 0;
      a2 = r;
    } else {
      a1 = r - n;
      a2 = 0;
    }
  } else {
    const auto& list = exceptions_[static_cast<std::size_t>(x)];
    auto it = std::lower_bound(list.begin(), list.end(), static_cast<std::uint32_t>(marker),
                               [](const GenotypeException& e, std::uint32_t m) { return e.marker < m; });
    a1 = it->allele1;
    a2 = it->allele2;
  }
}

void GenotypeStore::addFamily(int id, int size) {
  famId.push_back(id);
  nInd.push_back(size);
  firstIndividual.push_back(static_cast<int>(indId.size()));
}

void GenotypeStore::addIndividual(int fam, int id, int father, int mother) {
  family.push_back(fam);
  indId.push_back(id);
  fatherId.push_back(father);
  motherId.push_back(mother);
  codes_.push_back(std::make_unique<std::uint8_t[]>(bytesPerIndividual_));
  exceptions_.emplace_back();
}

void GenotypeStore::setGenotype(int marker, int a1, int a2) {
  setGenotypeOf(static_cast<int>(codes_.size()) - 1, marker, a1, a2);
}

void GenotypeStore::setGenotypeOf(int x, int marker, int a1, int a2) {
  const MarkerCoding& k = coding_[static_cast<std::size_t>(marker)];
  std::uint8_t* p = codes_[static_cast<std::size_t>(x)].get() + k.offset;
  if (k.width == 8) {
    const std::int32_t raw[2] = {a1, a2};
    std::memcpy(p, raw, sizeof raw);
    return;
  }
  const std::uint32_t c = encode(marker, a1, a2);
  if (c == k.escape) {
    exceptions_[static_cast<std::size_t>(x)].push_back({static_cast<std::uint32_t>(marker), a1, a2});
    escapes_[static_cast<std::size_t>(marker)] = 1;
  }
  p[0] = static_cast<std::uint8_t>(c);
  if (k.width == 2) p[1] = static_cast<std::uint8_t>(c >> 8);
}

void GenotypeStore::setTyped(int t) { typed.push_back(t); }

void GenotypeStore::reserveIndividuals(std::size_t more) {
  const std::size_t need = indId.size() + more;
  if (need <= indId.capacity()) return;
  const std::size_t room = std::max(need, 2 * indId.capacity());
  family.reserve(room);
  indId.reserve(room);
  fatherId.reserve(room);
  motherId.reserve(room);
  typed.reserve(room);
  codes_.reserve(room);
  exceptions_.reserve(room);
}

namespace {

struct CompactSink {
  GenotypeStore& store;
  const std::vector<int>& chromStart;

  void reserveFamilies(int n) {
    const std::size_t count = reserveAhead(n);
    store.famId.reserve(count);
    store.nInd.reserve(count);
    store.firstIndividual.reserve(count);
  }
  void beginFamily(int famId, int nInd) {
    store.addFamily(famId, nInd);
    store.reserveIndividuals(reserveAhead(nInd));
  }
  void beginIndividual(int indId, int fatherId, int motherId) {
    store.addIndividual(static_cast<int>(store.famId.size()) - 1, indId, fatherId, motherId);
  }
  void beginChromosome(int) {}
  void genotype(int c, int m, int a1, int a2) {
    store.setGenotype(chromStart[static_cast<std::size_t>(c)] + m, a1, a2);
  }
  void endIndividual(int typed) { store.setTyped(typed); }
};

}  // namespace

void loadCompactGenotypes(const char* path, const MarkerMap& map, GenotypeStore& store) {
  store.layout(map);
  CompactSink sink{store, store.chromosomeStart()};
  readGenotypeFile(path, map.nChrom, map.nMarkers, map.nAlleles, sink);
}

void loadCompactGenotypes(GenotypeFeed& feed, const MarkerMap& map, GenotypeStore& store) {
  store.layout(map);
  CompactSink sink{store, store.chromosomeStart()};
  FeedTokens in(feed);
  readGenotypes(in, map.nChrom, map.nMarkers, map.nAlleles, sink);
}

}  // namespace pedtally
