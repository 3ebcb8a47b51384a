// The readers of the input formats. Each returns a Dataset or throws
// InputError naming the file, the line and what was expected.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "prep/dataset.h"
#include "prep/line_reader.h"

namespace pedtally::prep {

// The room a pedigree line is given for each column it should have beyond
// the first 16 MiB: an allele label of 63 bytes on average.
constexpr std::size_t kBytesPerGenotypeColumn = 64;

// PLINK text: a .ped (six pedigree columns, then two alleles per marker of
// the .map) and a .map (chromosome, name, cM, base pair; three columns
// without the cM also accepted).
Dataset readPlinkText(const std::string& pedPath, const std::string& mapPath);

// PLINK binary: PREFIX.bed (SNP-major), PREFIX.bim, PREFIX.fam.
Dataset readPlinkBinary(const std::string& prefix);

// Which VCF records are read: by default only those that passed every
// filter (FILTER "PASS" or "."); multi-allelic sites are always kept.
struct VcfSites {
  bool keepFiltered = false;  // keep records whatever their FILTER says
  bool snpsOnly = false;      // keep only records whose alleles are all single bases
  // A bgzipped VCF or a BCF without its end-of-file block was cut short:
  // refused, unless this is set, when what is there is read with a warning.
  bool allowTruncated = false;
};

// VCF or BCF read with htslib; the pedigree comes from a six-column
// .fam / PED file and samples are matched to it by identifier. With no
// pedigree file (an empty path) each sample is a family of its own.
Dataset readVcf(const std::string& vcfPath, const std::string& famPath,
                const VcfSites& sites = {});

// MERLIN-style pedigree (.ped), data (.dat) and map files.
Dataset readLinkage(const std::string& pedPath, const std::string& datPath,
                    const std::string& mapPath);

// The first columns of a pedigree line: family, individual, father,
// mother, sex (1 male, 2 female, 0 unknown; any other code is read as
// unknown, as PLINK reads it, and kept in unreadSex for the report).
Individual pedigreeColumns(const LineReader& in, const std::vector<std::string>& tokens);

// The markers of a PLINK .map, or of a .bim when `bimAlleles` is given: it
// receives the codes of the A1 and A2 columns of each marker (0 for "0",
// an allele no one carries), which are declared on the marker.
std::vector<Marker> readPlinkMarkers(const std::string& path,
                                     std::vector<std::array<std::uint16_t, 2>>* bimAlleles);

// A six-column .fam file.
std::vector<Individual> readFamFile(const std::string& path);

}  // namespace pedtally::prep
