// Writes a result file of any size for the tests and benchmarks of the
// report, so that no large file needs to be kept in the repository.
//
//   make_result_file ROWS FLAGGED OUT
//
// Families of 100 individuals, pairs within and across them. Every class of
// (putative, inferred) relationship the report tells apart occurs, flagged
// and not; FLAGGED of the ROWS are flagged, spread evenly over the file.
// The IBS shares sit near what each inferred relationship would give, and
// the LODs are consistent with the inferred relationship being the best.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* kNames[] = {"MZ twins", "parent/offspring", "full sibs", "half sibs", "unrelated", "other"};
// Expected shares of IBS 0 and IBS 2 per inferred relationship (loosely).
const double kIbs0[] = {0.0, 0.0, 0.05, 0.10, 0.15};
const double kIbs2[] = {0.98, 0.50, 0.48, 0.35, 0.25};

std::uint64_t next(std::uint64_t& s) {
  std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s ROWS FLAGGED OUT\n", argv[0]);
    return 2;
  }
  const std::int64_t rows = std::strtoll(argv[1], nullptr, 10);
  const std::int64_t flagged = std::strtoll(argv[2], nullptr, 10);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (!out || rows < 0 || flagged < 0 || flagged > rows) {
    std::fprintf(stderr, "%s: bad arguments or cannot write %s\n", argv[0], argv[3]);
    return 2;
  }
  std::fputs(",,,,putative,inferred,,IBS,,,LOD,LOD,LOD,LOD,LOD\n"
             "fam1,ind1,fam2,ind2,relationship,relationship,0,1,2,n_typed,MZtwins,par/off,"
             "fullsibs,halfsibs,unrelated\n\n",
             out);
  std::uint64_t rng = 1;
  const int n = 200;  // markers typed
  std::int64_t flaggedSoFar = 0;
  for (std::int64_t i = 0; i < rows; ++i) {
    // Flag row i when the running share falls behind FLAGGED / ROWS.
    bool flag = (i + 1) * flagged / (rows ? rows : 1) > flaggedSoFar;
    flaggedSoFar += flag;
    std::uint64_t r = next(rng);
    int putative, inferred;
    if (flag) {
      // Mostly recorded relatives that look unrelated, and across-family
      // pairs that look related; now and then a putative "other".
      putative = static_cast<int>(r % 6);
      inferred = static_cast<int>((r >> 8) % 5);
      if (inferred == putative) inferred = (inferred + 1) % 5;
    } else {
      // Mostly unrelated; a few of each relationship, correctly inferred.
      int k = static_cast<int>(r % 1000);
      putative = k < 2 ? 0 : k < 12 ? 1 : k < 30 ? 2 : k < 45 ? 3 : k < 50 ? 5 : 4;
      inferred = putative == 5 ? 4 : putative;
    }
    double u = static_cast<double>((r >> 20) % 1000) / 1000.0 - 0.5;
    int ibs0 = static_cast<int>(n * kIbs0[inferred] * (1 + 0.4 * u));
    int ibs2 = static_cast<int>(n * kIbs2[inferred] * (1 - 0.2 * u));
    if (ibs0 + ibs2 > n) ibs2 = n - ibs0;
    int ibs1 = n - ibs0 - ibs2;
    double lod[5];
    for (int k = 0; k < 5; ++k) lod[k] = -1.0 - static_cast<double>((r >> (8 + 4 * k)) % 40);
    lod[inferred] = 0.0;
    if (putative < 5 && putative != inferred) {
      double shortfall = 2.01 + static_cast<double>((r >> 40) % 4000) / 100.0;
      lod[putative] = flag ? -shortfall : -0.5;
    }
    if (putative == 0 && inferred != 0 && (r >> 50) % 4 == 0) lod[0] = -1.0 / 0.0;  // -inf
    // Family 1 + i / 4950 holds 4950 pairs (of 100 individuals); every
    // tenth pair names an individual of the next family.
    std::int64_t fam = 1 + i / 4950, within = i % 4950;
    int a = static_cast<int>(within / 50) + 1, b = static_cast<int>(within % 50) + 51;
    std::int64_t fam2 = within % 10 == 0 ? fam + 1 : fam;
    char lods[5][32];
    for (int k = 0; k < 5; ++k) {
      if (lod[k] == -1.0 / 0.0) {
        std::snprintf(lods[k], sizeof lods[k], "-inf");
      } else {
        std::snprintf(lods[k], sizeof lods[k], "%.2f", lod[k]);
      }
    }
    std::fprintf(out, "%" PRId64 ",%d,%" PRId64 ",%d,%s,%s,%d,%d,%d,%d,%s,%s,%s,%s,%s,%s\n", fam, a,
                 fam2, b, kNames[putative], kNames[inferred], ibs0, ibs1, ibs2, n, lods[0], lods[1],
                 lods[2], lods[3], lods[4], flag ? "<<<<" : "");
    if (within == 4949 || i + 1 == rows) std::fputs("\n", out);
  }
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "%s: writing %s failed\n", argv[0], argv[3]);
    return 1;
  }
  return 0;
}
