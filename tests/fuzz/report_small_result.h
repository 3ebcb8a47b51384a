// A small classic result for the report's fuzz targets whose input is not
// the result: pairs among families 0 to 3, individuals 0 to 4, of every
// putative relationship, some flagged.
#pragma once

#include <sstream>
#include <string>

namespace pedtally_fuzz {

inline std::string smallResultFile() {
  std::string text =
      ",,,,putative,inferred,,IBS,,,LOD,LOD,LOD,LOD,LOD\n"
      "fam1,ind1,fam2,ind2,relationship,relationship,0,1,2,n_typed,MZtwins,par/off,fullsibs,"
      "halfsibs,unrelated\n\n";
  const char* rels[] = {"MZ twins", "parent/offspring", "full sibs", "half sibs", "unrelated", "other"};
  std::ostringstream rows;
  int n = 0;
  for (int f = 0; f <= 3; ++f) {
    for (int i = 0; i <= 4; ++i) {
      for (int g = f; g <= 3; ++g) {
        for (int j = g == f ? i + 1 : 0; j <= 4; ++j, ++n) {
          rows << f << ',' << i << ',' << g << ',' << j << ',' << rels[n % 6]
               << ",unrelated,2,3,5,10,-9.00,-" << n % 7 << ".00,-1.00,-2.00,0.00,"
               << (n % 3 ? "<<<<" : "") << '\n';
        }
      }
    }
    rows << '\n';
  }
  text += rows.str();
  return text;
}

}  // namespace pedtally_fuzz
