#include "engine/genotype_store.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "files/genotype_reader.h"
#include "engine/parallel_for.h"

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
  const std::uint8_t* p = codes_[static_cast<std::size_t>(x)] + k.offset;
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
  // Not zeroed: both ways of loading write every byte of every marker.
  if (blockLeft_ > 0) {
    codes_.push_back(blockNext_);
    blockNext_ += bytesPerIndividual_;
    --blockLeft_;
  } else {
    ownCodes_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(bytesPerIndividual_));
    codes_.push_back(ownCodes_.back().get());
  }
  exceptions_.emplace_back();
}

void GenotypeStore::setGenotype(int marker, int a1, int a2) {
  setGenotypeOf(static_cast<int>(codes_.size()) - 1, marker, a1, a2);
}

void GenotypeStore::setGenotypeOf(int x, int marker, int a1, int a2) {
  const MarkerCoding& k = coding_[static_cast<std::size_t>(marker)];
  std::uint8_t* p = codes_[static_cast<std::size_t>(x)] + k.offset;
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

void GenotypeStore::FreeBlock::operator()(std::uint8_t* p) const { std::free(p); }

void GenotypeStore::reserveCodeBlock(std::size_t count) {
  // Huge pages take a fault of the kernel per 2 MB instead of per 4 kB as
  // the codes are first written (a tenth of a second per GB of codes).
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const std::size_t bytes = (count * bytesPerIndividual_ + kHugePage - 1) / kHugePage * kHugePage;
  if (bytes == 0) return;
  auto* block = static_cast<std::uint8_t*>(std::aligned_alloc(kHugePage, bytes));
  if (!block) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  ::madvise(block, bytes, MADV_HUGEPAGE);  // a request only: without it, small pages
#endif
  blocks_.emplace_back(block);
  blockNext_ = block;
  blockLeft_ = count;
}

namespace {

// Transposes an 8 x 8 matrix of bytes held in eight words (byte i of a[j]
// is element j, i) by swapping ever smaller blocks: 4 x 4, 2 x 2, 1 x 1.
void transpose8x8(std::uint64_t (&a)[8]) {
  for (int j = 0; j < 4; ++j) {
    const std::uint64_t t = ((a[j] >> 32) ^ a[j + 4]) & 0x00000000ffffffffull;
    a[j] ^= t << 32;
    a[j + 4] ^= t;
  }
  for (int j : {0, 1, 4, 5}) {
    const std::uint64_t t = ((a[j] >> 16) ^ a[j + 2]) & 0x0000ffff0000ffffull;
    a[j] ^= t << 16;
    a[j + 2] ^= t;
  }
  for (int j : {0, 2, 4, 6}) {
    const std::uint64_t t = ((a[j] >> 8) ^ a[j + 1]) & 0x00ff00ff00ff00ffull;
    a[j] ^= t << 8;
    a[j + 1] ^= t;
  }
}

}  // namespace

void GenotypeStore::setTwoBitGenotypes(const std::vector<TwoBitColumn>& columns,
                                       const std::vector<std::size_t>& source, const std::vector<int>& isTyped,
                                       int threads) {
  const std::size_t nx = codes_.size();
  typed = isTyped;
  // A marker whose four genotypes all have one-byte codes is copied a
  // block at a time; any other (never one of a .bed) a genotype at a time,
  // markers in order, so that each individual's exceptions stay sorted.
  std::vector<std::size_t> blocked;
  std::vector<std::array<std::uint8_t, 4>> codeOf(columns.size());
  for (std::size_t m = 0; m < columns.size(); ++m) {
    const int marker = static_cast<int>(m);
    bool oneByte = coding_[m].width == 1;
    for (unsigned c = 0; c < 4 && oneByte; ++c) {
      const std::uint32_t code = encode(marker, columns[m].alleles[c][0], columns[m].alleles[c][1]);
      oneByte = code != coding_[m].escape;
      codeOf[m][c] = static_cast<std::uint8_t>(code);
    }
    if (oneByte) {
      blocked.push_back(m);
      continue;
    }
    for (std::size_t x = 0; x < nx; ++x) {
      const unsigned c = static_cast<unsigned>(columns[m].words[source[x] / 32] >> (2 * (source[x] % 32))) & 3u;
      setGenotypeOf(static_cast<int>(x), marker, columns[m].alleles[c][0], columns[m].alleles[c][1]);
    }
  }

  // Chunks of markers few enough that their rows' current bytes and their
  // tables stay in the cache while the individuals are walked. Within a
  // chunk, eight individuals in a row who are eight in a row of the rows
  // (two bytes of each, on a byte boundary) and eight markers with codes
  // side by side take two table reads a marker and one 8 x 8 transpose:
  // eight stores instead of 64. The rest go one code at a time.
  //
  // Threads take ranges of individuals (whole groups of eight): each writes
  // only its individuals' codes.
  constexpr std::size_t kChunk = 64, kGroup = 8;
  constexpr bool kLittleEndian = std::endian::native == std::endian::little;
  auto fillRange = [&](std::size_t first, std::size_t last) {
    std::vector<std::array<std::uint32_t, 256>> spread(kChunk);  // a row's byte to its four codes
    for (std::size_t t = 0; t < blocked.size(); t += kChunk) {
      const std::size_t width = std::min(kChunk, blocked.size() - t);
      const std::size_t* chunk = blocked.data() + t;
      for (std::size_t j = 0; j < width; ++j) {
        const std::array<std::uint8_t, 4>& to = codeOf[chunk[j]];
        for (unsigned v = 0; v < 256; ++v) {
          spread[j][v] = to[v & 3] | std::uint32_t{to[(v >> 2) & 3]} << 8 | std::uint32_t{to[(v >> 4) & 3]} << 16 |
                         std::uint32_t{to[v >> 6]} << 24;
        }
      }
      // Groups of eight markers whose codes lie side by side.
      std::size_t grouped = 0;
      while (grouped + kGroup <= width && chunk[grouped + kGroup - 1] == chunk[grouped] + kGroup - 1) {
        grouped += kGroup;
      }
      auto oneAtATime = [&](std::size_t x, std::size_t from) {
        const std::size_t word = source[x] / 32;
        const unsigned shift = static_cast<unsigned>(2 * (source[x] % 32));
        std::uint8_t* to = codes_[x];
        for (std::size_t j = from; j < width; ++j) {
          const std::size_t m = chunk[j];
          to[coding_[m].offset] = codeOf[m][static_cast<unsigned>(columns[m].words[word] >> shift) & 3u];
        }
      };
      std::size_t x = first;
      while (x < last) {
        const std::size_t s = source[x];
        bool run = kLittleEndian && grouped && s % kGroup == 0 && x + kGroup <= last;
        for (std::size_t k = 1; run && k < kGroup; ++k) run = source[x + k] == s + k;
        if (!run) {
          oneAtATime(x++, 0);
          continue;
        }
        for (std::size_t g = 0; g < grouped; g += kGroup) {
          std::uint64_t a[kGroup];
          for (std::size_t j = 0; j < kGroup; ++j) {
            const auto* row = reinterpret_cast<const std::uint8_t*>(columns[chunk[g + j]].words) + s / 4;
            a[j] = spread[g + j][row[0]] | std::uint64_t{spread[g + j][row[1]]} << 32;
          }
          transpose8x8(a);
          const std::uint32_t offset = coding_[chunk[g]].offset;
          for (std::size_t k = 0; k < kGroup; ++k) std::memcpy(codes_[x + k] + offset, &a[k], kGroup);
        }
        for (std::size_t k = 0; k < kGroup; ++k) oneAtATime(x + k, grouped);
        x += kGroup;
      }
    }
  };
  parallelFor((nx + kGroup - 1) / kGroup, threads, [&](std::size_t g0, std::size_t g1) {
    fillRange(g0 * kGroup, std::min(nx, g1 * kGroup));
  });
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
  allocateOr([&] { feed.fill(store); },
             [&] { fatal("Cannot allocate memory for the genotypes of the individuals\n"); });
  printFamilyLines(store);
}

void printFamilyLines(const GenotypeStore& store) {
  say(" ---No. families: %d\n", static_cast<int>(store.famId.size()));
  say(" ---Families:");
  for (int id : store.famId) say(" %d", id);
  say("\n");
}

}  // namespace pedtally
