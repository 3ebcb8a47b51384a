// A PLINK text fileset with X and Y markers for the sex check: families of
// two founders and two children, X inherited as it is (a son gets one of
// his mother's, a daughter her father's and one of her mother's), males
// hemizygous outside the pseudo-autosomal regions with a little genotyping
// error, Y typed in males; and individuals whose recorded sex or genotypes
// are not what they should be (the table below).
#pragma once

#include <string>
#include <vector>

namespace pedtally_test {

struct SexCase {
  std::string family, id;
  int recorded;      // the .ped's sex
  std::string what;  // "as recorded", "recorded female", "XXY", ...
};

// Writes PREFIX.ped and PREFIX.map: chromosome 1 (60 SNPs), X with markers
// in both pseudo-autosomal regions of hg38 (three of them between the hg19
// and hg38 ends of the first, and so in it only for hg38), 250 outside
// them, and 20 on Y. Deterministic. Returns the individuals that are not
// as recorded.
std::vector<SexCase> writeSexChromosomeFileset(const std::string& prefix);

}  // namespace pedtally_test
