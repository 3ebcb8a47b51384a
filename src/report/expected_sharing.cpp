/*
 * Averages, over the usable markers, the chances of sharing no allele or both by state, then
 * weighs the averages by each relationship's IBD shares.
 */
#include "report/expected_sharing.h"

namespace pedtally::report {

std::array<Sharing, kMaxLodColumns> expectedSharing(const std::vector<std::vector<double>>& markers) {
  double ibs0Unrelated = 0, ibs2Unrelated = 0, ibs2OneShared = 0;
  int used = 0;
  for (const std::vector<double>& freq : markers) {
    double total = 0;
    for (double p : freq) total += p > 0 ? p : 0;
    if (!(total > 0)) continue;
    std::vector<double> p;
    for (double f : freq) p.push_back(f > 0 ? f / total : 0);
    double zero = 0, two = 0, alike = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
      double q = p[i] * p[i];
      alike += q;
      zero += q * (1 - p[i]) * (1 - p[i]);
      two += q * q;
      for (std::size_t j = i + 1; j < p.size(); ++j) {
        // With two alleles rest is 0, so heterozygotes add nothing to zero. Frequencies 0.5 and
        // 0.5 give zero 0.125, two 0.375 and alike 0.5.
        double het = 2 * p[i] * p[j], rest = 1 - p[i] - p[j];
        zero += het * rest * rest;
        two += het * het;
      }
    }
    ibs0Unrelated += zero;
    ibs2Unrelated += two;
    ibs2OneShared += alike;
    ++used;
  }
  std::array<Sharing, kMaxLodColumns> out{};
  // Without a usable marker the entries stay at their defaults, and nothing is divided by zero.
  if (used == 0) return out;
  for (int k = 0; k < kMaxLodColumns; ++k) {
    const int code = scoredCode(k);
    const auto& ibd = relationshipIbd(code);
    out[k] = {true, ibd[0] * ibs0Unrelated / used,
              (ibd[0] * ibs2Unrelated + ibd[1] * ibs2OneShared) / used + ibd[2]};
  }
  return out;
}

}  // namespace pedtally::report
