/*
 * Turns the five leading pedigree columns of a split line into an Individual, and reads a whole
 * six-column file by doing so line by line, keeping the file's order.
 */
#include "prep/readers.h"

namespace pedtally::prep {

Individual pedigreeColumns(const LineReader& in, const std::vector<std::string>& tokens) {
  Individual person;
  person.family = in.field(tokens, 0, "a family identifier");
  person.id = in.field(tokens, 1, "an individual identifier");
  person.father = in.field(tokens, 2, "the father's identifier (0 for none)");
  person.mother = in.field(tokens, 3, "the mother's identifier (0 for none)");
  const std::string& sex = in.field(tokens, 4, "the sex (1 male, 2 female, 0 unknown)");
  person.sex = sex == "1" ? 1 : sex == "2" ? 2 : 0;
  // An unrecognised code such as "M" becomes sex 0 like a plain "0", but its text is kept so the
  // two can be told apart.
  if (person.sex == 0 && sex != "0") person.unreadSex = sex;
  return person;
}

std::vector<Individual> readFamFile(const std::string& path) {
  LineReader in(path);
  std::vector<Individual> people;
  std::vector<std::string> tokens;
  while (in.next(tokens)) {
    if (tokens.size() != 6) {
      in.fail("6 columns (family, individual, father, mother, sex, phenotype)",
              std::to_string(tokens.size()));
    }
    people.push_back(pedigreeColumns(in, tokens));
  }
  return people;
}

}  // namespace pedtally::prep
