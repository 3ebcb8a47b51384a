// pedsim: writes simulated pedigrees with marker genotypes (pedtally.map and
// pedtally.gen) for PedTally's examples, tests and benchmarks.
//
// Build: g++ -std=c++20 -O2 -Wall -Wextra -ffp-contract=off -o pedsim tools/pedsim.cpp
//
// Model: markers are in linkage equilibrium; founders draw each allele from the
// marker's frequencies; in every meiosis the transmitted grand-parental
// haplotype is chosen with probability 1/2 at the first marker of a chromosome
// and switches between neighbouring markers independently with the Kosambi
// recombination fraction of the written distance (the same function PedTally
// uses). Array mode (--array) draws the founders instead from panels of
// ancestral haplotypes with linkage disequilibrium, one or two populations
// and admixed founders, with SNPs at base-pair positions (see Panels); the
// gene dropping is the same.
//
// Reproducibility: every random number comes from std::mt19937_64 through the
// small helpers in Rng (no std::*_distribution, whose output differs between
// standard libraries). Each family has its own generator streams, so a family
// can be regenerated on its own. Allele frequencies are integers in parts per
// million and distances are integers in thousandths of a cM; both are written
// exactly, so the file describes precisely the model the data were drawn from.
// The only libm call is std::exp (the Kosambi function, and in array mode
// the chance of a block or piece boundary over an interval).
//
// Memory: the map and the pedigree structure are held in full (small); the
// genotypes of one family at a time (two bytes per individual and marker).

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---------------------------------------------------------------- random numbers

uint64_t mix64(uint64_t x) {
    // The xor-shifts and the multiplications by odd constants can each be undone modulo 2^64, so
    // different inputs always give different outputs. Neighbouring values such as family indexes 6
    // and 7 therefore come out as unrelated-looking but distinct words.
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

enum Stream : uint64_t {
    kMapStream = 1, kPedStream, kErrStream, kGenoStream, kNoiseStream,
    // array mode only
    kPanelStream, kFounderStream, kPopulationStream
};

// The purpose is mixed into the seed first and the index is added before the outer mix. Within one
// seed and purpose, two different indexes can never give the same result, because mix64 maps
// distinct inputs to distinct outputs.
uint64_t streamSeed(uint64_t seed, Stream purpose, uint64_t index) {
    return mix64(mix64(seed ^ mix64(purpose)) + index);
}

// Holds one independent stream. The helpers consume different amounts of generator output, and
// some consume none for a zero probability, so adding, removing or reordering calls changes every
// later value drawn from the same object.
struct Rng {
    std::mt19937_64 g;
    explicit Rng(uint64_t s) : g(s) {}
    // Dropping 11 of the 64 bits leaves a 53-bit integer, which a double holds exactly; the
    // largest result is (2^53 - 1) / 2^53, so 1.0 cannot occur.
    double uniform() { return static_cast<double>(g() >> 11) * 0x1.0p-53; }  // [0,1)
    // Uniform in [0,n), n > 0, without bias (Lemire's multiply-and-reject).
    uint64_t below(uint64_t n) {
        // The high 64 bits of the 128-bit product are the result and the low 64 bits tell whether
        // the draw falls in the uneven part that would favour some results.
        unsigned __int128 p = static_cast<unsigned __int128>(g()) * n;
        uint64_t low = static_cast<uint64_t>(p);
        // The rejection limit is smaller than n, so a low half of n or more can be accepted at
        // once. This keeps the slow modulo out of nearly all calls when n is small.
        if (low < n) {
            const uint64_t reject = (0 - n) % n;  // 2^64 mod n
            while (low < reject) {
                p = static_cast<unsigned __int128>(g()) * n;
                low = static_cast<uint64_t>(p);
            }
        }
        return static_cast<uint64_t>(p >> 64);
    }
    // 32-bit draws take the two halves of one 64-bit output in turn (low half
    // first); used where 32 bits are plenty, to halve the generator's work.
    uint32_t next32() {
        // The held half survives calls to the 64-bit helpers, which neither use nor clear it. The
        // result of a 32-bit draw thus depends on how many 32-bit draws came before, not only on
        // the generator's state.
        if (haveHalf_) {
            haveHalf_ = false;
            return half_;
        }
        uint64_t x = g();
        half_ = static_cast<uint32_t>(x >> 32);
        haveHalf_ = true;
        return static_cast<uint32_t>(x);
    }
    uint32_t below32(uint32_t n) {  // uniform in [0,n), n > 0, unbiased
        // Same method as below() with a 64-bit product. For n = 3, 2^32 mod 3 is 1, so only a low
        // half of 0 is rejected; the remaining 2^32 - 1 draws split evenly over 0, 1 and 2.
        uint64_t p = static_cast<uint64_t>(next32()) * n;
        uint32_t low = static_cast<uint32_t>(p);
        if (low < n) {
            const uint32_t reject = (0u - n) % n;
            while (low < reject) {
                p = static_cast<uint64_t>(next32()) * n;
                low = static_cast<uint32_t>(p);
            }
        }
        return static_cast<uint32_t>(p >> 32);
    }
    // True with probability p32 / 2^32, p32 = threshold32(p) for probability p
    // (2^-32 resolution is ample for the data-error rates).
    bool chance32(uint64_t p32) { return p32 && next32() < p32; }
    // Rounding up keeps any positive probability at 1 or more, so a tiny rate never turns into
    // "impossible". For p = 0.25 the threshold is exactly 2^30.
    static uint64_t threshold32(double p) { return static_cast<uint64_t>(std::ceil(p * 0x1.0p32)); }
    // True with probability p53 / 2^53; same outcome as uniform() < p for
    // p53 = threshold53(p).
    bool below53(uint64_t p53) { return (g() >> 11) < p53; }
    // Both ends are included and hi must not be below lo. One draw is used even when lo equals hi:
    // between(2, 2) calls below(1), which returns 0.
    int between(int lo, int hi) { return lo + static_cast<int>(below(static_cast<uint64_t>(hi - lo) + 1)); }
    bool chance(double p) { return p > 0 && uniform() < p; }
    static uint64_t threshold53(double p) {  // smallest integer >= p * 2^53
        return static_cast<uint64_t>(std::ceil(p * 0x1.0p53));
    }
    // Uses the top bit and spends one full 64-bit output; it does not touch the half kept by
    // next32().
    bool coin() { return (g() >> 63) != 0; }

private:
    uint32_t half_ = 0;
    bool haveHalf_ = false;
};

// ---------------------------------------------------------------- options

struct Options {
    uint64_t seed = 1;
    int families = 10;
    int chromosomes = 3;
    int markers = 20;
    int allelesMin = 2, allelesMax = 2;
    double spacingCm = 5.0;
    double missing = 0, halfMissing = 0, genoError = 0, outOfRange = 0, untyped = 0;
    int unrelated = 0;
    bool errors = false;
    bool halfSibError = false;
    int errorCount = 1;
    bool skewed = false;
    bool nuclearOnly = false;
    bool relatives = false;       // --shape relatives: also cousins and half-avuncular lines
    bool untypedFatherError = false, unrelatedSwapError = false;
    std::string pairsFile;
    std::string plinkBinary;  // PREFIX of a .bed/.bim/.fam written instead of pedtally.gen
    std::string outDir;
    // Array mode (--array): SNPs at base-pair positions, founders drawn from
    // panels of ancestral haplotypes with linkage disequilibrium.
    bool array = false;
    double chromCm = 100;       // chromosome length, at 1 cM per Mb
    int panel = 30;             // ancestral haplotypes per population (2..64)
    double blockKb = 50;        // mean length of a block of one genealogy
    double segmentKb = 500;     // mean length of a founder's piece of one ancestral haplotype
    bool ldFree = false;        // founders' alleles independent (same frequencies)
    int populations = 1;        // 1 or 2
    int drift = 3;              // rounds of resampling that set each population's panel apart
    double admixed = 0;         // share of families whose founders are admixed
    double tractCm = 20;        // mean length of an admixed founder's ancestry tract
    std::string truthFile, clusterFile;
};

// std::exit does not destroy local objects, so bytes still waiting in an Out buffer are not
// written when a run fails, and files already created stay on disk. Callers rely on this never
// returning: the parsers use their value straight after the check.
[[noreturn]] void fail(const std::string& msg) {
    std::fprintf(stderr, "pedsim: %s\n", msg.c_str());
    std::exit(1);
}

void usage(FILE* f) {
    std::fputs(
        "usage: pedsim [options] OUTDIR\n"
        "Writes OUTDIR/pedtally.map and OUTDIR/pedtally.gen (and OUTDIR/errors.txt with --errors).\n"
        "  --seed N               random seed (default 1)\n"
        "  --families N           number of simulated families (default 10)\n"
        "  --chromosomes N        number of chromosomes (default 3)\n"
        "  --markers N            markers per chromosome (default 20)\n"
        "  --alleles N | MIN-MAX  alleles per marker, 1..250 (default 2)\n"
        "  --spacing-cm X         mean distance between neighbouring markers in cM;\n"
        "                         distances are uniform in [0.5X, 1.5X] (default 5)\n"
        "  --frequency-mode M     uniform (equal frequencies, default) or skewed\n"
        "  --shape S              mixed (default: nuclear, half-sib and three-generation\n"
        "                         families), nuclear, or relatives (mixed, and besides\n"
        "                         three generations with two married children, whose\n"
        "                         children are first cousins, and a father's children by\n"
        "                         two mothers with a child each: half-avuncular, half cousins)\n"
        "  --unrelated N          extra families of one or two unrelated founders (default 0)\n"
        "  --missing RATE         probability that a genotype is missing (both alleles 0)\n"
        "  --half-missing RATE    probability that one allele of a genotype is 0\n"
        "  --geno-error RATE      probability that an allele is replaced by another allele\n"
        "  --out-of-range RATE    probability that an allele is written as nAlleles+1\n"
        "                         (one in ten of those as a negative number)\n"
        "  --untyped RATE         probability that an individual has no genotypes at all\n"
        "  --errors               inject deliberate pedigree errors: non-paternity, a sample\n"
        "                         swap between two families, an MZ twin recorded as full sib;\n"
        "                         listed on stdout and in OUTDIR/errors.txt\n"
        "  --half-sib-error       also inject a maternal half sib recorded as full sib\n"
        "                         (implies --errors)\n"
        "  --error-count N        how many errors of each kind (default 1)\n"
        "  --untyped-father-error also inject a non-paternity of a grandchild without sibs whose\n"
        "                         recorded father, a child of the grandparents, is untyped\n"
        "                         (implies --errors)\n"
        "  --unrelated-swap-error also inject a sample swap of a grandchild without sibs with an\n"
        "                         individual of a family of unrelated founders (--unrelated), the\n"
        "                         grandchild's parents untyped (implies --errors)\n"
        "  --pairs FILE           every pair within a family: FID IID1 IID2 RECORDED TRUE, the\n"
        "                         relationship the recorded parents give and the one the samples\n"
        "                         have (after the deliberate errors): MZ PO FS HS GP GGP AV HAV\n"
        "                         FC HFC UN (unrelated) or other\n"
        "  --plink-binary PREFIX  write the genotypes as PREFIX.bed, .bim and .fam instead of\n"
        "                         OUTDIR/pedtally.gen (two-allele markers; no half-missing or\n"
        "                         out-of-range genotypes): allele 1 is A1, allele 2 is A2;\n"
        "                         markers c<chromosome>_<n> at their cM, 10,000 bp per cM\n"
        "Array mode (two-allele SNPs with linkage disequilibrium; needs --plink-binary):\n"
        "  --array                --markers SNPs per chromosome at uniform random base-pair\n"
        "                         positions, 1 cM per Mb (the .bim's cM column), crossovers\n"
        "                         at the true recombination fraction of each interval;\n"
        "                         founder haplotypes are mosaics of a panel of ancestral\n"
        "                         haplotypes whose alleles come from a genealogy per block\n"
        "                         (OUTDIR/pedtally.map then has the distances to 0.001 cM\n"
        "                         and equal frequencies: the PLINK files are the data)\n"
        "  --chrom-cm X           chromosome length in cM (default 100)\n"
        "  --panel K              ancestral haplotypes per population, 2..64 (default 30)\n"
        "  --block-kb X           mean length of a block of one genealogy (default 50)\n"
        "  --segment-kb X         mean length of a founder's piece of one ancestral haplotype\n"
        "                         (default 500)\n"
        "  --ld-free              founders' alleles drawn independently at each SNP from the\n"
        "                         same frequencies: the same pedigree, map and gene flow\n"
        "                         without linkage disequilibrium\n"
        "  --populations N        1 or 2 (families alternate between them; default 1)\n"
        "  --drift T              rounds of resampling of each population's panel from the\n"
        "                         shared one (default 3; sets the Fst)\n"
        "  --admixed X            share of families whose founders are admixed (tracts of\n"
        "                         both populations; needs --populations 2)\n"
        "  --tract-cm X           mean length of an ancestry tract in cM (default 20)\n"
        "  --truth FILE           each pair of samples whose true relationship is not\n"
        "                         'unrelated' (after the deliberate errors): FID1 IID1 FID2\n"
        "                         IID2 REL KINSHIP, REL one of MZ PO FS HS 2nd 3rd other\n"
        "  --clusters FILE        family, individual and population (POP1, POP2, ADMIX)\n"
        "  --help                 show this text\n",
        f);
}

long long parseInt(const std::string& opt, const char* s, long long lo, long long hi) {
    // strtoll reports overflow only through errno, which it leaves alone on success; without this
    // reset an earlier ERANGE would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s, &end, 10);
    // The end pointer must reach the terminator, which refuses "12x", and the test of the first
    // character refuses an empty argument, for which strtoll would return 0 without complaint.
    if (*s == '\0' || *end != '\0' || errno == ERANGE || v < lo || v > hi)
        fail(opt + ": expected an integer in " + std::to_string(lo) + ".." + std::to_string(hi) + ", got '" + s + "'");
    return v;
}

double parseReal(const std::string& opt, const char* s, double lo, double hi) {
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(s, &end);
    // strtod accepts "inf" and "nan". A NaN would pass both range comparisons, since each is false
    // for it, so the finiteness test is needed.
    if (*s == '\0' || *end != '\0' || errno == ERANGE || !std::isfinite(v) || v < lo || v > hi) {
        char range[96];
        std::snprintf(range, sizeof range, "a number in [%g, %g]", lo, hi);
        fail(opt + ": expected " + range + ", got '" + s + "'");
    }
    return v;
}

Options parseOptions(int argc, char** argv) {
    Options o;
    bool haveDir = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            std::exit(0);
        }
        if (a == "--errors") { o.errors = true; continue; }
        if (a == "--half-sib-error") { o.errors = o.halfSibError = true; continue; }
        if (a == "--untyped-father-error") { o.errors = o.untypedFatherError = true; continue; }
        if (a == "--unrelated-swap-error") { o.errors = o.unrelatedSwapError = true; continue; }
        if (a == "--array") { o.array = true; continue; }
        if (a == "--ld-free") { o.ldFree = true; continue; }
        if (a.size() > 1 && a[0] == '-') {
            static const char* const withValue[] = {
                "--seed", "--families", "--chromosomes", "--markers", "--alleles", "--spacing-cm",
                "--missing", "--half-missing", "--geno-error", "--out-of-range", "--untyped",
                "--unrelated", "--frequency-mode", "--shape", "--error-count", "--plink-binary",
                "--chrom-cm", "--panel", "--block-kb", "--segment-kb", "--populations", "--drift",
                "--admixed", "--tract-cm", "--truth", "--clusters", "--pairs"};
            if (std::find(std::begin(withValue), std::end(withValue), a) == std::end(withValue))
                fail("unknown option '" + a + "' (see --help)");
            if (i + 1 >= argc) fail(a + ": missing value");
            const char* v = argv[++i];
            if (a == "--seed") o.seed = static_cast<uint64_t>(parseInt(a, v, 0, INT64_MAX));
            else if (a == "--families") o.families = static_cast<int>(parseInt(a, v, 0, 10'000'000));
            else if (a == "--chromosomes") o.chromosomes = static_cast<int>(parseInt(a, v, 1, 100'000));
            else if (a == "--markers") o.markers = static_cast<int>(parseInt(a, v, 1, 100'000'000));
            else if (a == "--unrelated") o.unrelated = static_cast<int>(parseInt(a, v, 0, 10'000'000));
            else if (a == "--error-count") o.errorCount = static_cast<int>(parseInt(a, v, 1, 100'000));
            else if (a == "--spacing-cm") o.spacingCm = parseReal(a, v, 0, 1e9);
            else if (a == "--missing") o.missing = parseReal(a, v, 0, 1);
            else if (a == "--half-missing") o.halfMissing = parseReal(a, v, 0, 1);
            else if (a == "--geno-error") o.genoError = parseReal(a, v, 0, 1);
            else if (a == "--out-of-range") o.outOfRange = parseReal(a, v, 0, 1);
            else if (a == "--untyped") o.untyped = parseReal(a, v, 0, 1);
            else if (a == "--plink-binary") o.plinkBinary = v;
            else if (a == "--chrom-cm") o.chromCm = parseReal(a, v, 0.001, 2000);
            else if (a == "--panel") o.panel = static_cast<int>(parseInt(a, v, 2, 64));
            else if (a == "--block-kb") o.blockKb = parseReal(a, v, 0.001, 1e6);
            else if (a == "--segment-kb") o.segmentKb = parseReal(a, v, 0.001, 1e6);
            else if (a == "--populations") o.populations = static_cast<int>(parseInt(a, v, 1, 2));
            else if (a == "--drift") o.drift = static_cast<int>(parseInt(a, v, 0, 1000));
            else if (a == "--admixed") o.admixed = parseReal(a, v, 0, 1);
            else if (a == "--tract-cm") o.tractCm = parseReal(a, v, 0.001, 1e6);
            else if (a == "--truth") o.truthFile = v;
            else if (a == "--clusters") o.clusterFile = v;
            else if (a == "--pairs") o.pairsFile = v;
            else if (a == "--alleles") {
                std::string s = v;
                auto dash = s.find('-');
                if (dash == std::string::npos) {
                    o.allelesMin = o.allelesMax = static_cast<int>(parseInt(a, v, 1, 250));
                } else {
                    o.allelesMin = static_cast<int>(parseInt(a, s.substr(0, dash).c_str(), 1, 250));
                    o.allelesMax = static_cast<int>(parseInt(a, s.substr(dash + 1).c_str(), 1, 250));
                    if (o.allelesMin > o.allelesMax) fail(a + ": MIN is larger than MAX in '" + s + "'");
                }
            } else if (a == "--frequency-mode") {
                std::string s = v;
                if (s == "uniform") o.skewed = false;
                else if (s == "skewed") o.skewed = true;
                else fail(a + ": expected 'uniform' or 'skewed', got '" + s + "'");
            } else if (a == "--shape") {
                std::string s = v;
                o.nuclearOnly = s == "nuclear";
                o.relatives = s == "relatives";
                if (s != "mixed" && s != "nuclear" && s != "relatives")
                    fail(a + ": expected 'mixed', 'nuclear' or 'relatives', got '" + s + "'");
            }
            continue;
        }
        if (haveDir) fail("more than one output directory given ('" + o.outDir + "' and '" + a + "')");
        o.outDir = a;
        haveDir = true;
    }
    if (!haveDir) {
        usage(stderr);
        fail("no output directory given");
    }
    if (static_cast<long long>(o.chromosomes) * o.markers > 100'000'000LL)
        fail("too many markers in all (chromosomes x markers must not exceed 100000000)");
    if (!o.plinkBinary.empty() && (o.allelesMax > 2 || o.halfMissing > 0 || o.outOfRange > 0))
        fail("--plink-binary: a .bed holds two-allele genotypes, both alleles or none (--alleles at most 2, "
             "no --half-missing or --out-of-range)");
    const bool arrayOnly = o.ldFree || o.populations != 1 || o.admixed > 0 || !o.truthFile.empty() ||
                           !o.clusterFile.empty();
    if (arrayOnly && !o.array)
        fail("--ld-free, --populations, --admixed, --truth and --clusters go with --array");
    if (o.array && (o.plinkBinary.empty() || o.allelesMin != 2 || o.allelesMax != 2))
        fail("--array: writes two-allele SNPs as PLINK binary files (give --plink-binary; --alleles 2)");
    if (o.admixed > 0 && o.populations != 2) fail("--admixed: needs --populations 2");
    if (o.array && o.markers > std::llround(o.chromCm * 1e4))
        fail("--array: more than one SNP per 100 bp (--markers against --chrom-cm)");
    return o;
}

// ---------------------------------------------------------------- buffered output

class Out {
public:
    // Owns the file and a 4 MiB buffer. A writer must end with close(): it writes the last
    // buffered bytes and checks for errors, while the destructor only releases the handle. Copying
    // is disabled because two owners would close the same file.
    explicit Out(const std::string& path) : path_(path), buf_(1 << 22) {
        f_ = std::fopen(path.c_str(), "wb");
        if (!f_) fail("cannot create " + path + ": " + std::strerror(errno));
    }
    ~Out() { if (f_) std::fclose(f_); }
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;

    void ch(char c) {
        if (n_ == buf_.size()) drain();
        buf_[n_++] = c;
    }
    void str(std::string_view s) {
        for (char c : s) ch(c);
    }
    void num(long long v) {
        // A long long needs at most 19 digits and a sign, so 24 free bytes let the digits be
        // stored below without a check for each.
        if (n_ + 24 > buf_.size()) drain();
        if (v < 0) {
            buf_[n_++] = '-';
            v = -v;
        }
        char tmp[24];
        int k = 0;
        // Digits come out lowest first and are copied back in reverse. The do-while makes 0 print
        // as one digit instead of nothing.
        do {
            tmp[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (k) buf_[n_++] = tmp[--k];
    }
    // Fast path for allele codes (-9..999): makes room for `room` further
    // bytes at once and writes straight into the buffer.
    void room(size_t bytes) {
        if (n_ + bytes > buf_.size()) drain();
    }
    void alleleNoCheck(int v) {
        char* p = buf_.data() + n_;
        if (v < 0) {
            *p++ = '-';
            v = -v;
        }
        if (v < 10) {
            *p++ = static_cast<char>('0' + v);
        } else if (v < 100) {
            *p++ = static_cast<char>('0' + v / 10);
            *p++ = static_cast<char>('0' + v % 10);
        } else {
            *p++ = static_cast<char>('0' + v / 100);
            *p++ = static_cast<char>('0' + v / 10 % 10);
            *p++ = static_cast<char>('0' + v % 10);
        }
        n_ = static_cast<size_t>(p - buf_.data());
    }
    void chNoCheck(char c) { buf_[n_++] = c; }
    // Writes units/10^decimals without trailing zeros ("12.5", "0.25", "3").
    void fixed(long long units, int decimals) {
        long long scale = 1;
        for (int i = 0; i < decimals; ++i) scale *= 10;
        num(units / scale);
        long long frac = units % scale;
        if (frac == 0) return;
        char digits[24];
        int k = decimals;
        while (frac % 10 == 0) { frac /= 10; --k; }
        for (int i = k - 1; i >= 0; --i) { digits[i] = static_cast<char>('0' + frac % 10); frac /= 10; }
        ch('.');
        str(std::string_view(digits, static_cast<size_t>(k)));
    }
    long long close() {
        // Draining has to come first, so that both the error flag and the position cover the final
        // bytes. The position is read before fclose, after which the handle is no longer usable.
        drain();
        bool bad = std::ferror(f_) != 0;
        long long size = std::ftell(f_);
        if (std::fclose(f_) != 0) bad = true;
        // Cleared so that the destructor does not close the file a second time.
        f_ = nullptr;
        if (bad) fail("error writing " + path_);
        return size;
    }

private:
    void drain() {
        if (n_ && std::fwrite(buf_.data(), 1, n_, f_) != n_) fail("error writing " + path_ + ": " + std::strerror(errno));
        n_ = 0;
    }
    std::string path_;
    FILE* f_ = nullptr;
    std::vector<char> buf_;
    size_t n_ = 0;
};

// ---------------------------------------------------------------- map

constexpr uint32_t kPpm = 1'000'000;

// Recombination fraction for a distance in cM (Kosambi), as PedTally computes
// it (with its floor of 0.001; array mode takes the true fraction, floor 0,
// as intervals of a few kb would otherwise cross over far too often). For
// distances beyond ~17000 cM exp() overflows and the formula gives inf/inf;
// such intervals are unlinked, so 0.5 is used.
double kosambi(double d, double floor = 0.001) {
    double a = std::exp(d / 25);
    double r = ((a - 1) * 0.5) / (a + 1);
    if (!(r == r)) r = 0.5;
    if (r < floor) r = floor;
    return r;
}

struct Map {
    std::vector<int> chromStart;            // first marker of each chromosome; back() = total
    std::vector<uint8_t> nAlleles;          // per marker
    std::vector<uint32_t> freqStart;        // per marker, index into ppm; back() = total
    std::vector<uint32_t> ppm;              // allele frequencies in parts per million
    std::vector<long long> distMilliCm;     // per marker: distance to previous marker (0 at chromosome start)
    std::vector<double> recomb;             // per marker: switch probability from previous marker
    std::vector<uint64_t> recomb53;         // the same as a threshold for Rng::below53
    std::vector<long long> bp;              // array mode: position in base pairs (1 cM per Mb)
    int total() const { return chromStart.back(); }
};

constexpr long long kBpPerCm = 1'000'000;

// Array mode: --markers distinct positions per chromosome, uniform over its
// length; frequencies are filled in from the founder panels.
Map makeArrayMap(const Options& o) {
    Rng rng(streamSeed(o.seed, kMapStream, 0));
    Map m;
    const long long length = std::llround(o.chromCm * static_cast<double>(kBpPerCm));
    for (int c = 0; c < o.chromosomes; ++c) {
        std::vector<long long> pos(static_cast<size_t>(o.markers));
        for (auto& x : pos) x = 1 + static_cast<long long>(rng.below(static_cast<uint64_t>(length)));
        std::sort(pos.begin(), pos.end());
        for (size_t k = 1; k < pos.size(); ++k) pos[k] = std::max(pos[k], pos[k - 1] + 1);
        m.chromStart.push_back(static_cast<int>(m.nAlleles.size()));
        for (size_t k = 0; k < pos.size(); ++k) {
            const long long d = k ? pos[k] - pos[k - 1] : 0;
            m.bp.push_back(pos[k]);
            m.distMilliCm.push_back((d + 500) / 1000);
            m.recomb.push_back(k ? kosambi(static_cast<double>(d) / static_cast<double>(kBpPerCm), 0) : 0.5);
            m.nAlleles.push_back(2);
            m.freqStart.push_back(static_cast<uint32_t>(m.ppm.size()));
            m.ppm.insert(m.ppm.end(), {kPpm / 2, kPpm / 2});
        }
    }
    m.chromStart.push_back(static_cast<int>(m.nAlleles.size()));
    m.freqStart.push_back(static_cast<uint32_t>(m.ppm.size()));
    for (double r : m.recomb) m.recomb53.push_back(Rng::threshold53(r));
    return m;
}

Map makeMap(const Options& o) {
    if (o.array) return makeArrayMap(o);
    Rng rng(streamSeed(o.seed, kMapStream, 0));
    Map m;
    const long long meanMilli = std::llround(o.spacingCm * 1000);
    for (int c = 0; c < o.chromosomes; ++c) {
        m.chromStart.push_back(static_cast<int>(m.nAlleles.size()));
        for (int k = 0; k < o.markers; ++k) {
            long long d = 0;
            if (k > 0) {
                // uniform in [0.5X, 1.5X], in thousandths of a cM
                long long lo = meanMilli / 2, hi = meanMilli + meanMilli / 2;
                d = lo + static_cast<long long>(rng.below(static_cast<uint64_t>(hi - lo) + 1));
            }
            m.distMilliCm.push_back(d);
            m.recomb.push_back(k > 0 ? kosambi(static_cast<double>(d) / 1000.0) : 0.5);

            int n = rng.between(o.allelesMin, o.allelesMax);
            m.nAlleles.push_back(static_cast<uint8_t>(n));
            m.freqStart.push_back(static_cast<uint32_t>(m.ppm.size()));
            std::vector<uint32_t> f(static_cast<size_t>(n));
            if (!o.skewed) {
                for (int i = 0; i < n; ++i) f[i] = kPpm / n + (static_cast<uint32_t>(i) < kPpm % n ? 1 : 0);
            } else {
                // Dirichlet-like draw (weights u^2, roughly Dirichlet(0.5)): a few
                // common alleles and some rare ones, every allele kept at
                // frequency >= 0.001 (or 1/n, if smaller).
                const uint32_t floorPpm = std::min<uint32_t>(1000, kPpm / n);
                const uint32_t budget = kPpm - floorPpm * n;
                std::vector<double> w(static_cast<size_t>(n));
                double sum = 0;
                for (auto& x : w) {
                    double u = rng.uniform();
                    x = u * u + 1e-9;
                    sum += x;
                }
                uint32_t used = 0;
                size_t largest = 0;
                for (int i = 0; i < n; ++i) {
                    uint32_t share = static_cast<uint32_t>(w[i] / sum * budget);
                    if (share > budget - used) share = budget - used;
                    f[i] = floorPpm + share;
                    used += share;
                    if (w[i] > w[largest]) largest = static_cast<size_t>(i);
                }
                f[largest] += budget - used;
            }
            m.ppm.insert(m.ppm.end(), f.begin(), f.end());
        }
    }
    m.chromStart.push_back(static_cast<int>(m.nAlleles.size()));
    m.freqStart.push_back(static_cast<uint32_t>(m.ppm.size()));
    for (double r : m.recomb) m.recomb53.push_back(Rng::threshold53(r));
    return m;
}

// The layout is the number of chromosomes, then for each a marker count, the distances, and one
// line per marker with its allele count and frequencies. Returns the file size in bytes.
long long writeMap(const Map& m, const std::string& path) {
    Out out(path);
    const int nChrom = static_cast<int>(m.chromStart.size()) - 1;
    out.num(nChrom);
    out.ch('\n');
    for (int c = 0; c < nChrom; ++c) {
        const int first = m.chromStart[c], last = m.chromStart[c + 1];
        out.ch('\n');
        out.num(last - first);
        out.ch('\n');
        // A distance belongs to the gap before a marker, so the first marker is left out: 20
        // markers give 19 distances, written ten to a line.
        for (int k = first + 1, col = 0; k < last; ++k, ++col) {
            if (col == 10) { out.ch('\n'); col = 0; }
            if (col) out.ch(' ');
            out.fixed(m.distMilliCm[k], 3);
        }
        // A chromosome with one marker has no distances and gets no line for them.
        if (last - first > 1) out.ch('\n');
        for (int k = first; k < last; ++k) {
            out.num(m.nAlleles[k]);
            out.ch(' ');
            for (uint32_t i = m.freqStart[k]; i < m.freqStart[k + 1]; ++i) {
                out.ch(' ');
                out.fixed(m.ppm[i], 6);
            }
            out.ch('\n');
        }
    }
    return out.close();
}

// ---------------------------------------------------------------- pedigrees

struct Person {
    // Either both parents are set or neither is. Later code tests only the father to recognise a
    // founder, so a person with one known parent would be handled wrongly. Adding 1 when writing
    // turns -1 into the 0 used for an unknown parent.
    int father = -1, mother = -1;  // index within the family, -1 = founder
    int sex = 1;                   // 1 male, 2 female
};

// The order of people is a rule, not a habit: simulateFamily goes through them once and reads the
// parents' genotypes when it reaches a child.
struct Family {
    int famId = 0;
    std::vector<Person> people;  // id = index + 1; parents come before children
};

Family makeFamily(const Options& o, int index, bool unrelated) {
    Rng rng(streamSeed(o.seed, kPedStream, static_cast<uint64_t>(index)));
    Family fam;
    fam.famId = 100 + index + 1;
    auto& p = fam.people;
    auto add = [&](int father, int mother, int sex) {
        p.push_back(Person{father, mother, sex});
        return static_cast<int>(p.size()) - 1;
    };
    auto child = [&](int father, int mother) { return add(father, mother, rng.coin() ? 1 : 2); };

    if (unrelated) {
        int n = rng.between(1, 2);
        for (int i = 0; i < n; ++i) add(-1, -1, rng.coin() ? 1 : 2);
        return fam;
    }
    int shape = o.nuclearOnly ? 0 : rng.between(0, o.relatives ? 4 : 2);
    if (shape == 0) {  // nuclear: two founders and 1-5 children
        int f = add(-1, -1, 1), m = add(-1, -1, 2);
        int n = rng.between(1, 5);
        for (int i = 0; i < n; ++i) child(f, m);
    } else if (shape == 1) {  // a father with children by two founder mothers
        int f = add(-1, -1, 1), m1 = add(-1, -1, 2), m2 = add(-1, -1, 2);
        int n1 = rng.between(1, 3), n2 = rng.between(1, 2);
        for (int i = 0; i < n1; ++i) child(f, m1);
        for (int i = 0; i < n2; ++i) child(f, m2);
    } else if (shape == 2) {  // grandparents, their children, one of whom has children with an in-law
        int gf = add(-1, -1, 1), gm = add(-1, -1, 2);
        int n = rng.between(1, 4);
        std::vector<int> kids;
        for (int i = 0; i < n; ++i) kids.push_back(child(gf, gm));
        int married = kids[rng.below(kids.size())];
        int inLaw = add(-1, -1, p[married].sex == 1 ? 2 : 1);
        int dad = p[married].sex == 1 ? married : inLaw;
        int mum = p[married].sex == 1 ? inLaw : married;
        int g = rng.between(1, 3);
        for (int i = 0; i < g; ++i) child(dad, mum);
    } else {
        // Three generations where two of the middle one have children with
        // in-laws: their children are first cousins (shape 3: the two are
        // full sibs, with 0-2 more) or half first cousins (shape 4: half
        // sibs, by the father's two founder mothers, each with 0-1 more).
        int gf = add(-1, -1, 1), gm1 = add(-1, -1, 2);
        std::vector<int> married;
        if (shape == 3) {
            married = {child(gf, gm1), child(gf, gm1)};
            for (int i = rng.between(0, 2); i > 0; --i) child(gf, gm1);
        } else {
            int gm2 = add(-1, -1, 2);
            married = {child(gf, gm1), child(gf, gm2)};
            for (int m : {gm1, gm2})
                for (int i = rng.between(0, 1); i > 0; --i) child(gf, m);
        }
        for (int parent : married) {
            int inLaw = add(-1, -1, p[parent].sex == 1 ? 2 : 1);
            int dad = p[parent].sex == 1 ? parent : inLaw;
            int mum = p[parent].sex == 1 ? inLaw : parent;
            for (int i = rng.between(1, 3); i > 0; --i) child(dad, mum);
        }
    }
    return fam;
}

// ---------------------------------------------------------------- deliberate errors

enum class ErrKind { NonPaternity, SampleSwap, MzTwin, HalfSib };

struct FamilyError {
    ErrKind kind;
    int who = -1;        // person index in this family
    int other = -1;      // MZ: the sibling copied; swap: person index in the partner family
    int otherFam = -1;   // swap: family index of the partner
    int stash = -1;      // swap: index of the partner's genotypes in the stash
    std::vector<int> untyped;  // people of this family written without genotypes
};

// The list holds errors in the order planned, while ofFamily gives quick access by family index. A
// swap adds two entries, one for each family.
struct ErrorPlan {
    std::vector<int> ofFamily;          // family index -> index into list, -1 = none
    std::vector<FamilyError> list;
    std::vector<std::string> notes;     // problems planning errors
};

ErrorPlan planErrors(const Options& o, const std::vector<Family>& fams) {
    ErrorPlan plan;
    plan.ofFamily.assign(fams.size(), -1);
    if (!o.errors) return plan;
    Rng rng(streamSeed(o.seed, kErrStream, 0));

    // Candidates: (family, person, other) in families not used yet.
    struct Cand { int fam, who, other; };
    auto candidates = [&](ErrKind kind) {
        std::vector<Cand> c;
        for (int f = 0; f < static_cast<int>(fams.size()); ++f) {
            if (plan.ofFamily[f] >= 0) continue;
            const auto& p = fams[f].people;
            for (int i = 0; i < static_cast<int>(p.size()); ++i) {
                if (p[i].father < 0) continue;  // only children qualify
                if (kind == ErrKind::MzTwin) {
                    for (int s = 0; s < i; ++s)
                        if (p[s].father == p[i].father && p[s].mother == p[i].mother) {
                            c.push_back({f, i, s});
                            break;
                        }
                } else {
                    c.push_back({f, i, -1});
                }
            }
        }
        return c;
    };
    auto add = [&](int fam, FamilyError e) {
        plan.ofFamily[fam] = static_cast<int>(plan.list.size());
        plan.list.push_back(e);
    };
    auto lacking = [&](const char* what) {
        plan.notes.push_back(std::string("not enough suitable families for ") + what);
    };

    std::vector<ErrKind> kinds = {ErrKind::NonPaternity, ErrKind::SampleSwap, ErrKind::MzTwin};
    if (o.halfSibError) kinds.push_back(ErrKind::HalfSib);
    // A grandchild without sibs: a child one of whose parents is a child
    // too, and who shares no parent with anyone (so its errors make no sib
    // pair wrong).
    auto onlyGrandchild = [&](const std::vector<Person>& p, int i) {
        if (p[i].father < 0 || (p[p[i].father].father < 0 && p[p[i].mother].father < 0)) return false;
        for (int j = 0; j < static_cast<int>(p.size()); ++j)
            if (j != i && (p[j].father == p[i].father || p[j].mother == p[i].mother)) return false;
        return true;
    };
    int stashes = 0;
    for (int round = 0; round < o.errorCount; ++round) {
        if (o.untypedFatherError) {
            std::vector<Cand> c;
            for (const Cand& x : candidates(ErrKind::NonPaternity)) {
                const auto& p = fams[x.fam].people;
                if (onlyGrandchild(p, x.who) && p[p[x.who].father].father >= 0) c.push_back(x);
            }
            if (c.empty()) {
                lacking("a non-paternity of an untyped father");
            } else {
                const Cand x = c[rng.below(c.size())];
                add(x.fam, FamilyError{ErrKind::NonPaternity, x.who, -1, -1, -1,
                                       {fams[x.fam].people[x.who].father}});
            }
        }
        if (o.unrelatedSwapError) {
            std::vector<Cand> c, partners;
            for (const Cand& x : candidates(ErrKind::NonPaternity))
                if (onlyGrandchild(fams[x.fam].people, x.who)) c.push_back(x);
            for (int f = 0; f < static_cast<int>(fams.size()); ++f) {
                const auto& p = fams[f].people;
                if (plan.ofFamily[f] >= 0 ||
                    !std::all_of(p.begin(), p.end(), [](const Person& q) { return q.father < 0; }))
                    continue;
                for (int i = 0; i < static_cast<int>(p.size()); ++i) partners.push_back({f, i, -1});
            }
            if (c.empty() || partners.empty()) {
                lacking("a sample swap with an unrelated individual");
            } else {
                const Cand a = c[rng.below(c.size())], b = partners[rng.below(partners.size())];
                const Person& g = fams[a.fam].people[a.who];
                add(a.fam, FamilyError{ErrKind::SampleSwap, a.who, b.who, b.fam, stashes + 1, {g.father, g.mother}});
                add(b.fam, FamilyError{ErrKind::SampleSwap, b.who, a.who, a.fam, stashes, {}});
                stashes += 2;
            }
        }
        for (ErrKind kind : kinds) {
            auto c = candidates(kind);
            if (kind == ErrKind::SampleSwap) {
                if (c.empty()) { lacking("a sample swap"); continue; }
                Cand a = c[rng.below(c.size())];
                std::vector<Cand> rest;
                for (const auto& x : c) if (x.fam != a.fam) rest.push_back(x);
                if (rest.empty()) { lacking("a sample swap"); continue; }
                Cand b = rest[rng.below(rest.size())];
                // Each side holds the partner's genotypes: stash a gets b's, and so on.
                add(a.fam, FamilyError{kind, a.who, b.who, b.fam, stashes + 1, {}});
                add(b.fam, FamilyError{kind, b.who, a.who, a.fam, stashes, {}});
                stashes += 2;
                continue;
            }
            if (c.empty()) {
                lacking(kind == ErrKind::NonPaternity ? "non-paternity"
                        : kind == ErrKind::MzTwin     ? "an MZ pair"
                                                      : "a half sib");
                continue;
            }
            Cand x = c[rng.below(c.size())];
            add(x.fam, FamilyError{kind, x.who, x.other, -1, -1, {}});
        }
    }
    return plan;
}

std::string describe(const FamilyError& e, const std::vector<Family>& fams, int f) {
    const auto& fam = fams[f];
    const auto& p = fam.people[e.who];
    std::string s = std::to_string(fam.famId) + " " + std::to_string(e.who + 1) + " ";
    std::string untyped;
    for (int u : e.untyped) untyped += (untyped.empty() ? "; untyped: " : ", ") + std::to_string(u + 1);
    if (!untyped.empty()) return describe(FamilyError{e.kind, e.who, e.other, e.otherFam, e.stash, {}}, fams, f) + untyped;
    switch (e.kind) {
    case ErrKind::NonPaternity:
        return s + "non-paternity: recorded father " + std::to_string(p.father + 1) +
               " is not the biological father (an unrelated man is)";
    case ErrKind::HalfSib:
        return s + "half sib recorded as full sib: recorded mother " + std::to_string(p.mother + 1) +
               " is not the biological mother (an unrelated woman is)";
    case ErrKind::MzTwin:
        return s + "MZ twin of " + std::to_string(fam.famId) + " " + std::to_string(e.other + 1) +
               " recorded as full sib (genotypes copied, then errors applied independently)";
    case ErrKind::SampleSwap:
        return s + "sample swap: carries the genotypes of " + std::to_string(fams[e.otherFam].famId) + " " +
               std::to_string(e.other + 1);
    }
    return s;
}

// ---------------------------------------------------------------- genotypes

using Hap = std::vector<uint8_t>;
// Alleles are numbered from 1; 0 is kept free because the output uses it for a missing allele.
// These are the true genotypes, before any data error.
struct Geno {
    Hap h[2];  // h[0] paternal, h[1] maternal
};

void drawFounderHap(Rng& rng, const Map& m, Hap& h) {
    const int M = m.total();
    h.resize(static_cast<size_t>(M));
    for (int k = 0; k < M; ++k) {
        // Walks the frequencies, subtracting each until the draw fits. With 500000, 300000 and
        // 200000, a draw of 650000 leaves 150000 after the first step, which is below 300000, so
        // allele 2 is chosen.
        uint32_t x = rng.below32(kPpm);
        // The walk stops at the last allele at the latest, so it cannot run into the next marker's
        // frequencies.
        uint32_t i = m.freqStart[k], end = m.freqStart[k + 1] - 1;
        while (i < end && x >= m.ppm[i]) x -= m.ppm[i++];
        h[k] = static_cast<uint8_t>(i - m.freqStart[k] + 1);
    }
}

Geno founder(Rng& rng, const Map& m) {
    Geno g;
    drawFounderHap(rng, m, g.h[0]);
    drawFounderHap(rng, m, g.h[1]);
    return g;
}

// Copies one allele per marker from one of the parent's two haplotypes, changing sides at each
// recombination. The output must not be one of the parent's own haplotypes, as it is written while
// the parent is read.
void meiosis(Rng& rng, const Map& m, const Geno& parent, Hap& out) {
    out.resize(static_cast<size_t>(m.total()));
    const int nChrom = static_cast<int>(m.chromStart.size()) - 1;
    for (int c = 0; c < nChrom; ++c) {
        int first = m.chromStart[c], last = m.chromStart[c + 1];
        // A fresh coin for each chromosome makes the chromosomes segregate independently.
        int side = rng.coin() ? 1 : 0;
        for (int k = first; k < last; ++k) {
            // The first marker is tested first, so no switch is drawn there and its stored
            // threshold is never used.
            if (k > first && rng.below53(m.recomb53[k])) side ^= 1;
            out[k] = parent.h[side][k];
        }
    }
}

// ---------------------------------------------------------------- array mode: founder panels

// Each population's panel of K ancestral haplotypes: bit i of a SNP's word is
// set where haplotype i carries allele 2. Along a chromosome the SNPs fall
// into blocks (boundaries at rate 1/--block-kb); each block has a genealogy
// of the K haplotypes (a coalescent topology with its expected branch
// lengths) and each SNP in it is a mutation on one of its branches, chosen
// by length among those that leave both alleles at least K/10 copies. So
// SNPs of one block are correlated as in a real haplotype block, and
// neighbouring blocks are independent. With two populations each block's
// panel of a population is the shared one resampled --drift times (K draws
// with replacement each), which sets the populations apart. A founder's
// haplotype copies one panel haplotype for a piece of mean length
// --segment-kb, then another chosen at random, so LD decays over the pieces
// too, and unrelated founders share short pieces as real ones do.
struct Panels {
    int K = 0;
    std::vector<uint64_t> alleles[2];  // per population, per SNP
    std::vector<uint64_t> piece53;     // per SNP: a new piece starts at it (Rng::below53)
    std::vector<uint64_t> tract53;     // per SNP: an admixed founder's ancestry changes at it
    double fst = 0;                    // Hudson's, of the panels' frequencies (two populations)
};

struct Branch {
    uint64_t below;  // the panel haplotypes under it
    double length;
};

std::vector<Branch> genealogy(Rng& rng, int K) {
    std::vector<uint64_t> lineage(static_cast<size_t>(K));
    std::vector<double> born(static_cast<size_t>(K), 0);
    for (int i = 0; i < K; ++i) lineage[static_cast<size_t>(i)] = 1ULL << i;
    std::vector<Branch> branches;
    double t = 0;
    while (lineage.size() > 1) {
        const uint64_t k = lineage.size();
        t += 2.0 / static_cast<double>(k * (k - 1));
        size_t a = rng.below(k), b = rng.below(k - 1);
        if (b >= a) ++b;
        branches.push_back({lineage[a], t - born[a]});
        branches.push_back({lineage[b], t - born[b]});
        lineage[a] |= lineage[b];
        born[a] = t;
        lineage.erase(lineage.begin() + static_cast<long>(b));
        born.erase(born.begin() + static_cast<long>(b));
    }
    return branches;
}

double chanceOver(double distance, double mean) { return 1 - std::exp(-distance / mean); }

Panels makePanels(const Options& o, const Map& m) {
    Panels P;
    P.K = o.panel;
    const int K = o.panel, pops = o.populations, minCopies = std::max(1, K / 10);
    const int M = m.total(), nChrom = static_cast<int>(m.chromStart.size()) - 1;
    for (int p = 0; p < pops; ++p) P.alleles[p].resize(static_cast<size_t>(M));
    P.piece53.resize(static_cast<size_t>(M));
    P.tract53.resize(static_cast<size_t>(M));
    double num = 0, den = 0;
    for (int c = 0; c < nChrom; ++c) {
        Rng rng(streamSeed(o.seed, kPanelStream, static_cast<uint64_t>(c)));
        std::vector<Branch> branches;
        double total = 0;
        std::vector<int> pick[2];
        for (int k = m.chromStart[c]; k < m.chromStart[c + 1]; ++k) {
            const double d = k > m.chromStart[c] ? static_cast<double>(m.bp[k] - m.bp[k - 1]) : 0;
            P.piece53[k] = Rng::threshold53(chanceOver(d, o.segmentKb * 1000));
            P.tract53[k] = Rng::threshold53(chanceOver(d / static_cast<double>(kBpPerCm), o.tractCm));
            if (k == m.chromStart[c] || rng.below53(Rng::threshold53(chanceOver(d, o.blockKb * 1000)))) {
                branches.clear();
                total = 0;
                for (const Branch& b : genealogy(rng, K)) {
                    const int n = std::popcount(b.below);
                    if (n < minCopies || K - n < minCopies) continue;
                    branches.push_back(b);
                    total += b.length;
                }
                for (int p = 0; p < pops; ++p) {
                    pick[p].resize(static_cast<size_t>(K));
                    for (int i = 0; i < K; ++i) pick[p][static_cast<size_t>(i)] = i;
                    if (pops < 2) continue;
                    for (int round = 0; round < o.drift; ++round) {
                        std::vector<int> next(static_cast<size_t>(K));
                        for (auto& x : next) x = pick[p][rng.below(static_cast<uint64_t>(K))];
                        pick[p] = std::move(next);
                    }
                }
            }
            double u = rng.uniform() * total;
            size_t j = 0;
            while (j + 1 < branches.size() && u >= branches[j].length) u -= branches[j++].length;
            const uint64_t shared = branches[j].below;
            for (int p = 0; p < pops; ++p) {
                uint64_t w = 0;
                for (int i = 0; i < K; ++i) w |= ((shared >> pick[p][static_cast<size_t>(i)]) & 1ULL) << i;
                P.alleles[p][k] = w;
            }
            if (pops == 2) {
                const double p1 = std::popcount(P.alleles[0][k]) / static_cast<double>(K);
                const double p2 = std::popcount(P.alleles[1][k]) / static_cast<double>(K);
                num += (p1 - p2) * (p1 - p2);
                den += p1 * (1 - p2) + p2 * (1 - p1);
            }
        }
    }
    if (den > 0) P.fst = num / den;
    return P;
}

// One founder haplotype from population `pop` (-1: admixed, its ancestry
// switching between the two along the map).
void drawPanelHap(Rng& rng, const Options& o, const Map& m, const Panels& P, int pop, Hap& h) {
    h.resize(static_cast<size_t>(m.total()));
    const uint64_t K = static_cast<uint64_t>(P.K);
    const int nChrom = static_cast<int>(m.chromStart.size()) - 1;
    for (int c = 0; c < nChrom; ++c) {
        int from = pop < 0 ? (rng.coin() ? 1 : 0) : pop;
        uint64_t i = rng.below(K);
        for (int k = m.chromStart[c]; k < m.chromStart[c + 1]; ++k) {
            if (k > m.chromStart[c]) {
                if (rng.below53(P.piece53[k])) i = rng.below(K);
                if (pop < 0 && rng.below53(P.tract53[k])) from ^= 1;
            }
            const uint64_t at = o.ldFree ? rng.below(K) : i;
            h[k] = static_cast<uint8_t>(1 + ((P.alleles[from][k] >> at) & 1ULL));
        }
    }
}

// Where the founders of a family come from: the marker frequencies, each
// allele on its own (the classic model, drawn from the family's generator),
// or a population's panel (array mode, from a generator of their own, so
// that the gene flow of a family is the same with and without LD).
struct FounderSource {
    const Panels* panels = nullptr;
    int pop = 0;
    Rng own{0};
    Geno draw(Rng& family, const Options& o, const Map& m) {
        if (!panels) return founder(family, m);
        Geno g;
        drawPanelHap(own, o, m, *panels, pop, g.h[0]);
        drawPanelHap(own, o, m, *panels, pop, g.h[1]);
        return g;
    }
};

// The population of each family: 0, or alternately 0 and 1, and -1 for the
// admixed ones.
std::vector<int> familyPopulations(const Options& o, int nFam) {
    std::vector<int> pop(static_cast<size_t>(nFam), 0);
    for (int f = 0; f < nFam; ++f) {
        if (o.populations == 2) pop[static_cast<size_t>(f)] = f % 2;
        Rng rng(streamSeed(o.seed, kPopulationStream, static_cast<uint64_t>(f)));
        if (o.admixed > 0 && rng.uniform() < o.admixed) pop[static_cast<size_t>(f)] = -1;
    }
    return pop;
}

std::vector<Geno> simulateFamily(const Options& o, const Map& m, const Family& fam, int index,
                                 const FamilyError* err, const Panels* panels = nullptr, int pop = 0) {
    Rng rng(streamSeed(o.seed, kGenoStream, static_cast<uint64_t>(index)));
    FounderSource source{panels, pop, Rng(streamSeed(o.seed, kFounderStream, static_cast<uint64_t>(index)))};
    std::vector<Geno> g(fam.people.size());
    for (size_t i = 0; i < fam.people.size(); ++i) {
        const Person& p = fam.people[i];
        bool target = err && err->who == static_cast<int>(i);
        if (p.father < 0) {
            g[i] = source.draw(rng, o, m);
        } else if (target && err->kind == ErrKind::MzTwin) {
            g[i] = g[static_cast<size_t>(err->other)];
        } else {
            if (target && err->kind == ErrKind::NonPaternity) meiosis(rng, m, source.draw(rng, o, m), g[i].h[0]);
            else meiosis(rng, m, g[static_cast<size_t>(p.father)], g[i].h[0]);
            if (target && err->kind == ErrKind::HalfSib) meiosis(rng, m, source.draw(rng, o, m), g[i].h[1]);
            else meiosis(rng, m, g[static_cast<size_t>(p.mother)], g[i].h[1]);
        }
    }
    return g;
}

struct NoiseCounts {
    // Missing and half-missing count genotypes, whereas genoError and outOfRange count single
    // alleles. One allele can be counted under both of the latter, and missing genotypes of an
    // untyped individual appear only in untypedInd.
    long long missing = 0, halfMissing = 0, genoError = 0, outOfRange = 0, untypedInd = 0;
};

// Draws one individual's genotypes as written, emit(marker, a1, a2) each;
// the data errors (missing, genotyping errors, out-of-range codes) are
// applied here, so they never reach the descendants.
template <class Emit>
void drawWritten(const Options& o, const Map& m, const Geno& g, bool keepTyped, Rng& noise, NoiseCounts& cnt,
                 Emit&& emit, bool forceUntyped = false) {
    const int M = m.total();
    bool untyped = (noise.chance(o.untyped) && !keepTyped) || forceUntyped;
    if (untyped) {
        ++cnt.untypedInd;
        for (int k = 0; k < M; ++k) emit(k, 0, 0);
        return;
    }
    const bool anyNoise = o.missing > 0 || o.halfMissing > 0 || o.genoError > 0 || o.outOfRange > 0;
    const uint64_t pMissing = Rng::threshold32(o.missing), pHalf = Rng::threshold32(o.halfMissing),
                   pError = Rng::threshold32(o.genoError), pRange = Rng::threshold32(o.outOfRange);
    for (int k = 0; k < M; ++k) {
        int a[2] = {g.h[0][k], g.h[1][k]};
        if (a[0] > a[1]) std::swap(a[0], a[1]);
        if (anyNoise) {
            const int n = m.nAlleles[k];
            if (noise.chance32(pMissing)) {
                a[0] = a[1] = 0;
                ++cnt.missing;
            } else {
                for (int& x : a) {
                    if (n > 1 && noise.chance32(pError)) {
                        int y = 1 + static_cast<int>(noise.below(static_cast<uint64_t>(n - 1)));
                        x = y >= x ? y + 1 : y;
                        ++cnt.genoError;
                    }
                    if (noise.chance32(pRange)) {
                        x = noise.below(10) == 0 ? -1 - static_cast<int>(noise.below(3)) : n + 1;
                        ++cnt.outOfRange;
                    }
                }
                if (noise.chance32(pHalf)) {
                    a[noise.coin() ? 1 : 0] = 0;
                    ++cnt.halfMissing;
                }
            }
        }
        emit(k, a[0], a[1]);
    }
}

// Writes one individual's line of pedtally.gen.
void writeIndividual(Out& out, const Options& o, const Map& m, int id, const Person& p, const Geno& g,
                     bool keepTyped, Rng& noise, NoiseCounts& cnt, bool forceUntyped) {
    out.num(id);
    out.ch(' ');
    out.num(p.father + 1);
    out.ch(' ');
    out.num(p.mother + 1);
    out.ch(' ');
    out.num(p.sex);
    drawWritten(o, m, g, keepTyped, noise, cnt, [&](int, int a1, int a2) {
        out.room(16);
        out.chNoCheck(' ');
        out.chNoCheck(' ');
        out.alleleNoCheck(a1);
        out.chNoCheck(' ');
        out.alleleNoCheck(a2);
    }, forceUntyped);
    out.ch('\n');
}

// The same genotypes as PLINK binary files: the .fam line now, the codes
// into each marker's .bed row (SNP-major, four individuals a byte, the
// first in the low bits), which are written at the end.
struct PlinkBinary {
    // All rows stay in memory until finish(), because individuals arrive one at a time while the
    // .bed stores all individuals of one marker together. They start at zero, as add() only sets
    // bits: 5 individuals need 2 bytes a row.
    std::vector<std::vector<uint8_t>> rows;  // per marker
    long long next = 0;                       // the individual's column
    Out fam;
    PlinkBinary(const std::string& prefix, int markers, long long individuals)
        : rows(static_cast<size_t>(markers), std::vector<uint8_t>(static_cast<size_t>((individuals + 3) / 4), 0)),
          fam(prefix + ".fam") {}

    void add(int famId, int id, const Person& p, const Options& o, const Map& m, const Geno& g, bool keepTyped,
             Rng& noise, NoiseCounts& cnt, bool forceUntyped) {
        for (long long v : {static_cast<long long>(famId), static_cast<long long>(id),
                            static_cast<long long>(p.father + 1), static_cast<long long>(p.mother + 1),
                            static_cast<long long>(p.sex)}) {
            fam.num(v);
            fam.ch(' ');
        }
        fam.str("-9\n");
        const size_t byte = static_cast<size_t>(next / 4);
        const int shift = static_cast<int>(2 * (next % 4));
        drawWritten(o, m, g, keepTyped, noise, cnt, [&](int k, int a1, int a2) {
            // 00 homozygous A1, 01 missing, 10 heterozygous, 11 homozygous A2.
            const int code = a1 == 0 ? 1 : a1 != a2 ? 2 : a1 == 1 ? 0 : 3;
            rows[static_cast<size_t>(k)][byte] = static_cast<uint8_t>(rows[static_cast<size_t>(k)][byte] | code << shift);
        }, forceUntyped);
        ++next;
    }

    // Writes the .bim and .bed; returns the bytes of the .bed. Base pairs at
    // 10,000 a cM keep long simulated maps within PLINK's 2^31.
    long long finish(const std::string& prefix, const Map& m) {
        fam.close();
        Out bim(prefix + ".bim");
        const int nChrom = static_cast<int>(m.chromStart.size()) - 1;
        for (int c = 0; c < nChrom; ++c) {
            long long milliCm = 0;
            for (int k = m.chromStart[c]; k < m.chromStart[c + 1]; ++k) {
                if (k > m.chromStart[c]) milliCm += m.distMilliCm[k];
                bim.num(c + 1);
                bim.str(" c");
                bim.num(c + 1);
                bim.ch('_');
                bim.num(k - m.chromStart[c] + 1);
                bim.ch(' ');
                if (m.bp.empty()) {
                    bim.fixed(milliCm, 3);
                    bim.ch(' ');
                    bim.num(milliCm * 10 + 1);
                } else {  // array mode: the position, and its cM at 1 cM per Mb
                    bim.fixed(m.bp[k], 6);
                    bim.ch(' ');
                    bim.num(m.bp[k]);
                }
                bim.str(" 1 2\n");
            }
        }
        bim.close();
        Out bed(prefix + ".bed");
        bed.str(std::string_view("\x6c\x1b\x01", 3));
        for (const auto& row : rows) {
            for (uint8_t b : row) bed.ch(static_cast<char>(b));
        }
        return bed.close();
    }
};

// ---------------------------------------------------------------- truth and clusters

// The true genealogy behind the written samples: a node per person, plus the
// unrelated parents that non-paternity and half-sib errors bring in; each
// sample shows the genotypes of one node (an MZ twin its co-twin's, a
// swapped sample its partner's).
struct Genealogy {
    struct Node {
        int family, father = -1, mother = -1;  // parents: node indices, -1 = founder
    };
    std::vector<Node> nodes;         // parents before children within a family
    std::vector<int> firstOf;        // per family: its first node (its people in order)
    std::vector<std::vector<int>> shownBy;  // per family, per person: the node shown
};

template <class ErrOf>
Genealogy trueGenealogy(const std::vector<Family>& fams, ErrOf&& errOf) {
    Genealogy t;
    const int nFam = static_cast<int>(fams.size());
    for (int f = 0; f < nFam; ++f) {
        const auto& people = fams[static_cast<size_t>(f)].people;
        const int first = static_cast<int>(t.nodes.size());
        t.firstOf.push_back(first);
        for (const Person& p : people)
            t.nodes.push_back({f, p.father < 0 ? -1 : first + p.father, p.mother < 0 ? -1 : first + p.mother});
        if (const FamilyError* e = errOf(f)) {
            const int who = first + e->who;
            if (e->kind == ErrKind::NonPaternity || e->kind == ErrKind::HalfSib) {
                // the outsider is a founder of this family, placed before the child
                t.nodes.push_back({f, -1, -1});
                const int outsider = static_cast<int>(t.nodes.size()) - 1;
                (e->kind == ErrKind::NonPaternity ? t.nodes[static_cast<size_t>(who)].father
                                                  : t.nodes[static_cast<size_t>(who)].mother) = outsider;
            }
            if (e->kind == ErrKind::MzTwin) {
                // The copy's children were dropped from the co-twin's genotypes.
                for (size_t n = static_cast<size_t>(first); n < t.nodes.size(); ++n)
                    for (int* parent : {&t.nodes[n].father, &t.nodes[n].mother})
                        if (*parent == who) *parent = first + e->other;
            }
        }
    }
    for (int f = 0; f < nFam; ++f) {
        std::vector<int> shown;
        for (int i = 0; i < static_cast<int>(fams[static_cast<size_t>(f)].people.size()); ++i) shown.push_back(t.firstOf[static_cast<size_t>(f)] + i);
        if (const FamilyError* e = errOf(f)) {
            if (e->kind == ErrKind::MzTwin) shown[static_cast<size_t>(e->who)] = t.firstOf[static_cast<size_t>(f)] + e->other;
            if (e->kind == ErrKind::SampleSwap) shown[static_cast<size_t>(e->who)] = t.firstOf[static_cast<size_t>(e->otherFam)] + e->other;
        }
        t.shownBy.push_back(std::move(shown));
    }
    return t;
}

int depth(const Genealogy& t, int u) {
    const auto& n = t.nodes[static_cast<size_t>(u)];
    int d = 0;
    if (n.father >= 0) d = std::max(d, 1 + depth(t, n.father));
    if (n.mother >= 0) d = std::max(d, 1 + depth(t, n.mother));
    return d;
}

// Kinship of two nodes of one family's genealogy (no inbreeding: founders
// are unrelated and no two relatives have children together), descending
// from the deeper node, which cannot be an ancestor of the other.
double kinship(const Genealogy& t, int u, int v) {
    if (u == v) return 0.5;
    if (depth(t, u) < depth(t, v)) std::swap(u, v);
    const auto& n = t.nodes[static_cast<size_t>(u)];
    double k = 0;
    if (n.father >= 0) k += 0.5 * kinship(t, n.father, v);
    if (n.mother >= 0) k += 0.5 * kinship(t, n.mother, v);
    return k;
}

// The relationship of two nodes of one genealogy, by the paths between them
// (the kinship rules out a second path: pedsim's families have none).
const char* pairRelationship(const Genealogy& t, int u, int v) {
    if (u == v) return "MZ";
    const double phi = kinship(t, u, v);
    if (phi == 0) return "UN";
    auto parents = [&](int x) {
        std::vector<int> p;
        for (int q : {t.nodes[static_cast<size_t>(x)].father, t.nodes[static_cast<size_t>(x)].mother})
            if (q >= 0) p.push_back(q);
        return p;
    };
    // 2 full sibs, 1 half sibs, 0 neither
    auto sibs = [&](int x, int y) {
        const auto& a = t.nodes[static_cast<size_t>(x)];
        const auto& b = t.nodes[static_cast<size_t>(y)];
        return (a.father >= 0 && a.father == b.father) + (a.mother >= 0 && a.mother == b.mother);
    };
    auto ancestorAt = [&](auto&& self, int x, int y, int generations) -> bool {
        if (generations == 0) return x == y;
        for (int q : parents(x))
            if (self(self, q, y, generations - 1)) return true;
        return false;
    };
    for (int g = 1; g <= 3; ++g)
        if (ancestorAt(ancestorAt, u, v, g) || ancestorAt(ancestorAt, v, u, g)) {
            const double want[] = {0, 0.25, 0.125, 0.0625};
            if (phi != want[g]) return "other";
            return g == 1 ? "PO" : g == 2 ? "GP" : "GGP";
        }
    const int s = sibs(u, v);
    if (s) return s == 2 && phi == 0.25 ? "FS" : s == 1 && phi == 0.125 ? "HS" : "other";
    for (auto [x, y] : {std::pair{u, v}, std::pair{v, u}})
        for (int q : parents(x))
            if (q != y && sibs(q, y)) {
                if (sibs(q, y) == 2 && phi == 0.125) return "AV";
                if (sibs(q, y) == 1 && phi == 0.0625) return "HAV";
                return "other";
            }
    for (int p : parents(u))
        for (int q : parents(v))
            if (p != q && sibs(p, q)) {
                if (sibs(p, q) == 2 && phi == 0.0625) return "FC";
                if (sibs(p, q) == 1 && phi == 0.03125) return "HFC";
                return "other";
            }
    return "other";
}

// The relationship --truth names: as pairRelationship for MZ twins,
// parent/offspring and sibs, else by degree ("2nd", "3rd") or "other".
const char* truthName(const Genealogy& t, int u, int v) {
    const std::string r = pairRelationship(t, u, v);
    for (const char* same : {"MZ", "PO", "FS", "HS"})
        if (r == same) return same;
    if (r == "GP" || r == "AV") return "2nd";
    if (r == "GGP" || r == "HAV" || r == "FC") return "3rd";
    return "other";
}

// --pairs: every pair of one recorded family, its recorded relationship and
// the samples' true one.
template <class ErrOf>
void writePairs(const std::string& path, const std::vector<Family>& fams, ErrOf&& errOf) {
    const Genealogy truth = trueGenealogy(fams, errOf);
    const Genealogy recorded = trueGenealogy(fams, [](int) -> const FamilyError* { return nullptr; });
    Out out(path);
    out.str("FID IID1 IID2 RECORDED TRUE\n");
    for (size_t f = 0; f < fams.size(); ++f) {
        const int n = static_cast<int>(fams[f].people.size());
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                for (long long v : {static_cast<long long>(fams[f].famId), i + 1LL, j + 1LL}) {
                    out.num(v);
                    out.ch(' ');
                }
                out.str(pairRelationship(recorded, recorded.shownBy[f][static_cast<size_t>(i)],
                                         recorded.shownBy[f][static_cast<size_t>(j)]));
                out.ch(' ');
                out.str(pairRelationship(truth, truth.shownBy[f][static_cast<size_t>(i)],
                                         truth.shownBy[f][static_cast<size_t>(j)]));
                out.ch('\n');
            }
    }
    out.close();
}

template <class ErrOf>
void writeTruth(const std::string& path, const std::vector<Family>& fams, ErrOf&& errOf) {
    const Genealogy t = trueGenealogy(fams, errOf);
    // Samples grouped by the family their genotypes come from.
    struct Sample { int famId, id, node; };
    std::vector<std::vector<Sample>> byOrigin(fams.size());
    for (size_t f = 0; f < fams.size(); ++f)
        for (size_t i = 0; i < fams[f].people.size(); ++i) {
            const int node = t.shownBy[f][i];
            byOrigin[static_cast<size_t>(t.nodes[static_cast<size_t>(node)].family)].push_back(
                {fams[f].famId, static_cast<int>(i) + 1, node});
        }
    Out out(path);
    out.str("FID1 IID1 FID2 IID2 REL KINSHIP\n");
    for (auto& group : byOrigin) {
        std::sort(group.begin(), group.end(), [](const Sample& x, const Sample& y) {
            return x.famId != y.famId ? x.famId < y.famId : x.id < y.id;
        });
        for (size_t a = 0; a < group.size(); ++a)
            for (size_t b = a + 1; b < group.size(); ++b) {
                const double phi = kinship(t, group[a].node, group[b].node);
                if (phi == 0) continue;
                for (long long v : {group[a].famId, group[a].id, group[b].famId, group[b].id}) {
                    out.num(v);
                    out.ch(' ');
                }
                out.str(truthName(t, group[a].node, group[b].node));
                out.ch(' ');
                out.fixed(std::llround(phi * 1e6), 6);
                out.ch('\n');
            }
    }
    out.close();
}

void writeClusters(const std::string& path, const std::vector<Family>& fams, const std::vector<int>& famPop) {
    Out out(path);
    for (size_t f = 0; f < fams.size(); ++f)
        for (size_t i = 0; i < fams[f].people.size(); ++i) {
            out.num(fams[f].famId);
            out.ch(' ');
            out.num(static_cast<long long>(i) + 1);
            out.str(famPop[f] < 0 ? " ADMIX\n" : famPop[f] == 0 ? " POP1\n" : " POP2\n");
        }
    out.close();
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parseOptions(argc, argv);
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(o.outDir, ec);
    if (ec || !fs::is_directory(o.outDir)) fail("cannot create directory " + o.outDir + (ec ? ": " + ec.message() : ""));
    const std::string dir = o.outDir + "/";

    const Map map = makeMap(o);
    const long long mapBytes = writeMap(map, dir + "pedtally.map");

    std::vector<Family> fams;
    const int nFam = o.families + o.unrelated;
    fams.reserve(static_cast<size_t>(nFam));
    long long nInd = 0;
    for (int f = 0; f < nFam; ++f) {
        fams.push_back(makeFamily(o, f, f >= o.families));
        nInd += static_cast<long long>(fams.back().people.size());
    }

    const ErrorPlan plan = planErrors(o, fams);
    const Panels panels = o.array ? makePanels(o, map) : Panels{};
    const Panels* ld = o.array ? &panels : nullptr;
    const std::vector<int> famPop = familyPopulations(o, nFam);
    auto errOf = [&](int f) -> const FamilyError* {
        return plan.ofFamily[f] >= 0 ? &plan.list[static_cast<size_t>(plan.ofFamily[f])] : nullptr;
    };

    // Sample swaps: regenerate each partner family once beforehand and keep
    // only the swapped individual's genotypes.
    std::vector<Geno> stash;
    for (int f = 0; f < nFam; ++f) {
        const FamilyError* e = errOf(f);
        if (!e || e->kind != ErrKind::SampleSwap) continue;
        if (stash.size() <= static_cast<size_t>(e->stash)) stash.resize(static_cast<size_t>(e->stash) + 1);
        auto g = simulateFamily(o, map, fams[e->otherFam], e->otherFam, errOf(e->otherFam), ld,
                                famPop[static_cast<size_t>(e->otherFam)]);
        stash[static_cast<size_t>(e->stash)] = std::move(g[static_cast<size_t>(e->other)]);
    }

    // One of the two is written: pedtally.gen, or the PLINK binary files.
    const bool binary = !o.plinkBinary.empty();
    std::unique_ptr<Out> genFile = binary ? nullptr : std::make_unique<Out>(dir + "pedtally.gen");
    std::unique_ptr<PlinkBinary> plink = binary ? std::make_unique<PlinkBinary>(o.plinkBinary, map.total(), nInd) : nullptr;
    if (!binary) {
        genFile->num(nFam);
        genFile->str(" 0\n");
    }
    NoiseCounts cnt;
    for (int f = 0; f < nFam; ++f) {
        const Family& fam = fams[f];
        const FamilyError* e = errOf(f);
        const auto g = simulateFamily(o, map, fam, f, e, ld, famPop[static_cast<size_t>(f)]);
        Rng noise(streamSeed(o.seed, kNoiseStream, static_cast<uint64_t>(f)));
        if (!binary) {
            genFile->ch('\n');
            genFile->num(fam.famId);
            genFile->ch(' ');
            genFile->num(static_cast<long long>(fam.people.size()));
            genFile->ch('\n');
        }
        for (size_t i = 0; i < fam.people.size(); ++i) {
            const bool target = e && e->who == static_cast<int>(i);
            const bool involved = target || (e && e->kind == ErrKind::MzTwin && e->other == static_cast<int>(i));
            const Geno& shown = target && e->kind == ErrKind::SampleSwap ? stash[static_cast<size_t>(e->stash)] : g[i];
            const bool untyped = e && std::find(e->untyped.begin(), e->untyped.end(), static_cast<int>(i)) != e->untyped.end();
            if (binary) {
                plink->add(fam.famId, static_cast<int>(i) + 1, fam.people[i], o, map, shown, involved, noise, cnt, untyped);
            } else {
                writeIndividual(*genFile, o, map, static_cast<int>(i) + 1, fam.people[i], shown, involved, noise, cnt,
                                untyped);
            }
        }
    }
    const long long genBytes = binary ? plink->finish(o.plinkBinary, map) : genFile->close();
    if (binary) fs::remove(dir + "pedtally.gen", ec);  // nor a stale pedtally.gen beside the new map

    std::vector<std::string> lines;
    for (int f = 0; f < nFam; ++f)
        if (const FamilyError* e = errOf(f)) lines.push_back(describe(*e, fams, f));
    const std::string errPath = dir + "errors.txt";
    if (o.errors) {
        Out eo(errPath);
        eo.str("# famId indId  deliberate error (pedsim --seed ");
        eo.num(static_cast<long long>(o.seed));
        eo.str(")\n");
        for (const auto& l : lines) { eo.str(l); eo.ch('\n'); }
        eo.close();
    } else {
        fs::remove(errPath, ec);  // never leave a stale list from an earlier run
    }

    double lengthCm = 0;
    for (long long d : map.distMilliCm) lengthCm += static_cast<double>(d) / 1000.0;
    std::printf("pedsim: seed %llu\n", static_cast<unsigned long long>(o.seed));
    std::printf("  %d families (%d of unrelated founders), %lld individuals\n", nFam, o.unrelated, nInd);
    std::printf("  %d chromosomes, %d markers, %.3f cM in all\n", o.chromosomes, map.total(), lengthCm);
    std::printf("  missing genotypes %lld, half-missing %lld, allele errors %lld, out-of-range %lld, untyped individuals %lld\n",
                cnt.missing, cnt.halfMissing, cnt.genoError, cnt.outOfRange, cnt.untypedInd);
    if (binary) {
        std::printf("  wrote %spedtally.map (%lld bytes), %s.bed (%lld bytes), .bim, .fam\n", dir.c_str(), mapBytes,
                    o.plinkBinary.c_str(), genBytes);
    } else {
        std::printf("  wrote %spedtally.map (%lld bytes), %spedtally.gen (%lld bytes)\n", dir.c_str(), mapBytes,
                    dir.c_str(), genBytes);
    }
    if (o.errors) {
        std::printf("  deliberate errors (also in %s):\n", errPath.c_str());
        for (const auto& l : lines) std::printf("    %s\n", l.c_str());
        if (lines.empty()) std::printf("    none\n");
    }
    if (o.array) {
        std::printf("  array mode: %d-haplotype panels, blocks of %g kb, pieces of %g kb%s\n", o.panel, o.blockKb,
                    o.segmentKb, o.ldFree ? ", founders' alleles independent (--ld-free)" : "");
        if (o.populations == 2) std::printf("  two populations, Fst %.4f (Hudson, panel frequencies)\n", panels.fst);
        if (!o.truthFile.empty()) writeTruth(o.truthFile, fams, errOf);
        if (!o.clusterFile.empty()) writeClusters(o.clusterFile, fams, famPop);
    }
    if (!o.pairsFile.empty()) writePairs(o.pairsFile, fams, errOf);
    for (const auto& n : plan.notes) std::fprintf(stderr, "pedsim: warning: %s\n", n.c_str());
    return 0;
}
