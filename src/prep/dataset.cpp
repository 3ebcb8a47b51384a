/*
 * Turns allele labels into numeric codes per marker and pairs of labels into calls. Readers split
 * a genotype if needed, then makeCall codes each label that is not missing and clears a call that
 * is only half there.
 */
#include "prep/dataset.h"

#include <stdexcept>

#include "prep/line_reader.h"

namespace pedtally::prep {

TooManyAlleles::TooManyAlleles(const std::string& marker, const std::string& label)
    : InputError("marker " + marker + ": more than 65535 alleles"), marker_(marker), label_(label) {}

// Codes are the label's position plus 1, because 0 means missing in a call. 65535 is the largest
// value of the 16-bit code.
std::uint16_t Marker::code(const std::string& label) {
  for (std::size_t i = 0; i < alleles.size(); ++i) {
    if (alleles[i] == label) return static_cast<std::uint16_t>(i + 1);
  }
  if (alleles.size() >= 65535) throw TooManyAlleles(name, label);
  alleles.push_back(label);
  return static_cast<std::uint16_t>(alleles.size());
}

std::string Dataset::where(const Marker& marker) const {
  return positions + (positionsByRecord ? ": record " : ":") + std::to_string(marker.line);
}

bool plinkMissing(const std::string& label) { return label.empty() || label == "0"; }

bool linkageMissing(const std::string& label) {
  return plinkMissing(label) || label == "x" || label == "X" || label == "-" || label == "." ||
         label == "N";
}

bool splitAt(const std::string& token, char separator, std::string& first, std::string& second) {
  const std::size_t at = token.find(separator);
  if (at == std::string::npos) return false;
  first = token.substr(0, at);
  second = token.substr(at + 1);
  return true;
}

bool splitGenotype(const std::string& token, std::string& first, std::string& second) {
  return splitAt(token, '/', first, second);
}

Call wholeOrMissing(Call call, std::size_t& halfMissing) {
  // Both present or both missing: nothing to change.
  if ((call.a == 0) == (call.b == 0)) return call;
  ++halfMissing;
  return Call{};
}

// Missing labels never reach code(), so they do not become alleles. The present label of a
// half-missing call does: "A 0" adds A to the marker, then the call is cleared and counted.
Call makeCall(Marker& marker, const std::string& first, const std::string& second,
              MissingTest missing, std::size_t& halfMissing) {
  Call call;
  if (!missing(first)) call.a = marker.code(first);
  if (!missing(second)) call.b = marker.code(second);
  return wholeOrMissing(call, halfMissing);
}

}  // namespace pedtally::prep
