// VCF and BCF through htslib, with the pedigree from a .fam / PED file.
#include <htslib/hts.h>
#include <htslib/vcf.h>

#include <cstring>
#include <map>
#include <memory>

#include "prep/chromosomes.h"
#include "prep/readers.h"
#include "prep/vcf_text.h"

namespace pedtally::prep {

namespace {

struct HtsDeleter {
  void operator()(htsFile* f) const { hts_close(f); }
  void operator()(bcf_hdr_t* h) const { bcf_hdr_destroy(h); }
  void operator()(bcf1_t* r) const { bcf_destroy(r); }
};

// Index of each pedigree member that a VCF sample stands for, matched by
// individual identifier, or by "FAMILY_INDIVIDUAL" where an identifier is
// used in more than one family. -1 for a sample not in the pedigree.
std::vector<int> matchSamples(const bcf_hdr_t* hdr, const std::vector<Individual>& people,
                              Dataset& data) {
  std::map<std::string, std::vector<int>> byId;
  std::map<std::string, int> byFamilyAndId;
  for (std::size_t i = 0; i < people.size(); ++i) {
    byId[people[i].id].push_back(static_cast<int>(i));
    byFamilyAndId.emplace(people[i].family + "_" + people[i].id, static_cast<int>(i));
  }
  const int nSamples = bcf_hdr_nsamples(hdr);
  std::vector<int> target(static_cast<std::size_t>(nSamples), -1);
  std::vector<std::string> unknown, ambiguous;
  std::vector<bool> taken(people.size(), false);
  for (int s = 0; s < nSamples; ++s) {
    const std::string name = hdr->samples[s];
    auto it = byId.find(name);
    int who = -1;
    if (it != byId.end() && it->second.size() == 1) {
      who = it->second[0];
    } else if (auto fi = byFamilyAndId.find(name); fi != byFamilyAndId.end()) {
      who = fi->second;
    } else if (it != byId.end()) {
      ambiguous.push_back(name);
      continue;
    }
    if (who < 0) {
      unknown.push_back(name);
    } else if (taken[static_cast<std::size_t>(who)]) {
      data.notes.push_back("VCF sample " + name + " appears twice; the second copy is ignored");
    } else {
      taken[static_cast<std::size_t>(who)] = true;
      target[static_cast<std::size_t>(s)] = who;
    }
  }
  auto list = [](const std::vector<std::string>& names) {
    std::string s;
    for (std::size_t i = 0; i < names.size() && i < 20; ++i) s += (i ? " " : "") + names[i];
    if (names.size() > 20) s += " ...";
    return s;
  };
  if (!unknown.empty()) {
    data.notes.push_back(std::to_string(unknown.size()) +
                         " VCF samples not in the pedigree, left out: " + list(unknown));
  }
  if (!ambiguous.empty()) {
    data.notes.push_back(std::to_string(ambiguous.size()) +
                         " VCF samples whose identifier is in several families (name them"
                         " FAMILY_INDIVIDUAL), left out: " + list(ambiguous));
  }
  std::vector<std::string> absent;
  for (std::size_t i = 0; i < people.size(); ++i) {
    if (!taken[i]) absent.push_back(people[i].family + ":" + people[i].id);
  }
  if (!absent.empty()) {
    data.notes.push_back(std::to_string(absent.size()) +
                         " pedigree members with no VCF sample, written untyped: " + list(absent));
  }
  return target;
}

// The tab-separated columns of a VCF line, and the second of them (POS).
std::size_t columnsOf(const kstring_t& line, std::string& second) {
  std::size_t columns = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.l; ++i) {
    if (line.s[i] != '\t') continue;
    if (++columns == 2) start = i + 1;
    if (columns == 3) second.assign(line.s + start, i - start);
  }
  return columns;
}

// The records of a text VCF one line at a time, each checked for its
// columns before htslib parses it; false at the end. In a file known to be
// cut short, a last line without its newline is where the cut went through,
// and is left out.
bool readTextRecord(VcfTextLines& lines, kstring_t& line, bcf_hdr_t* hdr, bcf1_t* rec,
                    int nSamples, bool truncated, std::string& pos) {
  const std::size_t expected = 9 + static_cast<std::size_t>(nSamples);
  do {
    if (!lines.next(line, lineCap(static_cast<std::size_t>(nSamples), kVcfBytesPerSample))) return false;
  } while (line.l == 0);
  if (truncated && !lines.ended()) return false;
  pos.clear();
  const std::size_t columns = columnsOf(line, pos);
  // htslib drops sample columns beyond the header's and takes a line cut
  // inside its fixed columns as a record without genotypes.
  if (columns != expected) {
    failAt(lines.path(), lines.line(),
           std::to_string(expected) + " tab-separated columns (8 fixed, FORMAT and " +
               std::to_string(nSamples) + " samples of the header)",
           std::to_string(columns));
  }
  if (vcf_parse(&line, hdr, rec) != 0) {
    failAt(lines.path(), lines.line(), "a VCF/BCF record", "data htslib cannot read");
  }
  return true;
}

// A cohort VCF comes without a pedigree: each sample is then a family of
// its own, named by the sample as PLINK names it (family and individual).
std::vector<Individual> samplesAsFamilies(const bcf_hdr_t* hdr) {
  std::vector<Individual> people;
  for (int s = 0; s < bcf_hdr_nsamples(hdr); ++s) {
    Individual one;
    one.family = one.id = hdr->samples[s];
    one.father = one.mother = "0";
    people.push_back(std::move(one));
  }
  return people;
}

bool singleBase(const char* allele) {
  return allele[0] && !allele[1] && std::strchr("ACGTNacgtn", allele[0]) != nullptr;
}

// The length the header's contig line gives X (chrX, X or 23), 0 without one.
long long xContigLength(const bcf_hdr_t* hdr) {
  for (int i = 0; i < hdr->n[BCF_DT_CTG]; ++i) {
    const bcf_idinfo_t* info = hdr->id[BCF_DT_CTG][i].val;
    if (info && classifyChromosome(hdr->id[BCF_DT_CTG][i].key).code == 23) return static_cast<long long>(info->info[0]);
  }
  return 0;
}

}  // namespace

Dataset readVcf(const std::string& vcfPath, const std::string& famPath, const VcfSites& sites) {
  Dataset data;
  const bool withPedigree = !famPath.empty();
  data.source = "VCF/BCF: " + vcfPath + (withPedigree ? ", pedigree " + famPath : ", no pedigree");
  if (withPedigree) data.people = readFamFile(famPath);
  data.peopleFrom = withPedigree ? famPath : vcfPath;

  std::unique_ptr<htsFile, HtsDeleter> file(hts_open(vcfPath.c_str(), "r"));
  if (!file) throw InputError(vcfPath + ": cannot open as VCF or BCF");
  const htsExactFormat format = hts_get_format(file.get())->format;
  if (format != vcf && format != bcf) failAt(vcfPath, 0, "a VCF or BCF file", "another format");
  // A bgzipped VCF or a BCF ends with an empty block; without it the file
  // was cut short, maybe at a block boundary, where nothing else shows: the
  // records that are there read well, and a run on them would lose the rest
  // without a word. (A pipe cannot be checked.)
  const bool truncated = hts_check_EOF(file.get()) == 0;
  if (truncated && !sites.allowTruncated) {
    failAt(vcfPath, 0, "the empty BGZF block that ends a whole bgzipped file",
           "none: the file was cut short (--allow-truncated converts the records that are there)");
  }
  VcfTextLines lines(file.get(), vcfPath);
  std::unique_ptr<bcf_hdr_t, HtsDeleter> hdr(format == vcf ? readVcfTextHeader(lines)
                                                           : bcf_hdr_read(file.get()));
  if (!hdr) failAt(vcfPath, 0, "a VCF header", "none that htslib can read");
  if (!withPedigree) {
    data.people = samplesAsFamilies(hdr.get());
    if (!data.people.empty()) {
      data.notes.push_back("no pedigree (--fam or --ped): each of the " +
                           std::to_string(data.people.size()) +
                           " samples is a family of its own, so only the all-pairs mode"
                           " (pedtally 0.01 1) compares them");
    }
  }
  const std::vector<int> target = matchSamples(hdr.get(), data.people, data);
  data.onBuild = true;
  data.xLength = xContigLength(hdr.get());
  data.positions = vcfPath;
  data.positionsByRecord = format != vcf;
  const int nSamples = bcf_hdr_nsamples(hdr.get());
  if (nSamples == 0) failAt(vcfPath, 0, "samples in the header line #CHROM", "none");

  std::unique_ptr<bcf1_t, HtsDeleter> rec(bcf_init());
  int32_t* gt = nullptr;
  int gtSize = 0;
  const std::unique_ptr<int32_t*, void (*)(int32_t**)> freeGt(&gt, [](int32_t** p) { std::free(*p); });
  kstring_t line = KS_INITIALIZE;
  const std::unique_ptr<kstring_t, void (*)(kstring_t*)> freeLine(&line, ks_free);
  std::string pos;  // the POS column as written, for its message
  long record = 0;
  long haploid = 0, polyploid = 0, withGenotypes = 0, filteredOut = 0, notSnps = 0;
  std::vector<std::uint16_t> codeOf;  // per allele of the record
  int status;
  auto nextRecord = [&] {
    if (format != vcf) return bcf_read(file.get(), hdr.get(), rec.get());
    return readTextRecord(lines, line, hdr.get(), rec.get(), nSamples, truncated, pos) ? 0 : -1;
  };
  while ((status = nextRecord()) == 0) {
    ++record;
    bcf_unpack(rec.get(), BCF_UN_STR | BCF_UN_FLT | BCF_UN_FMT);
    Marker marker;
    marker.chrom = bcf_hdr_id2name(hdr.get(), rec->rid);
    marker.bp = rec->pos + 1;
    marker.line = format == vcf ? lines.line() : record;
    const std::string id = rec->d.id ? rec->d.id : ".";
    marker.name = id != "." ? id : marker.chrom + ":" + std::to_string(marker.bp);
    const std::string where = data.where(marker);
    if (format == vcf && rec->pos < 0) {
      failAt(where, "a position (a whole number of at least 1) in column 2 (POS)", shown(pos));
    } else if (rec->pos < 0) {
      failAt(where, "a position of at least 1", std::to_string(rec->pos + 1));
    }
    // No FILTER (".") is as good as PASS: nothing was tested.
    if (!sites.keepFiltered && rec->d.n_flt > 0 &&
        bcf_has_filter(hdr.get(), rec.get(), const_cast<char*>("PASS")) != 1) {
      ++filteredOut;
      continue;
    }
    // A record may repeat a label (REF equal to ALT, "T,T"): the calls
    // number alleles by their place in the record, the marker by label.
    codeOf.clear();
    for (int k = 0; k < rec->n_allele; ++k) {
      const char* label = rec->d.allele[k];
      // htslib reads an empty REF or ALT item as ".", which names no allele.
      if (!*label || std::strcmp(label, ".") == 0) {
        failAt(where, "an allele in REF and in each item of ALT", "an empty one");
      }
      try {
        codeOf.push_back(marker.code(label));
      } catch (const TooManyAlleles& e) {
        failAt(where, e.expected(), e.found());
      }
    }
    if (sites.snpsOnly) {
      bool snp = true;
      for (int k = 0; k < rec->n_allele; ++k) snp = snp && singleBase(rec->d.allele[k]);
      if (!snp) {
        ++notSnps;
        continue;
      }
    }
    marker.calls.assign(data.people.size(), Call{});

    // htslib ends the process on GT values of a type it does not know (a
    // damaged BCF): such a record is the input's fault, said as such.
    if (const bcf_fmt_t* field = bcf_get_fmt(hdr.get(), rec.get(), "GT");
        field && field->type != BCF_BT_INT8 && field->type != BCF_BT_INT16 && field->type != BCF_BT_INT32) {
      failAt(where, "GT values stored as integers", "values of BCF type " + std::to_string(field->type));
    }
    const int n = bcf_get_genotypes(hdr.get(), rec.get(), &gt, &gtSize);
    withGenotypes += n > 0;
    if (n > 0) {
      const int ploidy = n / nSamples;
      for (int s = 0; s < nSamples; ++s) {
        const int who = target[static_cast<std::size_t>(s)];
        if (who < 0) continue;
        const int32_t* g = gt + static_cast<std::ptrdiff_t>(s) * ploidy;
        auto allele = [&](int k) -> std::uint16_t {
          if (k >= ploidy || g[k] == bcf_int32_vector_end || bcf_gt_is_missing(g[k])) return 0;
          const int a = bcf_gt_allele(g[k]);
          if (a < 0 || a >= rec->n_allele) {
            failAt(where, "allele indices of at most " + std::to_string(rec->n_allele - 1) +
                              " (the number of ALT alleles) in the GT of sample " + hdr->samples[s],
                   std::to_string(a));
          }
          return codeOf[static_cast<std::size_t>(a)];
        };
        if (ploidy > 2 && g[2] != bcf_int32_vector_end) {
          ++polyploid;  // more than two alleles: not a genotype this program can use
          continue;
        }
        Call call{allele(0), allele(1)};
        if (call.a && !call.b && (ploidy < 2 || g[1] == bcf_int32_vector_end)) {
          call.b = call.a;  // haploid call, as on chrX of a male
          ++haploid;
        }
        marker.calls.set(static_cast<std::size_t>(who), wholeOrMissing(call, data.halfMissing));
      }
    }
    data.markers.push_back(std::move(marker));
  }
  if (status < -1) failAt(vcfPath + ": record " + std::to_string(record + 1), "a VCF/BCF record", "data htslib cannot read");
  if (!data.markers.empty() && withGenotypes == 0) {
    failAt(vcfPath, 0, "genotype calls (GT in the FORMAT column)",
           "none in its " + std::to_string(data.markers.size()) + " records");
  }
  if (truncated) {
    data.notes.insert(data.notes.begin(),
                      "warning: " + vcfPath + " has no BGZF end-of-file block: the file was cut short, and"
                      " only its first " + std::to_string(record) +
                      " whole records were read (--allow-truncated)");
  }
  if (filteredOut) {
    data.notes.push_back(std::to_string(filteredOut) +
                         " records that failed a filter (FILTER neither PASS nor .) left out;"
                         " --keep-filtered keeps them");
  }
  if (notSnps) {
    data.notes.push_back(std::to_string(notSnps) +
                         " records with an allele that is not a single base (indels, symbolic"
                         " alleles) left out by --snps-only");
  }
  if (polyploid) {
    data.notes.push_back(std::to_string(polyploid) +
                         " genotype calls of more than two alleles skipped, written as missing");
  }
  if (haploid) {
    data.notes.push_back(std::to_string(haploid) +
                         " haploid genotype calls written as homozygous");
  }
  return data;
}

}  // namespace pedtally::prep
